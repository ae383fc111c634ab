#pragma once

// Files as the Linux host keeps them, for tests that look at what the
// library left: the mode it writes, links a test plants, the file its named
// mutexes lock, where C: is, how DOS attributes are kept. Chosen by the
// include path (tests/support/linux).
#include <sys/xattr.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

namespace Halden::Qm::Testing {

// The mode of a file the library writes for everyone to read: 0644.
inline constexpr std::filesystem::perms kReadableByAllMode = std::filesystem::perms(0644);

// Makes link a symbolic link to target. Empty when done; otherwise why this
// host cannot, and the test skips with it.
inline std::string MakeFileLink(const std::filesystem::path& target, const std::filesystem::path& link) {
    std::filesystem::create_symlink(target, link);
    return {};
}

inline bool IsFileLink(const std::filesystem::path& path) { return std::filesystem::is_symlink(path); }

// The file a prefix's named mutexes lock (a byte each), made by the first
// mutex; none where they are objects of the system's kernel.
inline std::optional<std::filesystem::path> NamedMutexFile(const std::filesystem::path& prefix) {
    return prefix / "objects" / "locks";
}

// Where C: is when the test pins no drive: <prefix>/drive_c.
inline std::filesystem::path SystemDriveRoot(const std::filesystem::path& prefix) {
    return prefix / "drive_c";
}

// The DOS attributes as the host stores them: in the form Samba reads, the
// text of the number and a NUL in the extended attribute user.DOSATTRIB.
inline std::optional<std::string> StoredDosAttributes(const std::filesystem::path& path) {
    char value[64];
    const ssize_t length = ::getxattr(path.c_str(), "user.DOSATTRIB", value, sizeof value);
    return length < 0 ? std::nullopt
                      : std::optional<std::string>(std::string(value, static_cast<std::size_t>(length)));
}
inline std::string StoredDosAttributesOf(std::uint32_t attributes) {
    std::ostringstream text;
    text << "0x" << std::hex << attributes;
    return text.str() + std::string(1, '\0');
}

// Sets DOS attributes as a file server keeps them (Samba's form, with later
// fields after the text). Empty when done; otherwise why this host does not
// keep them, and the test skips with it. Throws when the call fails.
inline std::string PlantDosAttributes(const std::filesystem::path& path, std::uint32_t attributes) {
    const std::string samba = StoredDosAttributesOf(attributes) + std::string("\x03\x00", 2);
    if (::setxattr(path.c_str(), "user.DOSATTRIB", samba.data(), samba.size(), 0) != 0) {
        throw std::runtime_error("setxattr user.DOSATTRIB failed on " + path.string());
    }
    return {};
}

} // namespace Halden::Qm::Testing
