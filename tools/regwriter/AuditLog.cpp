/*
 * Builds one text line per request and appends it through an AuditSink under a mutex, so lines of
 * concurrent callers never interleave. Write formats the line outside the lock, then charges the
 * user's byte share (UserAllowance) and, for refused, invalid and busy outcomes, asks
 * RefusalLimiter whether the line may go and how many earlier lines to sum up ahead of it. Flush
 * writes the summaries of ended windows. Both go through appendWhole, which first cuts off a
 * partial line left from before, rotates the file when the text would push it past rotateBytes,
 * and cuts a short write back off. When the append throws, Write gives back the share and counts
 * it took on any exception, and Flush does so on a HostError.
 */
#include "AuditLog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "AuditText.h"
#include "System/String.h"
#include "host/HostError.h"

namespace Halden::Qm::Standard::RegWriter {

namespace {

using System::Host::HostError;

// Units of a reason shown before QuotedName cuts it and adds its length and digest.
constexpr std::size_t kReasonUnits = 1024;

std::string utcTime(std::chrono::system_clock::time_point time) {
    // For 5123 ms after the epoch, gmtime_r gets 5 seconds and the fraction is 123, printed as
    // ".123Z"; %03d keeps 7 ms as ".007Z".
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(milliseconds / 1000);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    char withFraction[40];
    std::snprintf(withFraction, sizeof withFraction, "%s.%03dZ", text, static_cast<int>(milliseconds % 1000));
    return withFraction;
}

// Refused, Invalid and Busy lines are the ones passed to the refusal limiter; accepted and failed
// lines never are.
bool isLimited(AuditOutcome outcome) {
    return outcome != AuditOutcome::Accepted && outcome != AuditOutcome::Failed;
}

// The HostError kind follows the errno value, and the message reads like "cannot write the audit
// log <name>: <strerror text>".
[[noreturn]] void fail(int error, const std::string& what, const std::string& name) {
    throw HostError(System::Host::KindOfErrno(error), what + " " + name + ": " + std::strerror(error));
}

} // namespace

const char* OutcomeName(AuditOutcome outcome) noexcept {
    switch (outcome) {
    case AuditOutcome::Accepted:
        return "accepted";
    case AuditOutcome::Refused:
        return "refused";
    case AuditOutcome::Invalid:
        return "invalid";
    case AuditOutcome::Busy:
        return "busy";
    case AuditOutcome::Failed:
        return "failed";
    }
    // Reached only for a value outside the enumerators, which is then reported as failed.
    return "failed";
}

Peer ProcessPeer(std::uint32_t uid, std::int32_t pid) {
    return Peer{"uid=" + std::to_string(uid), "pid=" + std::to_string(pid)};
}

std::unique_ptr<AuditLog> AuditLog::OpenFile(const std::filesystem::path& file, AuditLimits limits) {
    return std::make_unique<AuditLog>(AuditSink::OpenFile(file), limits);
}

std::unique_ptr<AuditLog> AuditLog::ToStandardError(AuditLimits limits) {
    return std::make_unique<AuditLog>(AuditSink::StandardError(), limits);
}

std::string AuditLog::FormatLine(const AuditRecord& record, std::chrono::system_clock::time_point time,
                                 std::size_t nameUnits, std::size_t nameBytes) {
    char result[16];
    // The HRESULT is shown as its 32-bit pattern: -1 prints as 0xFFFFFFFF and 0 as 0x00000000.
    std::snprintf(result, sizeof result, "0x%08X", static_cast<unsigned>(record.result));
    std::string line = "time=" + utcTime(time) + " " + record.peer.user;
    // An empty detail adds no field, so the line goes straight from the user to op=.
    if (!record.peer.detail.empty()) {
        line += " " + record.peer.detail;
    }
    line += " op=" + record.operation + " root=" + record.root +
            " key=" + QuotedName(record.key, nameUnits, nameBytes);
    if (record.value) {
        line += " value=" + QuotedName(*record.value, nameUnits, nameBytes);
    }
    line += std::string(" outcome=") + OutcomeName(record.outcome) + " hresult=" + result;
    if (!record.reason.empty()) {
        // The UTF-8 reason goes through String so that QuotedName escapes and cuts it the way it
        // does names, up to kReasonUnits units.
        line += " reason=" + QuotedName(System::String::FromUtf8(record.reason).Str(), kReasonUnits);
    }
    line += '\n';
    return line;
}

std::string AuditLog::FormatRotationFailure(const std::string& file, const std::string& why,
                                            std::chrono::system_clock::time_point time) {
    // The line has no user field, and no one's share is charged for it.
    return "time=" + utcTime(time) + " op=- outcome=failed reason=" +
           QuotedName(System::String::FromUtf8("cannot rotate the audit log " + file + ": " + why +
                                               "; its lines go on in it past its size")
                          .Str(),
                      kReasonUnits) +
           "\n";
}

std::string AuditLog::FormatSummary(const std::string& user, std::uint64_t dropped,
                                    std::chrono::system_clock::time_point time) {
    const std::string count = std::to_string(dropped);
    return "time=" + utcTime(time) + " " + user + " op=- outcome=dropped count=" + count + " reason=\"" +
           count + " lines of this user's failed requests were left out\"\n";
}

bool AuditLog::Write(const AuditRecord& record) {
    // The time and the line are made before taking the lock; the wall clock stamps the line, while
    // the limiter's clock decides the windows.
    const auto time = std::chrono::system_clock::now();
    const auto now = RefusalLimiter::Clock::now();
    const std::string line = FormatLine(record, time, m_limits.nameUnits, m_limits.nameBytes);
    const std::string& user = record.peer.user;
    const bool shared = !record.peer.owner; // the owner's lines take no share
    std::lock_guard lock(m_mutex);
    std::string text;
    std::uint64_t summed = 0;
    std::uint64_t taken = 0; // of the user's share, given back when nothing is written
    bool withLine = true;
    if (isLimited(record.outcome)) {
        // An owner always has room. For anyone else, Take charges the line to the share, and Admit
        // is told whether it had room. droppedBefore is the number of this user's earlier lines
        // that were left out, summed into one line written ahead of this one.
        const bool room = !shared || m_shares.Take(user, line.size(), now);
        taken = shared && room ? line.size() : 0;
        const auto admission = m_limiter.Admit(user, now, room);
        summed = admission.droppedBefore;
        if (summed > 0) {
            text = FormatSummary(user, summed, time);
        }
        // The line will not be written, so the share taken for it goes back; a due summary may
        // still be written on its own.
        if (!admission.admitted) {
            m_shares.GiveBack(user, taken);
            taken = 0;
            withLine = false;
        }
    } else if (shared && record.outcome == AuditOutcome::Accepted) {
        // An accepted request over its share writes nothing and returns false; the caller must
        // then refuse the request.
        if (!m_shares.Take(user, line.size(), now)) {
            return false;
        }
        taken = line.size();
    } else if (shared) {
        // A failed write follows its accepted line: always recorded.
        m_shares.Charge(user, line.size(), now);
        taken = line.size();
    }
    if (withLine) {
        text += line;
    }
    // The text is empty only when the line was withheld and no summary was due.
    if (text.empty()) {
        return false;
    }
    try {
        appendWhole(text);
    } catch (...) {
        m_shares.GiveBack(user, taken);
        if (summed > 0) {
            m_limiter.GiveBack(user, summed, now);
        }
        throw;
    }
    // True only when the record's own line went out; a summary written alone still returns false.
    return withLine;
}

void AuditLog::Flush(bool all) {
    const auto time = std::chrono::system_clock::now();
    const auto now = RefusalLimiter::Clock::now();
    std::lock_guard lock(m_mutex);
    // With all, the latest time point makes every user's window count as ended, so every pending
    // count is taken.
    const auto ended = m_limiter.TakeEnded(all ? RefusalLimiter::Clock::time_point::max() : now);
    std::string text;
    for (const auto& [user, dropped] : ended) {
        text += FormatSummary(user, dropped, time);
    }
    if (text.empty()) {
        return;
    }
    try {
        appendWhole(text);
    } catch (const HostError& failure) {
        for (const auto& [user, dropped] : ended) {
            m_limiter.GiveBack(user, dropped, now);
        }
        std::fprintf(stderr, "standard-regwriter: %s; summaries kept for later\n", failure.what());
    }
}

void AuditLog::appendWhole(const std::string& text) {
    // A partial line from an earlier failed write, whose cut-back also failed, is removed before
    // anything new goes in. If removing it fails again, this call throws and m_repairAt stays set.
    if (m_repairAt) {
        if (const int error = m_sink->TruncateTo(*m_repairAt)) {
            fail(error, "cannot cut a partial line off the audit log", m_sink->Name());
        }
        m_repairAt.reset();
    }
    auto size = m_sink->Size();
    std::string whole;
    const std::string* appended = &text;
    // With rotateBytes 8388608, a file of 8388000 bytes and a 700-byte text come to 8388700 and
    // rotate. A stream (no size) and an empty file never rotate, so one oversized text lands whole
    // in an empty file.
    if (size && *size > 0 && *size + text.size() > m_limits.rotateBytes) {
        if (const int error = m_sink->Rotate()) {
            // Something that cannot be replaced at the old file's name (a
            // folder, a reader holding it) must not stop the log: the line
            // goes on in the file it holds, past its size, and the log says so
            // once, until a rotation succeeds again.
            if (!m_rotationFailed) {
                // The notice goes first in the same single append, and only while m_rotationFailed
                // is false.
                whole = FormatRotationFailure(m_sink->Name(), std::strerror(error),
                                              std::chrono::system_clock::now()) +
                        text;
                appended = &whole;
                std::fprintf(stderr, "standard-regwriter: cannot rotate the audit log %s: %s; it grows on\n",
                             m_sink->Name().c_str(), std::strerror(error));
            }
        } else {
            m_rotationFailed = false;
        }
        // Read again so that a cut-back after a short write returns to the end of whichever file
        // now takes the text.
        size = m_sink->Size();
    }
    const std::int64_t written = m_sink->Append(*appended);
    if (written == static_cast<std::int64_t>(appended->size())) {
        // The flag is set only once the notice is really in the file, so the next call retries the
        // notice if this append fails.
        m_rotationFailed = m_rotationFailed || appended == &whole;
        return;
    }
    // A short write of a file means the disk filled up under it.
    const int error = written < 0 ? static_cast<int>(-written) : ENOSPC;
    if (written > 0) {
        if (size) {
            // The file is cut back to its size before the write. If that fails, the position is
            // kept and the next appendWhole cuts it first.
            if (m_sink->TruncateTo(*size) != 0) {
                m_repairAt = size; // cut off before the next line instead
            }
        } else {
            m_sink->Append("\n"); // a stream: at least the next line starts clean
        }
    }
    fail(error, "cannot write the audit log", m_sink->Name());
}

} // namespace Halden::Qm::Standard::RegWriter
