/*
 * Turns each decoded request into a checked and audited write of the machine hive. Handle parses
 * the key, checks the registry limits and the KeyPolicy, takes the user's byte share, writes an
 * accepted line, and only then writes the hive. Each failure is answered through finish, which
 * completes the single AuditRecord and writes it. Byte shares sit in a UserAllowance behind
 * m_sharesMutex, the only state shared between calls.
 */
#include "RequestHandler.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>

#include "System/Exception.h"
#include "System/String.h"
#include "host/RegistryHive.h"

namespace Halden::Qm::Standard::RegWriter {

namespace {

namespace Host = System::Host;
namespace Protocol = Host::WriterProtocol;
using Host::HostErrorKind;
using Protocol::ErrorKind;
using Protocol::Reply;
using Protocol::Request;

// Moves the variant's payload into hive data, chosen by its type tag; any other tag gives nothing,
// which Handle answers as malformed.
std::optional<Host::RegistryData> dataOf(Host::Variant&& value) {
    switch (value.vt) {
    case Host::VT_BSTR:
        return Host::RegistryData(std::move(value.text));
    case Host::VT_UI4:
        return Host::RegistryData(value.number);
    case Host::VT_ARRAY | Host::VT_BSTR:
        return Host::RegistryData(std::move(value.texts));
    case Host::VT_ARRAY | Host::VT_UI1:
        return Host::RegistryData(std::move(value.bytes));
    default:
        return std::nullopt; // VT_ERROR: the caller could not build the value
    }
}

// Why the request exceeds the registry's limits, or nothing.
std::optional<std::string> overLimits(Root root, const KeyPath& key, const Request& request) {
    for (const auto& segment : key.segments) {
        if (segment.size() > Protocol::kMaxKeyNameUnits) {
            return "a key name is longer than " + std::to_string(Protocol::kMaxKeyNameUnits) + " units";
        }
    }
    // Depth is counted on the hive path, so a ClassesRoot key is two levels deeper than it looks:
    // HKCR\A\B is Software\Classes\A\B, four levels.
    if (HivePath(root, key).segments.size() > Protocol::kMaxKeyDepth) {
        return "the key lies deeper than " + std::to_string(Protocol::kMaxKeyDepth) + " levels";
    }
    // The value name and data limits apply only to operations that set a value; creating a key has
    // neither.
    if (Protocol::SetsValue(request.operation)) {
        if (request.valueName.size() > Protocol::kMaxNameUnits) {
            return "the value name is longer than " + std::to_string(Protocol::kMaxNameUnits) + " units";
        }
        if (Protocol::ValueDataSize(request.value) > Protocol::kMaxValueDataBytes) {
            return "the value's data is larger than " + std::to_string(Protocol::kMaxValueDataBytes) +
                   " bytes";
        }
    }
    return std::nullopt;
}

Reply replyOf(ErrorKind error, System::Win32::HRESULT result, const std::string& reason) {
    return Reply{result, error, System::String::FromUtf8(reason).Str()};
}

void say(const std::string& text) { std::fprintf(stderr, "standard-regwriter: %s\n", text.c_str()); }

// "N bytes per S s", for the reasons that name a share.
std::string shareText(std::uint64_t bytes, std::chrono::milliseconds window) {
    // The window is cut to whole seconds, so the default of 3'600'000 ms shows as "3600 s".
    return std::to_string(bytes) + " bytes per " +
           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(window).count()) + " s";
}

// What a request stores in the hive, as the user's share of it counts.
std::uint64_t storedBytes(const Request& request, bool setsValue) {
    // Two bytes per UTF-16 unit of the key path as sent, plus the value name counted the same way
    // and the data size when a value is set. For example, key "Software\X" (10 units) with value
    // name "v" and 4 bytes of data gives 20 + 2 + 4 = 26.
    std::uint64_t bytes = 2 * static_cast<std::uint64_t>(request.keyPath.size());
    if (setsValue) {
        bytes +=
            2 * static_cast<std::uint64_t>(request.valueName.size()) + Protocol::ValueDataSize(request.value);
    }
    return bytes;
}

std::string who(const Peer& peer) { return peer.detail.empty() ? peer.user : peer.user + " " + peer.detail; }

} // namespace

Reply FailureReply(HostErrorKind kind, const std::string& what) {
    switch (kind) {
    case HostErrorKind::AccessDenied:
        return replyOf(ErrorKind::WriteFailed, Host::E_ACCESSDENIED, "the service may not write " + what);
    case HostErrorKind::NoSpace:
        return replyOf(ErrorKind::NoSpace, Protocol::ResultFor(ErrorKind::NoSpace),
                       "the disk of " + what + " is full");
    case HostErrorKind::IoFailure:
        return replyOf(ErrorKind::IoFailure, Protocol::ResultFor(ErrorKind::IoFailure),
                       what + " could not be written (I/O error)");
    case HostErrorKind::Busy:
    case HostErrorKind::TimedOut:
        return replyOf(ErrorKind::Busy, Protocol::ResultFor(ErrorKind::Busy), what + " stayed locked");
    // An argument the hive rejects is answered as too large, naming the registry's limit as the
    // reason.
    case HostErrorKind::InvalidArgument:
        return replyOf(ErrorKind::TooLarge, Protocol::ResultFor(ErrorKind::TooLarge),
                       what + " does not take the request (a limit of the registry)");
    case HostErrorKind::Corrupt:
    case HostErrorKind::NotFound:
        break;
    }
    // Corrupt and NotFound reach this generic write failure with E_FAIL.
    return replyOf(ErrorKind::WriteFailed, System::Win32::E_FAIL, what + " could not be written");
}

bool RequestHandler::audit(const AuditRecord& record) {
    // Only HostError is caught here. The failure goes to standard error and the request's reply is
    // unchanged.
    try {
        m_audit.Write(record);
        return true;
    } catch (const Host::HostError& failure) {
        say(std::string(failure.what()) + "; the " + OutcomeName(record.outcome) + " request of " +
            who(record.peer) + " goes unrecorded");
        return false;
    }
}

bool RequestHandler::takeWriteShare(const Peer& peer, std::uint64_t amount) {
    // Owner peers are never charged, which matches WriteLimits exempting the service's own
    // requests.
    if (peer.owner) {
        return true;
    }
    // The lock is needed because Handle runs on several connections at once and the allowance
    // keeps a plain map.
    std::lock_guard lock(m_sharesMutex);
    return m_writeShares.Take(peer.user, amount, UserAllowance::Clock::now());
}

void RequestHandler::giveBackWriteShare(const Peer& peer, std::uint64_t amount) {
    if (!peer.owner) {
        std::lock_guard lock(m_sharesMutex);
        m_writeShares.GiveBack(peer.user, amount);
    }
}

Reply RequestHandler::Handle(const Peer& peer, Request request) {
    const Root root = Protocol::IsClassesRoot(request.operation) ? Root::ClassesRoot : Root::LocalMachine;
    const bool setsValue = Protocol::SetsValue(request.operation);
    // One record serves every outcome of this request. It starts as accepted with result 0, and
    // finish overwrites the outcome, result and reason before writing it.
    AuditRecord record{peer,
                       Protocol::OperationName(request.operation),
                       RootName(root),
                       request.keyPath,
                       setsValue ? std::optional(request.valueName) : std::nullopt,
                       AuditOutcome::Accepted,
                       0,
                       {}};
    const auto finish = [&](Reply reply, AuditOutcome outcome) {
        record.outcome = outcome;
        record.result = reply.result;
        record.reason = System::String(reply.message).ToUtf8();
        audit(record);
        return reply;
    };
    const auto invalid = [&](ErrorKind error, const std::string& reason) {
        return finish(replyOf(error, Protocol::ResultFor(error), reason), AuditOutcome::Invalid);
    };

    std::string error;
    // Checks run in order: path syntax, registry limits, then policy. Each failure writes one line
    // and ends the request.
    const auto key = KeyPath::Parse(request.keyPath, error);
    if (!key) {
        return invalid(ErrorKind::Malformed, error);
    }
    if (const auto over = overLimits(root, *key, request)) {
        return invalid(ErrorKind::TooLarge, *over);
    }
    if (!m_policy.Allows(root, *key)) {
        return finish(replyOf(ErrorKind::Refused, Host::E_ACCESSDENIED,
                              "the key is outside the keys this service writes"),
                      AuditOutcome::Refused);
    }
    // Before the value moves into the hive's data.
    const std::uint64_t stored = storedBytes(request, setsValue);
    // Stays empty for operations that only create a key, which makes the write below call
    // CreateKey.
    std::optional<Host::RegistryData> data;
    if (setsValue) {
        if (request.valueName.find(u'\0') != std::u16string::npos) {
            return invalid(ErrorKind::Malformed, "the value name contains a NUL character");
        }
        data = dataOf(std::move(request.value));
        if (!data) {
            return invalid(ErrorKind::Malformed, "the value is an error variant, not data");
        }
    }

    const auto busy = [&](const std::string& reason) {
        return finish(replyOf(ErrorKind::Busy, Protocol::ResultFor(ErrorKind::Busy), reason),
                      AuditOutcome::Busy);
    };
    // Counted before it is written, so that no user's writes fill the disk.
    if (!takeWriteShare(peer, stored)) {
        // Nothing has been written yet, so this busy line is the request's only line.
        return busy("this user's writes have reached its share of the hive, " +
                    shareText(m_writeShares.PerWindow(), m_writeShares.Window()));
    }

    // The line before the write: no change reaches the hive unrecorded.
    try {
        // False here means the user's share of the audit log is used up. The byte share just taken
        // is returned because nothing will be written.
        if (!m_audit.Write(record)) {
            giveBackWriteShare(peer, stored);
            const auto& limits = m_audit.Limits();
            return busy("this user's requests have filled its share of the audit log, " +
                        shareText(limits.userBytes, limits.userWindow));
        }
    } catch (const Host::HostError& failure) {
        // The share is returned here too, and the failure is reported as one of the audit log, not
        // of the hive.
        giveBackWriteShare(peer, stored);
        say(std::string(failure.what()) + "; refusing the request of " + who(peer));
        return FailureReply(failure.Kind(), "the audit log");
    }

    std::optional<Reply> failed;
    try {
        const auto hive = Host::RegistryHive::OpenMachine(true);
        const auto path = HivePath(root, *key).Joined();
        if (data) {
            hive->SetValue(path, request.valueName, *data);
        } else {
            hive->CreateKey(path);
        }
    } catch (const Host::HostError& failure) {
        say(failure.what());
        failed = FailureReply(failure.Kind(), "the machine hive");
    } catch (const System::Exception& failure) {
        say(failure.GetMessageW().ToUtf8());
        failed = FailureReply(HostErrorKind::Corrupt, "the machine hive");
    } catch (const std::exception& failure) {
        say(failure.what());
        failed = FailureReply(HostErrorKind::Corrupt, "the machine hive");
    }
    // A failed write adds a second line, with outcome failed, after the accepted line already
    // written.
    if (failed) {
        return finish(std::move(*failed), AuditOutcome::Failed);
    }
    // Success writes no further line; the accepted line written before the write stands for it.
    return Reply{System::Win32::S_OK, ErrorKind::None, {}};
}

Reply RequestHandler::Malformed(const Peer& peer, const std::string& reason) {
    // A frame with no request has no operation, root or key, so these show as "-" and empty, but
    // the line is still written.
    audit(AuditRecord{peer, "-", "-", {}, std::nullopt, AuditOutcome::Invalid, Host::E_INVALIDARG, reason});
    return replyOf(ErrorKind::Malformed, Host::E_INVALIDARG, reason);
}

Reply RequestHandler::Unidentified(const Peer& peer, const std::string& operation,
                                   const std::string& reason) {
    // The operation is known but the caller is not; the line carries E_ACCESSDENIED and no root or
    // key.
    audit(AuditRecord{
        peer, operation, "-", {}, std::nullopt, AuditOutcome::Refused, Host::E_ACCESSDENIED, reason});
    return replyOf(ErrorKind::Refused, Host::E_ACCESSDENIED, reason);
}

Reply RequestHandler::Busy(const Peer& peer, const std::string& reason) {
    const auto result = Protocol::ResultFor(ErrorKind::Busy);
    audit(AuditRecord{peer, "-", "-", {}, std::nullopt, AuditOutcome::Busy, result, reason});
    return replyOf(ErrorKind::Busy, result, reason);
}

} // namespace Halden::Qm::Standard::RegWriter
