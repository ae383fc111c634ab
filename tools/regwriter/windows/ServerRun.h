#pragma once

#include <functional>
#include <memory>

#include "../AuditLog.h"

#include "ServerLifetime.h"
#include "ServerOptions.h"

namespace Halden::Qm::Standard::RegWriter::Windows {

// Serves the writer's class in the multithreaded apartment (calls arrive on
// COM's own threads) until lifetime has been idle for options.idle or is
// stopped; then revokes the class and writes the audit summaries left.
// registered is called once the class object is there to be asked for. The
// exit status: 0, 1 when the server cannot start (COM, the audit log), 2 for a
// bad --allow entry. Reasons go to standard error. audit, when given, is the
// log to record in instead of the one the options name.
int RunServer(const ServerOptions& options, ServerLifetime& lifetime, const std::function<void()>& registered,
              std::unique_ptr<AuditLog> audit = nullptr);

} // namespace Halden::Qm::Standard::RegWriter::Windows
