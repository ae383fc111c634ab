#include "frame/LoadResourceString.h"

#include <optional>

#include "System/Exception.h"
#include "frame/ResourceModuleHandle.h"
#include "frame/SourceFiles.h"
#include "frame/Throw.h"

namespace Halden::Qm::Standard {

namespace {

// String id of the module, cut to the limit; nothing when there is no
// module or the table has no (or an empty) string id.
std::optional<std::u16string_view> findText(unsigned int id) {
    const auto* module = Frame::ResourceModuleHandle();
    if (module == nullptr) {
        return std::nullopt;
    }
    const auto text = module->Find(id);
    if (!text || text->empty()) {
        return std::nullopt;
    }
    // A surrogate pair across the limit is dropped whole.
    return System::String::CutAtCodePoint(*text, static_cast<std::size_t>(kMaxResourceStringLength));
}

} // namespace

bool tryLoadResourceString(unsigned int id, System::String& out) {
    const auto text = findText(id);
    if (!text) {
        return false;
    }
    out = System::String(*text);
    return true;
}

std::u16string_view loadResourceText(unsigned int id) {
    if (Frame::ResourceModuleHandle() == nullptr) {
        HALDEN_QM_THROW(
            Frame::kStandardUtilityFile,
            System::IO::IOException(System::String(u"インスタンスハンドルが設定されていない"), 0, 0));
    }
    const auto text = findText(id);
    if (!text) {
        HALDEN_QM_THROW(Frame::kStandardUtilityFile,
                        System::IO::IOException(System::String(u"指定されたリソースが見つからない"), 0, 0));
    }
    return *text;
}

System::String loadResourceString(unsigned int id) { return System::String(loadResourceText(id)); }

} // namespace Halden::Qm::Standard
