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
    // Key and value names are shown up to this many UTF-16 units.
    std::size_t nameUnits = 512;
    // A file that would grow beyond this moves to "<file>.1"; one old file is kept.
    std::uint64_t rotateBytes = 8 * 1024 * 1024;
    // Lines of failed requests (all outcomes but accepted and failed) per user
    // and window; what goes beyond is summed up in one line when the window ends.
    std::size_t refusalLines = 30;
    std::chrono::milliseconds refusalWindow{60'000};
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
        : m_sink(std::move(sink)), m_limits(limits), m_limiter(limits.refusalLines, limits.refusalWindow) {}
    AuditLog(const AuditLog&) = delete;
    AuditLog& operator=(const AuditLog&) = delete;

    // Writes the record's line whole, with the summary of its user's ended
    // window before it. False when the line was left out under the user's
    // limit. Throws HostError (the kind of the failed write) when it could not
    // be written; nothing of it stays in the file then.
    bool Write(const AuditRecord& record);
    // Writes the summaries of users whose window ended, or of every user with
    // lines left out when all (the service stops). A failure is said on
    // standard error and the counts are kept for the next attempt.
    void Flush(bool all = false);

    std::string Name() const { return m_sink->Name(); }

    static std::string FormatLine(const AuditRecord& record, std::chrono::system_clock::time_point time,
                                  std::size_t nameUnits = AuditLimits{}.nameUnits);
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
    // Where a partial line begins that could not be cut off yet.
    std::optional<std::uint64_t> m_repairAt;
    // The last rotation failed and the log said so.
    bool m_rotationFailed = false;
};

} // namespace Halden::Qm::Standard::RegWriter
