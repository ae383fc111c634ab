/*
 * Answers questions about a drive, given its letter, with Win32 calls: which letters exist, each
 * drive's type, file system name, storage bus and free bytes, plus resolving a drive path and the
 * common application-data folder. Each member takes a letter in either case, upper-cases it with
 * upperLetter and asks the system afresh, keeping no state between calls. A letter outside A–Z
 * gives NoRootDirectory or an empty optional rather than an error.
 */
#include <windows.h>

#include <shlobj.h>
#include <winioctl.h>

// DriveService::GetDriveType is named like the windows.h macro.
#undef GetDriveType

#include <cstddef>
#include <string>

#include "host/HostError.h"
#include "host/WindowsPath.h"
#include "host/windows/Handles.h"
#include "host/windows/WideText.h"
#include "host/windows/WindowsDriveService.h"

namespace Halden::Qm::System::Host {

DriveService::~DriveService() = default;

namespace {

using Windows::UniqueFile;

// Only ASCII letters count: u'c' gives L'C', u'C' stays as it is, and anything else, such as u'1',
// gives nullopt so callers can refuse it before any system call.
std::optional<wchar_t> upperLetter(char16_t letter) {
    if (letter >= u'a' && letter <= u'z') {
        return static_cast<wchar_t>(letter - u'a' + u'A');
    }
    if (letter >= u'A' && letter <= u'Z') {
        return static_cast<wchar_t>(letter);
    }
    return std::nullopt;
}

// "X:\", the form the volume calls take.
std::wstring rootOf(wchar_t letter) { return std::wstring{letter, L':', L'\\'}; }

// The raw Win32 code: DRIVE_UNKNOWN through DRIVE_RAMDISK, or DRIVE_NO_ROOT_DIR when that root
// does not exist.
UINT driveTypeOf(wchar_t letter) { return GetDriveTypeW(rootOf(letter).c_str()); }

class WindowsDriveService final : public DriveService {
public:
    std::vector<char16_t> LogicalDrives() override {
        const DWORD mask = GetLogicalDrives();
        std::vector<char16_t> letters;
        // Bit n of the mask stands for the letter 'A' + n, so a mask of 12 (bits 2 and 3) gives C
        // and D; only the 26 low bits are read, and the letters come out in alphabetical order.
        for (unsigned bit = 0; bit < 26; ++bit) {
            if ((mask & (DWORD{1} << bit)) != 0) {
                letters.push_back(static_cast<char16_t>(u'A' + bit));
            }
        }
        return letters;
    }

    DriveType GetDriveType(char16_t letter) override {
        const auto upper = upperLetter(letter);
        if (!upper) {
            return DriveType::NoRootDirectory;
        }
        const UINT type = driveTypeOf(*upper);
        // The cast keeps the Win32 number, so DriveType is taken to number its values as
        // DRIVE_UNKNOWN (0) to DRIVE_RAMDISK (6) do; any larger code becomes Unknown.
        return type <= DRIVE_RAMDISK ? static_cast<DriveType>(type) : DriveType::Unknown;
    }

    std::optional<std::u16string> FileSystemName(char16_t letter) override {
        const auto upper = upperLetter(letter);
        if (!upper) {
            return std::nullopt;
        }
        wchar_t name[MAX_PATH + 1] = {};
        // Only the file system name is asked for; the buffer size passed, MAX_PATH + 1 characters,
        // is the one declared, and any failure gives nullopt.
        if (!GetVolumeInformationW(rootOf(*upper).c_str(), nullptr, 0, nullptr, nullptr, nullptr, name,
                                   MAX_PATH + 1)) {
            return std::nullopt;
        }
        return Windows::FromWide(name);
    }

    std::optional<StorageBus> BusType(char16_t letter) override {
        const auto upper = upperLetter(letter);
        if (!upper) {
            return std::nullopt;
        }
        // No access is asked: the property query needs none, and so no
        // administrator right is needed.
        const std::wstring device = std::wstring(L"\\\\.\\") + *upper + L':';
        const UniqueFile volume(CreateFileW(device.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, 0, nullptr));
        if (!volume) {
            return std::nullopt;
        }
        STORAGE_PROPERTY_QUERY query{};
        query.PropertyId = StorageDeviceProperty;
        query.QueryType = PropertyStandardQuery;
        STORAGE_DEVICE_DESCRIPTOR descriptor{};
        DWORD returned = 0;
        // The descriptor must be filled at least through BusType; a shorter answer leaves that
        // field unset, so it counts as no answer.
        if (!DeviceIoControl(volume.Get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query), &descriptor,
                             sizeof(descriptor), &returned, nullptr) ||
            returned < offsetof(STORAGE_DEVICE_DESCRIPTOR, BusType) + sizeof(descriptor.BusType)) {
            return std::nullopt;
        }
        // A bus newer than the ones named is known to the system, not to us:
        // the query succeeded, the bus is unknown.
        const auto bus = static_cast<std::uint32_t>(descriptor.BusType);
        // The cast relies on StorageBus numbering its values up to Nvme as the system's
        // STORAGE_BUS_TYPE does.
        return bus <= static_cast<std::uint32_t>(StorageBus::Nvme) ? static_cast<StorageBus>(bus)
                                                                   : StorageBus::Unknown;
    }

    std::optional<std::uint64_t> FreeBytes(char16_t letter) override {
        const auto upper = upperLetter(letter);
        if (!upper) {
            return std::nullopt;
        }
        // The volume's own free bytes, whoever asks: the first-boot choice of
        // the machine's drive must not follow one user's quota.
        ULARGE_INTEGER available{};
        ULARGE_INTEGER total{};
        ULARGE_INTEGER free{};
        // free receives the volume's total free bytes; available, the caller's share, is asked for
        // but not used.
        if (!GetDiskFreeSpaceExW(rootOf(*upper).c_str(), &available, &total, &free)) {
            return std::nullopt;
        }
        return free.QuadPart;
    }

    std::optional<std::filesystem::path> ResolvePath(std::u16string_view path) override {
        // Gives nullopt when the text is not a drive path or its drive does not exist now;
        // otherwise the path in its Windows form from WindowsText.
        const auto parsed = ParseDrivePath(path);
        if (!parsed) {
            return std::nullopt;
        }
        // Asked afresh, as the other members do: a drive mapped or removed a
        // moment ago counts as it is now.
        if (driveTypeOf(static_cast<wchar_t>(parsed->letter)) == DRIVE_NO_ROOT_DIR) {
            return std::nullopt;
        }
        const std::u16string text = WindowsText(*parsed);
        return std::filesystem::path(std::wstring(Windows::WideView(text)));
    }

    std::u16string CommonAppDataFolder() override {
        wchar_t folder[MAX_PATH] = {};
        // SHGetFolderPathW needs a buffer of MAX_PATH characters; the current folder is asked, not
        // the default one, and a failure throws IoFailure because the result is a plain string
        // with no empty case.
        const HRESULT result =
            SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder);
        if (FAILED(result)) {
            throw HostError(HostErrorKind::IoFailure, "the common application-data folder is not known");
        }
        return Windows::FromWide(folder);
    }
};

} // namespace

std::unique_ptr<DriveService> MakeWindowsDriveService() { return std::make_unique<WindowsDriveService>(); }

} // namespace Halden::Qm::System::Host
