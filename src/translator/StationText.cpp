#include "translator/StandardExpressionTranslator2.h"

#include "frame/NotImplemented.h"

namespace Halden::Qm::Standard {

System::Win32::HRESULT StandardExpressionTranslator2::ComposeStationProgramText(const StationProgram&,
                                                                                System::String&) {
    throwNotImplemented();
}
System::Win32::HRESULT StandardExpressionTranslator2::ParseStationProgramText(StationProgram&,
                                                                              System::String) {
    throwNotImplemented();
}

} // namespace Halden::Qm::Standard
