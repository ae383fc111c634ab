#include <fcntl.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "../AuditLog.h"
#include "../KeyPolicy.h"
#include "../RequestHandler.h"
#include "ListenSocket.h"
#include "WriterService.h"
#include "host/Environment.h"
#include "host/HostError.h"
#include "host/RegistryHive.h"
#include "host/RegistryWriterProtocol.h"
#include "host/linux/FileDescriptor.h"
#include "host/linux/LinuxEnvironment.h"
#include "module/CommandSupport.h"

namespace {

using namespace Halden::Qm::Standard::RegWriter;
namespace Host = Halden::Qm::System::Host;

constexpr int kFailure = 1;
constexpr int kUsageError = 2;
constexpr const char* kAuditFileName = "regwriter-audit.log";
// The prefix served without --prefix and STANDARD_PREFIX: the build's default.
#ifdef STANDARD_DEFAULT_PREFIX
constexpr const char* kDefaultPrefixText = STANDARD_DEFAULT_PREFIX;
#else
constexpr const char* kDefaultPrefixText = "${XDG_DATA_HOME:-~/.local/share}/halden-standard";
#endif

struct Options {
    std::string prefix;
    std::string socket;
    std::vector<std::string> allowed;
    std::string audit;
    bool foreground = false;
    ServiceLimits service;
    std::uint64_t userWriteBytes = WriteLimits{}.userBytes;
    std::uint64_t userAuditBytes = AuditLimits{}.userBytes;
    std::uint64_t userWindowSeconds =
        std::chrono::duration_cast<std::chrono::seconds>(WriteLimits{}.userWindow).count();
};

// The signals that stop the service arrive on a descriptor the accept loop
// watches; they are blocked before any thread starts, so every thread inherits
// the mask and none is interrupted by them.
Host::FileDescriptor stopSignalDescriptor() {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    Host::FileDescriptor signals(signalfd(-1, &stopSignals, SFD_CLOEXEC));
    if (!signals.IsOpen()) {
        const int error = errno;
        throw Host::HostError(Host::KindOfErrno(error),
                              std::string("cannot watch the stop signals: ") + std::strerror(error));
    }
    return signals;
}

// Detaches from the terminal once the socket listens, so that a caller may
// connect as soon as the command returns.
void detach() {
    const pid_t child = fork();
    if (child < 0) {
        const int error = errno;
        throw Host::HostError(Host::KindOfErrno(error),
                              std::string("cannot fork the service: ") + std::strerror(error));
    }
    if (child > 0) {
        _exit(0); // the child owns the socket now; nothing of ours may be torn down
    }
    setsid();
    if (chdir("/") != 0) {
        Host::ThrowErrno(errno, "cannot change to", "/");
    }
    const Host::FileDescriptor null(open("/dev/null", O_RDWR | O_CLOEXEC));
    if (null.IsOpen()) {
        dup2(null.Get(), STDIN_FILENO);
        dup2(null.Get(), STDOUT_FILENO);
        dup2(null.Get(), STDERR_FILENO);
    }
}

// A write cut short by a crash is rolled back by the next process that opens the
// hive for writing, and a copy for other users that a crash left behind the
// hive is published again by it. The service is that process: it opens the
// hive once at start.
void recoverMachineHive() {
    std::error_code error;
    if (!std::filesystem::exists(Host::RegistryHive::MachineHiveFile(), error)) {
        return;
    }
    try {
        Host::RegistryHive::OpenMachine(true)->KeyExists(u"");
    } catch (const Host::HostError& failure) {
        std::fprintf(stderr, "standard-regwriter: the machine hive cannot be opened for writing: %s\n",
                     failure.what());
    }
}

std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const auto& item : items) {
        text += (text.empty() ? "" : ", ") + item;
    }
    return text;
}

int run(const Options& options) {
    // --prefix names the machine served; else the process environment does.
    std::optional<Host::LinuxEnvironment> givenPrefix;
    std::optional<Host::ScopedEnvironment> installed;
    if (!options.prefix.empty()) {
        givenPrefix.emplace(std::filesystem::absolute(options.prefix));
        installed.emplace(*givenPrefix);
    }
    const auto prefix = Host::Environment::Current().Prefix();
    KeyPolicy policy =
        options.allowed.empty() ? KeyPolicy::Default() : KeyPolicy::FromEntries(options.allowed);

    // Blocked before the socket listens: a caller that saw it listen may ask
    // the service to stop at once, and the service must then remove it.
    const Host::FileDescriptor stopSignals = stopSignalDescriptor();
    auto listener = ListenSocket::FromSystemd();
    if (!listener) {
        const auto path = options.socket.empty() ? prefix / Host::WriterProtocol::kSocketName
                                                 : std::filesystem::absolute(options.socket);
        listener = ListenSocket::Bind(path);
    }
    const std::chrono::milliseconds userWindow = std::chrono::seconds(options.userWindowSeconds);
    AuditLimits auditLimits;
    auditLimits.userBytes = options.userAuditBytes;
    auditLimits.userWindow = userWindow;
    auto audit = options.audit == "-"
                     ? AuditLog::ToStandardError(auditLimits)
                     : AuditLog::OpenFile(options.audit.empty() ? prefix / kAuditFileName
                                                                : std::filesystem::absolute(options.audit),
                                          auditLimits);
    signal(SIGPIPE, SIG_IGN);
    if (!options.foreground) {
        detach();
    }

    recoverMachineHive();
    const std::string writable = joined(policy.Describe());
    RequestHandler handler(std::move(policy), *audit, WriteLimits{options.userWriteBytes, userWindow});
    WriterService service(listener->Fd(), handler, options.service);
    std::fprintf(stderr, "standard-regwriter: listening at %s; writes %s\n",
                 listener->Path().empty() ? "the socket systemd passed" : listener->Path().c_str(),
                 writable.c_str());
    sd_notify(0, "READY=1");
    service.Run(stopSignals.Get());
    sd_notify(0, "STOPPING=1");
    return 0;
}

// Parses the command line and runs the service; a failure other than a usage
// error is left to main.
int parseAndRun(int argc, char** argv) {
    CLI::App app{"standard-regwriter: the registry writer service. Performs machine-hive writes (HKLM, and "
                 "HKCR when allowed) for local processes that may not write the hive themselves, within the "
                 "allowed keys, and records every request in an audit log.",
                 "standard-regwriter"};
    app.set_version_flag("--version", std::string("standard-regwriter ") + STANDARD_VERSION);
    Options options;
    app.add_option("--prefix", options.prefix,
                   std::string("The machine's prefix, an existing folder (default: $STANDARD_PREFIX, else ") +
                       kDefaultPrefixText + ")");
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
    // Per-user shares and the service's bounds; the service's own user has no shares.
    app.add_option("--user-window", options.userWindowSeconds,
                   "Seconds of the window of each user's shares below (default 3600)")
        ->check(CLI::Range(std::uint64_t{1}, std::uint64_t{7 * 24 * 3600}))
        ->type_name("SECONDS");
    app.add_option("--user-write-bytes", options.userWriteBytes,
                   "Bytes one user's writes may store per window, data and names; 0 for no limit "
                   "(default 33554432)")
        ->type_name("BYTES");
    app.add_option("--user-audit-bytes", options.userAuditBytes,
                   "Bytes of audit lines one user's requests may take per window; 0 for no limit "
                   "(default 1048576)")
        ->type_name("BYTES");
    app.add_option("--user-connections", options.service.maxConnectionsPerUser,
                   "Connections served at once for one user (default 16)")
        ->check(CLI::Range(std::size_t{1}, std::size_t{4096}))
        ->type_name("N");
    app.add_option("--connections", options.service.maxConnections,
                   "Connections served at once in all (default 128)")
        ->check(CLI::Range(std::size_t{1}, std::size_t{4096}))
        ->type_name("N");
    app.add_option("--user-request-bytes", options.service.maxRequestBytesPerUser,
                   "Bytes of requests held at once for one user; at least the largest frame, " +
                       std::to_string(Host::WriterProtocol::kMaxBodySize) + " (default 25165824)")
        ->check(CLI::Range(std::size_t{Host::WriterProtocol::kMaxBodySize}, std::size_t{1} << 40))
        ->type_name("BYTES");
    app.add_option("--request-bytes", options.service.maxRequestBytes,
                   "Bytes of requests held at once in all; at least --user-request-bytes (default 100663296)")
        ->check(CLI::Range(std::size_t{Host::WriterProtocol::kMaxBodySize}, std::size_t{1} << 40))
        ->type_name("BYTES");

    try {
        app.parse(argc, argv);
        if (options.audit == "-" && !options.foreground) {
            throw CLI::ValidationError("--audit -", "standard error is only kept with --foreground");
        }
        if (options.service.maxRequestBytes < options.service.maxRequestBytesPerUser) {
            throw CLI::ValidationError("--request-bytes", "must be at least --user-request-bytes");
        }
        // A mistyped prefix would be made anew and served as an empty machine.
        // (A relative one without a working folder fails as the service starts.)
        std::error_code error;
        const auto given = options.prefix.empty() ? std::filesystem::path()
                                                  : std::filesystem::absolute(options.prefix, error);
        if (!given.empty() && !error && !std::filesystem::is_directory(given, error)) {
            throw CLI::ValidationError("--prefix", "'" + options.prefix +
                                                       "' is not an existing folder; the service serves a "
                                                       "machine's prefix, it makes none");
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
        std::cerr << "standard-regwriter: --allow " << error.what() << "\n";
        return kUsageError;
    }
}

} // namespace

int main(int argc, char** argv) {
    // A service that cannot start (HostError from the socket, prefix or audit
    // log) or meets any other failure, of the library's exceptions or the
    // standard ones, says why and exits 1; never by terminate.
    try {
        return parseAndRun(argc, argv);
    } catch (...) {
        std::cerr << "standard-regwriter: " << Halden::Qm::Standard::CommandSupport::FailureText() << "\n";
        return kFailure;
    }
}
