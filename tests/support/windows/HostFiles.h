#pragma once

// Files as the Windows host keeps them, for tests that look at what the
// library left: the mode it writes, links a test plants, the file its named
// mutexes lock, where C: is, how DOS attributes are kept. Chosen by the
// include path (tests/support/windows).
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

// The host services' members carry the names of these windows.h macros.
#undef CreateFile
#undef OpenMutex

namespace Halden::Qm::Testing {

// A file has no mode bits on Windows: the C runtime shows a file without the
// read-only attribute, which is what the library writes for everyone to read,
// as read and write for all.
inline constexpr std::filesystem::perms kReadableByAllMode = std::filesystem::perms(0666);

inline bool IsFileLink(const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Makes link a symbolic link to target. Empty when done; otherwise why this
// host cannot, and the test skips with it: under Wine a program cannot make a
// link (CreateSymbolicLinkW reports success and makes nothing), and a host
// link to a file shows as the file itself.
inline std::string MakeFileLink(const std::filesystem::path& target, const std::filesystem::path& link) {
    const BOOLEAN made =
        CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    const DWORD error = made ? ERROR_SUCCESS : GetLastError();
    if (!IsFileLink(link)) {
        std::ostringstream why;
        why << "the system makes no symbolic link: CreateSymbolicLinkW answers "
            << (made ? "success" : "failure") << " (error " << error
            << "), and GetFileAttributesW of the link answers 0x" << std::hex
            << GetFileAttributesW(link.c_str()) << ", no reparse point";
        return why.str();
    }
    return {};
}

// The file a prefix's named mutexes lock; none: they are objects of the
// system's kernel.
inline std::optional<std::filesystem::path> NamedMutexFile(const std::filesystem::path&) {
    return std::nullopt;
}

// Where C: is when the test pins no drive: the system's own C:.
inline std::filesystem::path SystemDriveRoot(const std::filesystem::path&) { return L"C:\\"; }

// The DOS attributes as the host stores them: the file system's own, as
// GetFileAttributesW answers them.
inline std::optional<std::string> StoredDosAttributes(const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << "0x" << std::hex << attributes;
    return text.str();
}
inline std::string StoredDosAttributesOf(std::uint32_t attributes) {
    std::ostringstream text;
    text << "0x" << std::hex << attributes;
    return text.str();
}

// Sets DOS attributes as a program does (the directory bit is the system's
// own). Empty when done; otherwise why this host does not keep them, and the
// test skips with it. Throws when the call fails.
inline std::string PlantDosAttributes(const std::filesystem::path& path, std::uint32_t attributes) {
    if (!SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY))) {
        throw std::runtime_error("SetFileAttributesW failed with error " + std::to_string(GetLastError()));
    }
    const DWORD kept = GetFileAttributesW(path.c_str());
    if (kept != attributes) {
        std::ostringstream why;
        why << "the file system does not keep these attributes: SetFileAttributesW(0x" << std::hex
            << (attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY))
            << ") succeeds and GetFileAttributesW answers 0x" << kept
            << " (Wine keeps neither read-only nor archive on a folder)";
        return why.str();
    }
    return {};
}

} // namespace Halden::Qm::Testing
