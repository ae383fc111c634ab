#include "frame/LoadResourceString.h"

#include <optional>

#include "System/Exception.h"
#include "frame/ResourceModuleHandle.h"
#include "frame/SourceFiles.h"
#include "frame/Throw.h"

namespace Halden::Qm::Standard {

namespace {

// String id of the module, cut to the limit; empty when the table has no (or
// an empty) string id. A view, not an optional: this is on the path of every
// text the library shows.
std::u16string_view findText(const System::Host::ResourceModule& module, unsigned int id) {
    const auto text = module.Find(id);
    if (!text) {
        return {};
    }
    constexpr auto kLimit = static_cast<std::size_t>(kMaxResourceStringLength);
    // A surrogate pair across the limit is dropped whole.
    return text->size() <= kLimit ? *text : System::String::CutAtCodePoint(*text, kLimit);
}

} // namespace

bool tryLoadResourceString(unsigned int id, System::String& out) {
    const auto* module = Frame::ResourceModuleHandle();
    const std::u16string_view text = module == nullptr ? std::u16string_view() : findText(*module, id);
    if (text.empty()) {
        return false;
    }
    out = System::String(text);
    return true;
}

std::u16string_view loadResourceText(unsigned int id) {
    const auto* module = Frame::ResourceModuleHandle();
    if (module == nullptr) {
        HALDEN_QM_THROW(
            Frame::kStandardUtilityFile,
            System::IO::IOException(System::String(u"インスタンスハンドルが設定されていない"), 0, 0));
    }
    const std::u16string_view text = findText(*module, id);
    if (text.empty()) {
        HALDEN_QM_THROW(Frame::kStandardUtilityFile,
                        System::IO::IOException(System::String(u"指定されたリソースが見つからない"), 0, 0));
    }
    return text;
}

System::String loadResourceString(unsigned int id) { return System::String(loadResourceText(id)); }

} // namespace Halden::Qm::Standard
