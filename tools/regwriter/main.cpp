/*
 * Entry point of the registry writer service: it parses the command line, then resolves the
 * prefix, builds the key policy, gets a listening socket (from systemd, else bound at a path) and
 * opens the audit log, and serves until SIGTERM or SIGINT arrives. The order inside run matters:
 * the prefix is put in the environment before anything reads it, the socket and audit log are
 * opened before detaching so the child inherits them, and the stop signals are blocked before the
 * service starts any thread. Command-line mistakes exit with 2, any other failure with 1.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "AuditLog.h"
#include "KeyPolicy.h"
#include "ListenSocket.h"
#include "RequestHandler.h"
#include "System/Exception.h"
#include "WriterService.h"
#include "host/Prefix.h"
#include "host/RegistryHive.h"
#include "host/RegistryWriterProtocol.h"

namespace {

using namespace Halden::Qm::Standard::RegWriter;
namespace Host = Halden::Qm::System::Host;

// Exit status for a service that cannot start or fails while serving.
constexpr int kFailure = 1;
// Exit status for a bad command line, including an --allow entry the policy rejects.
constexpr int kUsageError = 2;
// Joined to the prefix when --audit is not given.
constexpr const char* kAuditFileName = "regwriter-audit.log";

// An empty string means the option was not given; an empty allowed list keeps the default policy.
struct Options {
    std::string prefix;
    std::string socket;
    std::vector<std::string> allowed;
    std::string audit;
    bool foreground = false;
};

// The signals that stop the service arrive on a descriptor the accept loop
// watches; they are blocked before any thread starts, so every thread inherits
// the mask and none is interrupted by them.
int stopSignalDescriptor() {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // The descriptor becomes readable once one of the blocked signals is pending; run closes it
    // after the service stops.
    const int fd = signalfd(-1, &stopSignals, SFD_CLOEXEC);
    if (fd < 0) {
        throw std::runtime_error("cannot watch the stop signals");
    }
    return fd;
}

// Detaches from the terminal once the socket listens, so that a caller may
// connect as soon as the command returns.
void detach() {
    // The socket and audit log are already open here, so the child inherits them.
    const pid_t child = fork();
    if (child < 0) {
        throw std::runtime_error("cannot fork the service");
    }
    if (child > 0) {
        _exit(0); // the child owns the socket now; nothing of ours may be torn down
    }
    // A new session leaves the child without a controlling terminal.
    setsid();
    if (chdir("/") != 0) {
        throw std::runtime_error("cannot change to /");
    }
    // If /dev/null cannot be opened the standard streams are left as they were.
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        // The three standard descriptors keep /dev/null open, so this copy is no longer needed.
        close(null);
    }
}

// A write cut short by a crash is rolled back by the next process that opens the
// hive for writing; readers without that right wait until then. The service is
// that process: it opens the hive once at start.
void recoverMachineHive() {
    // A failure to check is treated like a missing hive: no recovery is tried.
    std::error_code error;
    if (!std::filesystem::exists(Host::RegistryHive::MachineHiveFile(), error)) {
        return;
    }
    try {
        // Opening for writing and touching the root key forces the open; a failure is only
        // reported, and the service still starts.
        Host::RegistryHive::OpenMachine(true)->KeyExists(u"");
    } catch (const Halden::Qm::System::Exception& failure) {
        std::fprintf(stderr, "standard-regwriter: the machine hive cannot be opened for writing: %s\n",
                     failure.GetMessageW().ToUtf8().c_str());
    }
}

// For example {"A", "B"} gives "A, B"; an empty list gives an empty string.
std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const auto& item : items) {
        text += (text.empty() ? "" : ", ") + item;
    }
    return text;
}

int run(const Options& options) {
    // Made absolute now, against the starting folder, since detach later changes to /; overwriting
    // any STANDARD_PREFIX already set.
    if (!options.prefix.empty()) {
        setenv("STANDARD_PREFIX", std::filesystem::absolute(options.prefix).c_str(), 1);
    }
    // Read after the variable is set, so --prefix wins; the default socket and audit log lie under
    // it.
    const auto prefix = Host::Prefix();
    KeyPolicy policy =
        options.allowed.empty() ? KeyPolicy::Default() : KeyPolicy::FromEntries(options.allowed);

    // A socket passed by systemd takes precedence, and --socket is then ignored.
    auto listener = ListenSocket::FromSystemd();
    if (!listener) {
        const auto path = options.socket.empty() ? prefix / Host::WriterProtocol::kSocketName
                                                 : std::filesystem::absolute(options.socket);
        listener = ListenSocket::Bind(path);
    }
    auto audit = options.audit == "-"
                     ? AuditLog::ToStandardError()
                     : AuditLog::OpenFile(options.audit.empty() ? prefix / kAuditFileName
                                                                : std::filesystem::absolute(options.audit));
    // A write to a peer that has gone then fails with an error instead of ending the process.
    signal(SIGPIPE, SIG_IGN);
    // Called before detach and before WriterService starts any connection thread.
    const int stopFd = stopSignalDescriptor();
    if (!options.foreground) {
        detach();
    }

    // Runs in the process that stays, after any detach.
    recoverMachineHive();
    // Taken before the policy is moved into the handler.
    const std::string writable = joined(policy.Describe());
    RequestHandler handler(std::move(policy), *audit);
    // The default limits; this command has no options for them.
    WriterService service(listener->Fd(), handler, ServiceLimits{});
    std::fprintf(stderr, "standard-regwriter: listening at %s; writes %s\n",
                 listener->Path().empty() ? "the socket systemd passed" : listener->Path().c_str(),
                 writable.c_str());
    // Ready only once the socket listens and the hive is recovered; STOPPING follows when Run
    // returns.
    sd_notify(0, "READY=1");
    service.Run(stopFd);
    sd_notify(0, "STOPPING=1");
    close(stopFd);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"standard-regwriter: the registry writer service. Performs machine-hive writes (HKLM, and "
                 "HKCR when allowed) for local processes that may not write the hive themselves, within the "
                 "allowed keys, and records every request in an audit log.",
                 "standard-regwriter"};
    app.set_version_flag("--version", std::string("standard-regwriter ") + STANDARD_VERSION);
    Options options;
    app.add_option("--prefix", options.prefix,
                   "The machine's prefix (default: $STANDARD_PREFIX, else "
                   "${XDG_DATA_HOME:-~/.local/share}/halden-standard)");
    app.add_option("--socket", options.socket,
                   "Socket to listen at (default: <prefix>/regwriter.sock); unused when systemd passes one");
    app.add_option("--allow", options.allowed,
                   "A key that may be written, with all below it: HKLM\\path or HKCR\\path (also "
                   "HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT). Repeatable. Replaces the default, "
                   "HKLM\\Software\\Halden Corporation")
        ->type_name("KEY");
    app.add_option("--audit", options.audit,
                   "Audit log file, or - for standard error (default: <prefix>/" +
                       std::string(kAuditFileName) + ")");
    app.add_flag("--foreground", options.foreground, "Stay in the foreground (systemd, tests)");

    try {
        app.parse(argc, argv);
        // Detaching points standard error at /dev/null, so the audit lines would be lost.
        if (options.audit == "-" && !options.foreground) {
            throw CLI::ValidationError("--audit -", "standard error is only kept with --foreground");
        }
        return run(options);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForVersion& version) {
        return app.exit(version);
    } catch (const CLI::Error& error) {
        std::cerr << "standard-regwriter: " << error.what()
                  << "\nRun 'standard-regwriter --help' for usage.\n";
        return kUsageError;
    } catch (const std::invalid_argument& error) {
        // Thrown for an --allow entry the policy cannot read.
        std::cerr << "standard-regwriter: --allow " << error.what() << "\n";
        return kUsageError;
    } catch (const Halden::Qm::System::Exception& error) {
        // The library's message is wide and is converted to UTF-8 for the stream.
        std::cerr << "standard-regwriter: " << error.GetMessageW().ToUtf8() << "\n";
        return kFailure;
    } catch (const std::exception& error) {
        std::cerr << "standard-regwriter: " << error.what() << "\n";
        return kFailure;
    }
}
