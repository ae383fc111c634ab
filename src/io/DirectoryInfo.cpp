/*
 * Checks for and creates a folder whose path is kept as text. Each call resolves that text through
 * the host to a system path, and WithSystemErrors turns host failures inside it into the library's
 * exceptions. Create makes every missing folder from the outermost in, each with the sharing set
 * here, and then checks that the path is now a folder.
 */
#include "System/IO/DirectoryInfo.h"

#include <vector>

#include "System/Exception.h"
#include "host/DrivePaths.h"
#include "host/Environment.h"
#include "host/SystemErrors.h"

namespace Halden::Qm::System::IO {

namespace {

// New folders: the owner writes, everyone reads; access for others is granted
// through the folder's access rights.
constexpr Host::FileSharing kDirectorySharing = Host::FileSharing::ReadableByAll;

} // namespace

DirectoryInfo::DirectoryInfo(const String& path) : m_path(path) {}

DirectoryInfo::~DirectoryInfo() = default;

bool DirectoryInfo::IsExists() const {
    return Host::WithSystemErrors([&] {
        const auto resolved = Host::ResolvePath(m_path.View());
        return resolved &&
               Host::Environment::Current().Status(*resolved, true).type == Host::FileStatus::Type::Directory;
    });
}

void DirectoryInfo::Create() {
    Host::WithSystemErrors([&] {
        const auto resolved = Host::ResolvePath(m_path.View());
        if (!resolved) {
            throw IOException(String(u"path cannot be resolved: ") + m_path, 0, 0);
        }
        Host::Environment& environment = Host::Environment::Current();
        // Missing folders from the outermost in.
        std::vector<std::filesystem::path> missing;
        // Walks up from the resolved path until a folder exists, collecting the missing ones
        // innermost first. For C:\a\b\c where only C:\a exists, missing holds C:\a\b\c then
        // C:\a\b, and they are made in reverse order.
        for (auto folder = *resolved; !environment.Status(folder, true).Exists();
             folder = folder.parent_path()) {
            missing.push_back(folder);
            // At a root, parent_path returns the path itself, so without this break a missing root
            // would loop forever.
            if (folder == folder.parent_path()) {
                break;
            }
        }
        for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
            environment.MakeDirectory(*folder, kDirectorySharing);
        }
        // A path that already exists as a file makes nothing in the loop, and this check throws
        // for it.
        if (environment.Status(*resolved, true).type != Host::FileStatus::Type::Directory) {
            throw IOException(String(u"cannot create directory: ") + m_path, 0, 0);
        }
    });
}

} // namespace Halden::Qm::System::IO
