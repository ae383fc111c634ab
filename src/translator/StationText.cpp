#include "translator/StandardExpressionTranslator2.h"

#include "translator/StationTextFormat.h"

namespace Halden::Qm::Standard {

// The two text-format operations answer with a result code instead of
// throwing. A string operation that fails while splitting or escaping stops
// only that step (the format keeps what it has); whatever else throws (in
// practice an exhausted heap) is E_FAIL.

System::Win32::HRESULT StandardExpressionTranslator2::ComposeStationProgramText(const StationProgram& program,
                                                                                System::String& text) {
    try {
        text = StationText::Compose(program);
        return System::Win32::S_OK;
    } catch (...) {
        return System::Win32::E_FAIL;
    }
}

System::Win32::HRESULT StandardExpressionTranslator2::ParseStationProgramText(StationProgram& program,
                                                                              System::String text) {
    try {
        StationText::Parse(text.View(), program);
        return System::Win32::S_OK;
    } catch (...) {
        return System::Win32::E_FAIL;
    }
}

} // namespace Halden::Qm::Standard
