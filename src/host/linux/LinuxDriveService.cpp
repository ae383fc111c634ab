#include <string>

#include "System/String.h"
#include "host/DriveNames.h"
#include "host/DriveService.h"
#include "host/Environment.h"
#include "host/HostError.h"
#include "host/MachineConfig.h"
#include "host/WindowsPath.h"
#include "host/linux/DriveMap.h"
#include "host/linux/HostVolumes.h"
#include "host/linux/TrustedPath.h"

namespace Halden::Qm::System::Host {

DriveService::~DriveService() = default;

namespace {

constexpr FileSharing kDriveDirectorySharing = FileSharing::ReadableByAll;

// The [drives.x] pins of one drive; the letter may be written in either case.
struct DrivePins {
    std::optional<std::string> path;
    std::optional<std::string> type;
    std::optional<std::string> bus;
    std::optional<std::string> fileSystem;
    std::optional<std::int64_t> freeBytes;
};

DrivePins pinsOf(const MachineConfig& config, char lower) {
    DrivePins pins;
    for (const char letter : {lower, static_cast<char>(lower - 'a' + 'A')}) {
        const std::string table = std::string("drives.") + letter + ".";
        pins.path = pins.path ? pins.path : config.GetString(table + "path");
        pins.type = pins.type ? pins.type : config.GetString(table + "type");
        pins.bus = pins.bus ? pins.bus : config.GetString(table + "bus");
        pins.fileSystem = pins.fileSystem ? pins.fileSystem : config.GetString(table + "filesystem");
        pins.freeBytes = pins.freeBytes ? pins.freeBytes : config.GetInteger(table + "free_bytes");
    }
    return pins;
}

// A drive that is there: its host directory and its pins.
struct Drive {
    std::filesystem::path root;
    DrivePins pins;
};

std::optional<char> lowerLetter(char16_t letter) {
    if (letter >= u'a' && letter <= u'z') {
        return static_cast<char>(letter);
    }
    if (letter >= u'A' && letter <= u'Z') {
        return static_cast<char>(letter - u'A' + u'a');
    }
    return std::nullopt;
}

bool isDirectory(Environment& environment, const std::filesystem::path& path) {
    try {
        return environment.Status(path, true).type == FileStatus::Type::Directory;
    } catch (const HostError&) {
        return false; // a root that cannot be examined (a link loop, no access) is no drive
    }
}

// The host directory of a drive, there or not: its pinned path, else its link
// in the drive map. c: without either is a folder of the prefix, made when
// missing; other letters without either are no drive. Throws HostError when
// the drive map cannot be examined or cannot be trusted.
std::optional<std::filesystem::path> rootOf(Environment& environment, char lower, const DrivePins& pins) {
    if (pins.path) {
        return std::filesystem::path(*pins.path);
    }
    const std::filesystem::path prefix = environment.Prefix();
    // The map says where a drive's folders are, and so what root grants and
    // prepares there: only root's or this user's map, closed to others.
    const std::filesystem::path map = prefix / kDriveMapFolder;
    const std::filesystem::path link = map / (std::string(1, lower) + ":");
    if (CheckTrustedEntry(map, true, "the drive map") && environment.Status(link, false).Exists()) {
        return link;
    }
    if (lower != 'c') {
        return std::nullopt;
    }
    const std::filesystem::path driveC = prefix / kDefaultDriveCFolder;
    try {
        if (!environment.Status(driveC, false).Exists()) {
            environment.MakeDirectory(driveC, kDriveDirectorySharing);
        }
    } catch (const HostError&) {
        // A prefix this user may not write: c: is there only if the
        // administrator made it.
    }
    return driveC;
}

// The drive, when it is there: not pinned absent, and its directory exists.
std::optional<Drive> presentDrive(char16_t letter) {
    const auto lower = lowerLetter(letter);
    if (!lower) {
        return std::nullopt;
    }
    Environment& environment = Environment::Current();
    const auto config = environment.MachineConfiguration();
    Drive drive{{}, pinsOf(*config, *lower)};
    if (drive.pins.type && DriveTypeNamed(*drive.pins.type) == DriveType::NoRootDirectory) {
        return std::nullopt;
    }
    auto root = rootOf(environment, *lower, drive.pins);
    if (!root || !isDirectory(environment, *root)) {
        return std::nullopt;
    }
    drive.root = std::move(*root);
    return drive;
}

class LinuxDriveService final : public DriveService {
public:
    std::vector<char16_t> LogicalDrives() override {
        std::vector<char16_t> letters;
        for (char16_t letter = u'A'; letter <= u'Z'; ++letter) {
            if (presentDrive(letter)) {
                letters.push_back(letter);
            }
        }
        return letters;
    }

    DriveType GetDriveType(char16_t letter) override {
        const auto drive = presentDrive(letter);
        if (!drive) {
            return DriveType::NoRootDirectory;
        }
        if (drive->pins.type) {
            return DriveTypeNamed(*drive->pins.type).value_or(DriveType::Unknown);
        }
        return DriveTypeOf(ExamineVolume(drive->root));
    }

    std::optional<std::u16string> FileSystemName(char16_t letter) override {
        const auto drive = presentDrive(letter);
        if (!drive) {
            return std::nullopt;
        }
        if (drive->pins.fileSystem) {
            return String::FromUtf8(*drive->pins.fileSystem).Str();
        }
        return FileSystemNameOf(ExamineVolume(drive->root));
    }

    std::optional<StorageBus> BusType(char16_t letter) override {
        const auto drive = presentDrive(letter);
        if (!drive) {
            return std::nullopt;
        }
        if (drive->pins.bus) {
            const StorageBusName* named = StorageBusNamed(*drive->pins.bus);
            return named != nullptr ? named->bus : std::nullopt;
        }
        return StorageBusOf(ExamineVolume(drive->root));
    }

    std::optional<std::uint64_t> FreeBytes(char16_t letter) override {
        const auto drive = presentDrive(letter);
        if (!drive) {
            return std::nullopt;
        }
        if (drive->pins.freeBytes) {
            return static_cast<std::uint64_t>(*drive->pins.freeBytes);
        }
        return FreeBytesOf(drive->root);
    }

    std::optional<std::filesystem::path> ResolvePath(std::u16string_view path) override {
        const auto parsed = ParseDrivePath(path);
        if (!parsed) {
            return std::nullopt;
        }
        const auto drive = presentDrive(parsed->letter);
        if (!drive) {
            return std::nullopt;
        }
        return parsed->names.empty() ? drive->root : drive->root / RelativeHostPath(*parsed);
    }

    std::u16string CommonAppDataFolder() override { return u"C:\\ProgramData"; }
};

} // namespace

std::unique_ptr<DriveService> MakeLinuxDriveService() { return std::make_unique<LinuxDriveService>(); }

} // namespace Halden::Qm::System::Host
