/*
 * A drive service for Linux that reports no logical drives and treats every drive letter as having
 * no root directory. It gives no file-system name, bus, free space or resolved path, and it names
 * a fixed Windows-style common application data folder.
 */
#include "host/DriveService.h"

namespace Halden::Qm::System::Host {

DriveService::~DriveService() = default;

namespace {

class LinuxDriveService final : public DriveService {
public:
    std::vector<char16_t> LogicalDrives() override { return {}; }
    DriveType GetDriveType(char16_t) override { return DriveType::NoRootDirectory; }
    std::optional<std::u16string> FileSystemName(char16_t) override { return std::nullopt; }
    std::optional<StorageBus> BusType(char16_t) override { return std::nullopt; }
    std::optional<std::uint64_t> FreeBytes(char16_t) override { return std::nullopt; }
    std::optional<std::filesystem::path> ResolvePath(std::u16string_view) override { return std::nullopt; }
    std::u16string CommonAppDataFolder() override { return u"C:\\ProgramData"; }
};

} // namespace

std::unique_ptr<DriveService> MakeLinuxDriveService() { return std::make_unique<LinuxDriveService>(); }

} // namespace Halden::Qm::System::Host
