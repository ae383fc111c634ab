#include "host/linux/ContainedPath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "host/Environment.h"
#include "host/HostError.h"
#include "host/MachineConfig.h"
#include "host/linux/DriveMap.h"

// Root (or an administrator) works in folders of the drives that other users
// can write: a member of the Users group may replace any folder there by a
// symbolic link between two calls. So a path inside a drive is never resolved
// from the file system's root again: its drive's root is opened (the drive map
// is the administrator's), and the rest is resolved beneath it by openat2 with
// RESOLVE_BENEATH, which fails any step that would leave it. What is then
// done is done on the descriptor or through *at calls on its folder.

namespace Halden::Qm::System::Host {

namespace {

constexpr int kResolveAttempts = 16;

// Whether base is path or one of its folders, compared name by name.
bool holds(const std::filesystem::path& base, const std::filesystem::path& path) {
    auto inner = path.begin();
    for (const auto& name : base) {
        if (name.empty()) {
            continue; // the trailing separator of "a/b/"
        }
        if (inner == path.end() || *inner != name) {
            return false;
        }
        ++inner;
    }
    return true;
}

void consider(std::optional<ContainedPath>& best, const std::filesystem::path& root,
              const std::filesystem::path& path) {
    const std::filesystem::path normalRoot = root.lexically_normal();
    if (!holds(normalRoot, path)) {
        return;
    }
    if (best && std::distance(best->root.begin(), best->root.end()) >=
                    std::distance(normalRoot.begin(), normalRoot.end())) {
        return;
    }
    std::filesystem::path relative = path.lexically_relative(normalRoot);
    if (relative.empty()) {
        relative = ".";
    }
    best = ContainedPath{normalRoot, relative};
}

int openBeneath(int root, const std::filesystem::path& relative, int flags, unsigned mode,
                std::uint64_t resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    // A mode is taken only with O_CREAT or O_TMPFILE; openat2 refuses one otherwise.
    how.mode = ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) ? mode : 0;
    how.resolve = resolve;
    // A rename elsewhere on the file system while ".." of a link was
    // resolved makes the kernel refuse with EAGAIN; a few more tries, never
    // an endless loop that another user's renames could keep going.
    long fd = -1;
    for (int attempt = 0; attempt < kResolveAttempts; ++attempt) {
        fd = ::syscall(SYS_openat2, root, relative.c_str(), &how, sizeof how);
        if (fd >= 0 || errno != EAGAIN) {
            break;
        }
    }
    return static_cast<int>(fd);
}

} // namespace

std::optional<ContainedPath> DriveContaining(const std::filesystem::path& path) {
    if (!path.is_absolute()) {
        return std::nullopt;
    }
    const std::filesystem::path normal = path.lexically_normal();
    Environment& environment = Environment::Current();
    const std::filesystem::path prefix = environment.Prefix();
    std::optional<ContainedPath> best;
    consider(best, prefix / kDefaultDriveCFolder, normal);
    const std::filesystem::path map = (prefix / kDriveMapFolder).lexically_normal();
    if (holds(map, normal)) {
        const std::filesystem::path relative = normal.lexically_relative(map);
        if (!relative.empty() && *relative.begin() != "." && *relative.begin() != "..") {
            consider(best, map / *relative.begin(), normal);
        }
    }
    const auto config = environment.MachineConfiguration();
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        for (const char shown : {letter, static_cast<char>(letter - 'a' + 'A')}) {
            if (const auto pinned = config->GetString(std::string("drives.") + shown + ".path")) {
                consider(best, std::filesystem::path(*pinned), normal);
            }
        }
    }
    return best;
}

FileDescriptor OpenContained(const std::filesystem::path& path, int flags, unsigned mode) {
    const auto contained = DriveContaining(path);
    if (!contained) {
        return FileDescriptor(::open(path.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode)));
    }
    // The drive's root as the drive map links it.
    const FileDescriptor root(::open(contained->root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root.IsOpen()) {
        return FileDescriptor();
    }
    return FileDescriptor(openBeneath(root.Get(), contained->relative, flags, mode));
}

FileDescriptor OpenContainedWithoutLinks(const std::filesystem::path& path, int flags) {
    const auto contained = DriveContaining(path);
    if (!contained) {
        return FileDescriptor(::open(path.c_str(), flags | O_CLOEXEC));
    }
    const FileDescriptor root(::open(contained->root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root.IsOpen()) {
        return FileDescriptor();
    }
    return FileDescriptor(openBeneath(root.Get(), contained->relative, flags, 0,
                                      RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS));
}

bool IsDriveRoot(const struct stat& status) {
    Environment& environment = Environment::Current();
    const std::filesystem::path prefix = environment.Prefix();
    std::vector<std::filesystem::path> roots{prefix / kDefaultDriveCFolder};
    const auto config = environment.MachineConfiguration();
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        roots.push_back(prefix / kDriveMapFolder / (std::string(1, letter) + ":"));
        for (const char shown : {letter, static_cast<char>(letter - 'a' + 'A')}) {
            if (const auto pinned = config->GetString(std::string("drives.") + shown + ".path")) {
                roots.emplace_back(*pinned);
            }
        }
    }
    for (const auto& root : roots) {
        struct stat rootStatus {};
        if (::stat(root.c_str(), &rootStatus) == 0 && S_ISDIR(rootStatus.st_mode) &&
            rootStatus.st_dev == status.st_dev && rootStatus.st_ino == status.st_ino) {
            return true;
        }
    }
    return false;
}

std::filesystem::path LastName(const std::filesystem::path& path) {
    const std::filesystem::path name = path.lexically_normal().filename();
    if (name.empty() || name == "." || name == "..") {
        throw HostError(HostErrorKind::InvalidArgument, path.string() + " names no file");
    }
    return name;
}

FileDescriptor OpenParentFolder(const std::filesystem::path& path, int flags) {
    const std::filesystem::path normal = path.lexically_normal();
    const std::filesystem::path parent = normal.has_parent_path() ? normal.parent_path() : ".";
    const auto contained = DriveContaining(normal);
    FileDescriptor folder = (contained && contained->relative == ".")
                                ? FileDescriptor(::open(parent.c_str(), flags | O_DIRECTORY | O_CLOEXEC))
                                : OpenContained(parent, flags | O_DIRECTORY);
    if (!folder.IsOpen()) {
        ThrowOpenError(errno, "cannot open the folder of", path);
    }
    return folder;
}

std::string DescriptorPath(const FileDescriptor& fd) { return "/proc/self/fd/" + std::to_string(fd.Get()); }

void ThrowOpenError(int error, const std::string& what, const std::filesystem::path& path) {
    if (error == EXDEV) {
        throw HostError(HostErrorKind::AccessDenied,
                        what + " " + path.string() + ": a symbolic link on the way leads out of its drive");
    }
    ThrowErrno(error, what, path);
}

} // namespace Halden::Qm::System::Host
