#include "System/Exception.h"
#include "frame/SourceFiles.h"

namespace Halden::Qm::Standard::Frame {

namespace {

using Registrar = System::Exception::_ExceptionTrap::_FileNameRegistrar;

// One translation unit, so the order of registration, and with it each file's
// number, is fixed.
const Registrar g_recordErrorInfoImpl(kRecordErrorInfoImplFile);
const Registrar g_standardConfiguration(kStandardConfigurationFile);
const Registrar g_standardUtility(kStandardUtilityFile);

} // namespace

} // namespace Halden::Qm::Standard::Frame
