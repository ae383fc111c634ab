#include "frame/LoadResourceString.h"

#include <unicode/utf16.h>

#include "System/Exception.h"
#include "frame/ResourceModuleHandle.h"
#include "frame/SourceFiles.h"
#include "frame/Throw.h"

namespace Halden::Qm::Standard {

namespace {

// Cuts to the limit without leaving half of a surrogate pair at the end.
std::u16string_view cut(std::u16string_view text) {
    auto limit = static_cast<std::size_t>(kMaxResourceStringLength);
    if (text.size() <= limit) {
        return text;
    }
    if (U16_IS_LEAD(text[limit - 1])) {
        --limit;
    }
    return text.substr(0, limit);
}

} // namespace

bool tryLoadResourceString(unsigned int id, System::String& out) {
    const auto* module = Frame::ResourceModuleHandle();
    if (module == nullptr) {
        return false;
    }
    const auto text = module->Find(id);
    if (!text || text->empty()) {
        return false;
    }
    out = System::String(cut(*text));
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
