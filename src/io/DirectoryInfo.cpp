#include "System/IO/DirectoryInfo.h"

#include <system_error>

#include "System/Exception.h"
#include "host/DrivePaths.h"

namespace Halden::Qm::System::IO {

DirectoryInfo::DirectoryInfo(const String& path) : m_path(path) {}

DirectoryInfo::~DirectoryInfo() = default;

bool DirectoryInfo::IsExists() const {
    const auto resolved = Host::ResolvePath(m_path.View());
    std::error_code error;
    return resolved && std::filesystem::is_directory(*resolved, error);
}

void DirectoryInfo::Create() {
    const auto resolved = Host::ResolvePath(m_path.View());
    if (!resolved) {
        throw IOException(String(u"path cannot be resolved: ") + m_path, 0, 0);
    }
    std::error_code error;
    std::filesystem::create_directories(*resolved, error);
    if (error || !std::filesystem::is_directory(*resolved)) {
        throw IOException(String(u"cannot create directory: ") + m_path, 0, 0);
    }
}

} // namespace Halden::Qm::System::IO
