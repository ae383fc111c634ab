#include <fcntl.h>
#include <sys/xattr.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <string>

#include "host/HostError.h"
#include "host/linux/ContainedPath.h"
#include "host/linux/LinuxEnvironment.h"

// DOS attributes live where Samba keeps them, in the extended attribute
// user.DOSATTRIB, so a folder marked hidden here shows hidden to a Windows
// client of a file server on the same disk, and the other way round. Samba's
// value begins with the attributes as NUL-terminated text "0x<hex>" (its
// oldest form, which it still reads, is that text alone); anything after the
// text (Samba's later versions add times) is not read. Written, the value is
// that text alone.

namespace Halden::Qm::System::Host {

namespace {

constexpr const char* kDosAttributeName = "user.DOSATTRIB";

// No extended attributes here (a file system without them, or one that keeps
// no user attributes): no DOS attributes are kept either.
bool meansNoneKept(int error) { return error == ENOTSUP || error == ENODATA; }

// The file itself, opened beneath its drive; the attribute calls then reach it
// through its descriptor's path.
FileDescriptor openForAttributes(const std::filesystem::path& path) {
    FileDescriptor opened = OpenContained(path, O_PATH);
    if (!opened.IsOpen()) {
        ThrowOpenError(errno, "cannot open", path);
    }
    return opened;
}

} // namespace

std::optional<std::uint32_t> LinuxEnvironment::DosAttributes(const std::filesystem::path& path) {
    const FileDescriptor opened = openForAttributes(path);
    const std::string reached = DescriptorPath(opened);
    std::string value(256, '\0');
    ssize_t length = ::getxattr(reached.c_str(), kDosAttributeName, value.data(), value.size());
    if (length < 0 && errno == ERANGE) {
        // A long value of a later Samba: its size, then the value.
        const ssize_t size = ::getxattr(reached.c_str(), kDosAttributeName, nullptr, 0);
        if (size > 0) {
            value.resize(static_cast<std::size_t>(size));
            length = ::getxattr(reached.c_str(), kDosAttributeName, value.data(), value.size());
        }
    }
    if (length < 0) {
        if (meansNoneKept(errno)) {
            return std::nullopt;
        }
        ThrowErrno(errno, "cannot read the DOS attributes of", path);
    }
    value.resize(static_cast<std::size_t>(length));
    if (value.size() < 3 || value[0] != '0' || (value[1] != 'x' && value[1] != 'X')) {
        return std::nullopt;
    }
    const char* first = value.data() + 2;
    const char* last = value.data() + value.size();
    std::uint32_t attributes = 0;
    const auto [end, error] = std::from_chars(first, last, attributes, 16);
    if (error != std::errc() || end == first || (end != last && *end != '\0')) {
        return std::nullopt;
    }
    return attributes;
}

void LinuxEnvironment::SetDosAttributes(const std::filesystem::path& path, std::uint32_t attributes) {
    std::array<char, 16> hex{};
    const auto [end, error] = std::to_chars(hex.data(), hex.data() + hex.size(), attributes, 16);
    (void)error; // eight digits always fit
    std::string value = "0x" + std::string(hex.data(), end);
    value.push_back('\0');
    const FileDescriptor opened = openForAttributes(path);
    if (::setxattr(DescriptorPath(opened).c_str(), kDosAttributeName, value.data(), value.size(), 0) != 0) {
        ThrowErrno(errno, "cannot set the DOS attributes of", path);
    }
}

} // namespace Halden::Qm::System::Host
