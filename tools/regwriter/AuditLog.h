#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "AuditSink.h"
#include "RefusalLimiter.h"
#include "UserAllowance.h"

namespace Halden::Qm::Standard::RegWriter {

// The caller of a request as the system identifies it (never what the caller
// claims).
struct Peer {
    // The user, as audit lines name it and per-user limits count it:
    // "uid=1000" on Linux, "sid=S-1-5-21-..." on Windows.
    std::string user;
    // What else the line says of the caller, after the user: "pid=4242" on
    // Linux; on Windows e.g. name="HOST\\user" (escaped and quoted by whoever
    // builds it). May be empty.
    std::string detail;
    // The service's own user, who could write the hive and the audit log
    // directly: the per-user shares of the log and of the hive do not bind it.
    bool owner = false;
};

// A Linux process as the kernel names it (SO_PEERCRED): user "uid=<uid>",
// detail "pid=<pid>".
Peer ProcessPeer(std::uint32_t uid, std::int32_t pid);

enum class AuditOutcome {
    Accepted, // about to be written to the hive (the line comes first)
    Refused,  // outside the allowed keys
    Invalid,  // malformed, or over the registry's limits
    Busy,     // turned away: the hive stayed locked, or too many connections
    Failed,   // the hive or the audit log could not be written
};
const char* OutcomeName(AuditOutcome outcome) noexcept;

// One request as the audit log records it. Value data is never recorded.
struct AuditRecord {
    Peer peer;
    std::string operation;               // "-" when the request could not be read
    std::string root;                    // "HKLM", "HKCR" or "-"
    std::u16string key;                  // as the client sent it
    std::optional<std::u16string> value; // the value name of a set-value request
    AuditOutcome outcome = AuditOutcome::Accepted;
    std::int32_t result = 0; // the HRESULT replied
    std::string reason;      // why, when not accepted
};

struct AuditLimits {
    // Key and value names are shown up to this many UTF-16 units, taking at
    // most this many bytes each (escapes count): a line stays below 2 KiB
    // whatever the names.
    std::size_t nameUnits = 512;
    std::size_t nameBytes = 512;
    // A file that would grow beyond this moves to "<file>.1"; one old file is kept.
    std::uint64_t rotateBytes = 8 * 1024 * 1024;
    // Lines of failed requests (all outcomes but accepted and failed) per user
    // and window; what goes beyond is summed up in one line when the window ends.
    std::size_t refusalLines = 30;
    std::chrono::milliseconds refusalWindow{60'000};
    // What the lines of one user (but the service's own) may take of the log
    // per window, whatever their outcome; 0 for no limit. Beyond it the
    // user's accepted requests are refused and its other lines left out
    // (and summed up), so that no user's flood pushes the others' lines out
    // of the two files: 2 windows' share is far below the rotation size.
    std::uint64_t userBytes = 1024 * 1024;
    std::chrono::milliseconds userWindow{3'600'000};
};

// One line per request, the peer's user and detail after the time:
//   time=2024-05-01T10:00:00.123Z uid=1000 pid=4242 op=SetLocalMachineValue root=HKLM
//   key="Software\\Halden Corporation\\Lumen" value="Volume" outcome=accepted hresult=0x00000000
// Each line is built first and appended with one write, so lines of concurrent
// connections never mix; a write cut short (a full disk) is cut back off the
// file, so a line is there whole or not at all. Names are quoted and escaped
// (AuditText.h).
class AuditLog {
public:
    // Appends to file (AuditSink::OpenFile). Throws HostError naming the file.
    static std::unique_ptr<AuditLog> OpenFile(const std::filesystem::path& file, AuditLimits limits = {});
    // Standard error, for the journal when systemd runs the service; never rotated.
    static std::unique_ptr<AuditLog> ToStandardError(AuditLimits limits = {});

    AuditLog(std::unique_ptr<AuditSink> sink, AuditLimits limits)
        : m_sink(std::move(sink)), m_limits(limits), m_limiter(limits.refusalLines, limits.refusalWindow),
          m_shares(limits.userBytes, limits.userWindow) {}
    AuditLog(const AuditLog&) = delete;
    AuditLog& operator=(const AuditLog&) = delete;

    // Writes the record's line whole, with the summary of its user's ended
    // window before it. False when the line was left out under the user's
    // limits: for an accepted request, when its user's share of the log is
    // used up, and the request must then be refused. Throws HostError (the
    // kind of the failed write) when it could not be written; nothing of it
    // stays in the file then.
    bool Write(const AuditRecord& record);
    // Writes the summaries of users whose window ended, or of every user with
    // lines left out when all (the service stops). A failure is said on
    // standard error and the counts are kept for the next attempt.
    void Flush(bool all = false);

    std::string Name() const { return m_sink->Name(); }

    static std::string FormatLine(const AuditRecord& record, std::chrono::system_clock::time_point time,
                                  std::size_t nameUnits = AuditLimits{}.nameUnits,
                                  std::size_t nameBytes = AuditLimits{}.nameBytes);
    const AuditLimits& Limits() const noexcept { return m_limits; }
    static std::string FormatSummary(const std::string& user, std::uint64_t dropped,
                                     std::chrono::system_clock::time_point time);
    // The line that says the file could not be rotated and grows on.
    static std::string FormatRotationFailure(const std::string& file, const std::string& why,
                                             std::chrono::system_clock::time_point time);

private:
    // Under m_mutex. Appends text whole, or throws and leaves nothing of it.
    void appendWhole(const std::string& text);

    std::mutex m_mutex;
    std::unique_ptr<AuditSink> m_sink;
    AuditLimits m_limits;
    RefusalLimiter m_limiter;
    UserAllowance m_shares;
    // Where a partial line begins that could not be cut off yet.
    std::optional<std::uint64_t> m_repairAt;
    // The last rotation failed and the log said so.
    bool m_rotationFailed = false;
};

} // namespace Halden::Qm::Standard::RegWriter
