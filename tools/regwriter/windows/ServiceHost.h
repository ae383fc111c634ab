#pragma once

#include "ServerOptions.h"

namespace Halden::Qm::Standard::RegWriter::Windows {

// Runs the server as the service kServiceName for the service control
// manager, which COM asks to start it (the AppID's LocalService): reports
// running once the class is registered, and stopped when the server has been
// idle for its idle time or the manager asked it to stop. The exit status.
int RunAsService(const ServerOptions& options);

} // namespace Halden::Qm::Standard::RegWriter::Windows
