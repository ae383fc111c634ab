// standard-regwriter.exe: the registry writer as a COM local server. Limited
// users' machine-wide registry writes reach it through IQmRsRegistryWriter;
// it checks each against its policy, records it in its audit log and writes
// it with the rights the caller lacks.
#include <windows.h>

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "AuditFolder.h"
#include "ServerLifetime.h"
#include "ServerOptions.h"
#include "ServerRegistration.h"
#include "ServerRun.h"
#include "ServiceHost.h"
#include "host/windows/WideText.h"

namespace {

namespace Writer = Halden::Qm::Standard::RegWriter::Windows;

constexpr char kUsage[] =
    "Usage: standard-regwriter /RegServer [/Service] [--allow KEY]... [--audit FILE] [--idle-seconds N]\n"
    "       standard-regwriter /UnregServer\n"
    "\n"
    "The registry writer's COM local server. /RegServer registers it for this machine\n"
    "(with /Service also as the Windows service HaldenStandardRegWriter, which COM starts\n"
    "with the rights its callers lack); the options given are kept in the command line\n"
    "COM starts it with. COM starts it with -Embedding, the service manager with -Service.\n"
    "\n"
    "  --allow KEY         a key the server writes, at or below: HKLM\\path or HKCR\\path\n"
    "                      (repeatable; default HKLM\\Software\\Halden Corporation)\n"
    "  --audit FILE        the audit log (default: regwriter-audit.log in the common\n"
    "                      application data's Halden\\Standard folder); - for standard error\n"
    "  --idle-seconds N    leave after N seconds without a writer object (default 10)\n";

} // namespace

int main() {
    const auto given = Writer::ProcessArguments();
    if (given.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    Writer::ServerOptions options;
    try {
        options = Writer::ServerOptions::Parse(given);
    } catch (const std::invalid_argument& bad) {
        std::fprintf(stderr, "standard-regwriter: %s\n%s", bad.what(), kUsage);
        return 2;
    }
    try {
        switch (options.mode) {
        case Writer::ServerMode::Help:
            std::fputs(kUsage, stdout);
            return 0;
        case Writer::ServerMode::Version:
            std::printf("standard-regwriter %s\n", STANDARD_VERSION);
            return 0;
        case Writer::ServerMode::Register: {
            const auto program = Writer::OwnProgram();
            // Wine 8's COM reads at most MAX_PATH units of the command line
            // and starts nothing when it is longer; Windows reads it whole.
            if (const auto units = Writer::CommandLine(program, options.policyArguments).size();
                units >= MAX_PATH) {
                std::fprintf(
                    stderr,
                    "standard-regwriter: warning: the command line COM starts the server with is %zu "
                    "units long; COM under Wine cannot start it beyond %d\n",
                    units, MAX_PATH - 1);
            }
            // The audit log's folder is made, or found, writable by
            // administrators and SYSTEM only before anything is registered.
            if (!options.audit || options.audit->native() != L"-") {
                Halden::Qm::Standard::RegWriter::MakeAuditFolders(
                    options.audit.value_or(Halden::Qm::Standard::RegWriter::DefaultAuditFile()));
            }
            Writer::RegisterServer(program, options.policyArguments, options.asService);
            return 0;
        }
        case Writer::ServerMode::Unregister:
            Writer::UnregisterServer();
            return 0;
        case Writer::ServerMode::Service:
            return Writer::RunAsService(options);
        case Writer::ServerMode::Serve: {
            Writer::ServerLifetime lifetime(16, 128);
            return Writer::RunServer(options, lifetime, [] {});
        }
        }
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "standard-regwriter: %s\n", failure.what());
        return 1;
    }
    return 1;
}
