#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

#include "AuditLog.h"
#include "KeyPolicy.h"
#include "UserAllowance.h"
#include "host/HostError.h"
#include "host/RegistryWriterProtocol.h"

namespace Halden::Qm::Standard::RegWriter {

// The reply to a request that a host failure of the hive (or of the audit log)
// stopped, with the reason the audit log and the client are given.
System::Host::WriterProtocol::Reply FailureReply(System::Host::HostErrorKind kind, const std::string& what);

struct WriteLimits {
    // What the accepted requests of one user (but the service's own) may
    // store per window: the value's data as the hive keeps it, with the value
    // name and the key path (2 bytes a unit); 0 for no limit. Beyond it the
    // user's requests are answered busy until its window ends.
    std::uint64_t userBytes = 32 * 1024 * 1024;
    std::chrono::milliseconds userWindow{3'600'000};
};

// Decides and performs one request: checks the key against the registry's
// limits and the policy, audits it, writes the machine hive and builds the
// reply. Safe to call from several connections at once (each call opens the
// hive for itself).
//
// An accepted request's line is written before the hive is touched, so that no
// change reaches the hive unrecorded; a request whose line cannot be written is
// refused (the reply says why, and so does standard error), and a write that
// then fails gets a second line, outcome=failed. A user past its share of the
// hive (WriteLimits) or of the audit log (AuditLimits) is answered busy.
class RequestHandler {
public:
    RequestHandler(KeyPolicy policy, AuditLog& audit, WriteLimits limits = {})
        : m_policy(std::move(policy)), m_audit(audit), m_writeShares(limits.userBytes, limits.userWindow) {}

    System::Host::WriterProtocol::Reply Handle(const Peer& peer,
                                               System::Host::WriterProtocol::Request request);
    // A frame that could not be read as a request.
    System::Host::WriterProtocol::Reply Malformed(const Peer& peer, const std::string& reason);
    // A request whose caller the system could not identify: refused.
    System::Host::WriterProtocol::Reply Unidentified(const Peer& peer, const std::string& operation,
                                                     const std::string& reason);
    // A connection turned away before any request.
    System::Host::WriterProtocol::Reply Busy(const Peer& peer, const std::string& reason);
    // Summary lines of users whose limit window ended; of all when all.
    void FlushAudit(bool all = false) { m_audit.Flush(all); }

private:
    // Writes the record's line; a failure is said on standard error. False then.
    bool audit(const AuditRecord& record);

    // Takes amount of the user's share of the hive: false when past it.
    bool takeWriteShare(const Peer& peer, std::uint64_t amount);
    void giveBackWriteShare(const Peer& peer, std::uint64_t amount);

    KeyPolicy m_policy;
    AuditLog& m_audit;
    std::mutex m_sharesMutex;
    UserAllowance m_writeShares;
};

} // namespace Halden::Qm::Standard::RegWriter
