/*
 * Decides which registry keys the service may write. Each allowed entry and each requested key is
 * mapped by HivePath to its path in the machine hive, then case-folded segment by segment, so
 * Allows only has to compare folded segments as a prefix. Default or FromEntries parse and fold
 * every entry up front; after that, Allows and Describe only read them.
 */
#include "KeyPolicy.h"

#include <algorithm>
#include <stdexcept>

#include "System/String.h"
#include "host/CaseFold.h"
#include "host/KeyPath.h"

namespace Halden::Qm::Standard::RegWriter {

namespace {

using System::Host::FoldCase;

// The hive path that HKCR stands for; HivePath puts its segments in front of every ClassesRoot
// key.
constexpr std::u16string_view kClassesView = u"Software\\Classes";

struct RootAlias {
    std::u16string_view name;
    Root root;
};
// rootNamed compares folded names, so "hklm", "HKLM" and "HKEY_LOCAL_MACHINE" all pick the same
// root.
constexpr RootAlias kRootAliases[] = {
    {u"HKLM", Root::LocalMachine},
    {u"HKEY_LOCAL_MACHINE", Root::LocalMachine},
    {u"HKCR", Root::ClassesRoot},
    {u"HKEY_CLASSES_ROOT", Root::ClassesRoot},
};

std::optional<Root> rootNamed(std::u16string_view name) {
    const auto folded = FoldCase(name);
    for (const auto& alias : kRootAliases) {
        if (FoldCase(alias.name) == folded) {
            return alias.root;
        }
    }
    return std::nullopt;
}

std::vector<std::u16string> foldedSegments(const KeyPath& key) {
    std::vector<std::u16string> folded;
    folded.reserve(key.segments.size());
    for (const auto& segment : key.segments) {
        folded.push_back(FoldCase(segment));
    }
    return folded;
}

} // namespace

const char* RootName(Root root) noexcept { return root == Root::ClassesRoot ? "HKCR" : "HKLM"; }

// Segments are joined by single backslashes with none leading or trailing; no segments gives an
// empty text.
std::u16string KeyPath::Joined() const {
    std::u16string joined;
    for (const auto& segment : segments) {
        if (!joined.empty()) {
            joined += u'\\';
        }
        joined += segment;
    }
    return joined;
}

std::optional<KeyPath> KeyPath::Parse(std::u16string_view text, std::string& error) {
    if (text.find(u'\0') != std::u16string_view::npos) {
        error = "the key path contains a NUL character";
        return std::nullopt;
    }
    KeyPath key;
    for (const auto segment : System::Host::KeySegments(text)) {
        if (segment == u"." || segment == u"..") {
            error = "the key path has a '.' or '..' segment";
            return std::nullopt;
        }
        key.segments.emplace_back(segment);
    }
    return key;
}

KeyPath HivePath(Root root, const KeyPath& key) {
    if (root == Root::LocalMachine) {
        return key;
    }
    std::string ignored;
    // Parsing this constant meets no NUL and no dot segment, so its result is used unchecked. For
    // example, HKCR with key .txt gives Software\Classes\.txt.
    KeyPath path = *KeyPath::Parse(kClassesView, ignored);
    path.segments.insert(path.segments.end(), key.segments.begin(), key.segments.end());
    return path;
}

// The entry keeps the key as given, for Describe, beside the folded hive path that Allows compares
// against.
KeyPolicy::Entry KeyPolicy::makeEntry(Root root, KeyPath key) {
    auto folded = foldedSegments(HivePath(root, key));
    return Entry{root, std::move(key), std::move(folded)};
}

KeyPolicy KeyPolicy::Default() {
    return KeyPolicy({makeEntry(Root::LocalMachine, KeyPath{{u"Software", u"Halden Corporation"}})});
}

KeyPolicy KeyPolicy::FromEntries(const std::vector<std::string>& entries) {
    std::vector<Entry> parsed;
    for (const auto& entry : entries) {
        const auto text = System::String::FromUtf8(entry).Str();
        // With no backslash, find gives npos, which min cuts to the text's size. The whole entry
        // is then the root and the key is empty, so "HKLM" alone allows every key under that root.
        const auto split = std::min(text.find(u'\\'), text.size());
        const auto root = rootNamed(std::u16string_view(text).substr(0, split));
        if (!root) {
            throw std::invalid_argument("'" + entry + "' does not begin with HKLM or HKCR");
        }
        std::string error;
        auto key = KeyPath::Parse(std::u16string_view(text).substr(split), error);
        if (!key) {
            throw std::invalid_argument("'" + entry + "': " + error);
        }
        parsed.push_back(makeEntry(*root, std::move(*key)));
    }
    return KeyPolicy(std::move(parsed));
}

bool KeyPolicy::Allows(Root root, const KeyPath& key) const {
    // Compared in the hive, so that HKCR\X and HKLM\Software\Classes\X, one
    // key under two names, get one answer.
    const auto folded = foldedSegments(HivePath(root, key));
    // Only whole segments match: an entry Software\Hal does not allow Software\Halden. An entry
    // with no segments matches every key.
    return std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry& entry) {
        return entry.folded.size() <= folded.size() &&
               std::equal(entry.folded.begin(), entry.folded.end(), folded.begin());
    });
}

std::vector<std::string> KeyPolicy::Describe() const {
    std::vector<std::string> described;
    for (const auto& entry : m_entries) {
        std::string text = RootName(entry.root);
        if (!entry.key.segments.empty()) {
            text += "\\" + System::String(entry.key.Joined()).ToUtf8();
        }
        described.push_back(std::move(text));
    }
    return described;
}

} // namespace Halden::Qm::Standard::RegWriter
