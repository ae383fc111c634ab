#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Halden::Qm::Standard::RegWriter {

// The two roots the service writes; HKEY_CLASSES_ROOT is the machine hive's
// Software\Classes view.
enum class Root { LocalMachine, ClassesRoot };
const char* RootName(Root root) noexcept;

// A key path split into segments at backslashes, empty segments dropped (the
// hive ignores them). A "." or ".." segment or a NUL anywhere is refused rather
// than resolved, so that what is checked is exactly what is written.
struct KeyPath {
    std::vector<std::u16string> segments;

    std::u16string Joined() const;
    static std::optional<KeyPath> Parse(std::u16string_view text, std::string& error);
};

// The key path in the machine hive that a key under root names.
KeyPath HivePath(Root root, const KeyPath& key);

// The keys the service may write: a key is allowed when its hive path lies at
// or below one of the allowed keys, comparing names without regard to case.
class KeyPolicy {
public:
    // Only HKEY_LOCAL_MACHINE\Software\Halden Corporation.
    static KeyPolicy Default();
    // Each entry "ROOT[\path]", ROOT one of HKLM, HKEY_LOCAL_MACHINE, HKCR,
    // HKEY_CLASSES_ROOT (any case). Throws std::invalid_argument naming the entry.
    static KeyPolicy FromEntries(const std::vector<std::string>& entries);

    bool Allows(Root root, const KeyPath& key) const;
    // The allowed keys as "HKLM\..." texts, for the start-up message.
    std::vector<std::string> Describe() const;

private:
    struct Entry {
        Root root;
        KeyPath key;
        std::vector<std::u16string> folded; // hive path segments, case-folded
    };
    explicit KeyPolicy(std::vector<Entry> entries) : m_entries(std::move(entries)) {}
    static Entry makeEntry(Root root, KeyPath key);

    std::vector<Entry> m_entries;
};

} // namespace Halden::Qm::Standard::RegWriter
