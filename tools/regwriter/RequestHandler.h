#pragma once

#include <string>
#include <utility>

#include "AuditLog.h"
#include "KeyPolicy.h"
#include "host/RegistryWriterProtocol.h"

namespace Halden::Qm::Standard::RegWriter {

// Decides and performs one request: checks the key against the policy, writes
// the machine hive, audits the outcome and builds the reply. Safe to call from
// several connections at once (each call opens the hive for itself).
class RequestHandler {
public:
    RequestHandler(KeyPolicy policy, AuditLog& audit) : m_policy(std::move(policy)), m_audit(audit) {}

    System::Host::WriterProtocol::Reply Handle(const Peer& peer,
                                               const System::Host::WriterProtocol::Request& request);
    // A frame that could not be read as a request.
    System::Host::WriterProtocol::Reply Malformed(const Peer& peer, const std::string& reason);

private:
    KeyPolicy m_policy;
    AuditLog& m_audit;
};

} // namespace Halden::Qm::Standard::RegWriter
