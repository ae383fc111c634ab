#include "frame/LoadResourceString.h"

#include "System/Exception.h"
#include "frame/ResourceModuleHandle.h"
#include "frame/SourceFiles.h"
#include "frame/Throw.h"

namespace Halden::Qm::Standard {

bool tryLoadResourceString(unsigned int id, System::String& out) {
    const auto* module = Frame::ResourceModuleHandle();
    if (module == nullptr) {
        return false;
    }
    const auto text = module->Find(id);
    if (!text || text->empty()) {
        return false;
    }
    // A surrogate pair across the limit is dropped whole.
    out = System::String(
        System::String::CutAtCodePoint(*text, static_cast<std::size_t>(kMaxResourceStringLength)));
    return true;
}

System::String loadResourceString(unsigned int id) {
    if (Frame::ResourceModuleHandle() == nullptr) {
        HALDEN_QM_THROW(
            Frame::kStandardUtilityFile,
            System::IO::IOException(System::String(u"インスタンスハンドルが設定されていない"), 0, 0));
    }
    System::String text;
    if (!tryLoadResourceString(id, text)) {
        HALDEN_QM_THROW(Frame::kStandardUtilityFile,
                        System::IO::IOException(System::String(u"指定されたリソースが見つからない"), 0, 0));
    }
    return text;
}

} // namespace Halden::Qm::Standard
