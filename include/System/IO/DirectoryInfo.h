#pragma once

#include "System/Export.h"
#include "System/String.h"

namespace Halden::Qm::System::IO {

// A directory named by a Windows path ("C:\a\b"), resolved through the
// machine's drive map, or by an absolute host path ("/a/b").
class HALDEN_QM_EXPORT DirectoryInfo {
public:
    explicit DirectoryInfo(const String& path);
    DirectoryInfo(const DirectoryInfo&) = default;
    DirectoryInfo& operator=(const DirectoryInfo&) = default;
    virtual ~DirectoryInfo();

    // True when the path names an existing directory.
    virtual bool IsExists() const;
    // Creates the directory and every missing parent. Throws IOException when a
    // part cannot be made, or the path cannot be resolved.
    void Create();

    const String& GetPath() const noexcept { return m_path; }

private:
    String m_path;
};

} // namespace Halden::Qm::System::IO
