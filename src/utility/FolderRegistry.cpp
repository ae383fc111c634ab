#include <array>
#include <cstdint>
#include <limits>
#include <optional>

#include "Standard/VistaSupportRegistryKey.h"
#include "System/Exception.h"
#include "frame/SourceFiles.h"
#include "frame/Throw.h"
#include "host/DriveService.h"
#include "host/Environment.h"
#include "utility/FolderKinds.h"
#include "utility/StandardUtility.h"

namespace Halden::Qm::Standard {

namespace {

constexpr std::array<const char16_t*, 8> kFolderValueNames{
    u"RecordingFolder", u"ThumbnailFolder",      u"TemporaryFolder", u"SampleFolder",
    u"ContentsFolder",  u"SRTKRepositoryFolder", u"SRTKSISFolder",   u"TemporaryRecordingFolder"};

// The values the first boot moves to the chosen drive: every folder but the
// sample folder, which keeps the drive it was installed with.
constexpr std::array<const char16_t*, 7> kFirstBootValues{
    u"RecordingFolder",      u"ThumbnailFolder", u"TemporaryFolder",         u"ContentsFolder",
    u"SRTKRepositoryFolder", u"SRTKSISFolder",   u"TemporaryRecordingFolder"};

constexpr const char16_t* kFirstBootValue = u"FirstBoot";
// C: keeps this much for the system before it may win the first boot.
constexpr std::int64_t kSystemDriveReserve = 3LL * 1024 * 1024 * 1024;

// Free bytes of the drive as a signed number; nothing when the drive cannot
// be asked.
std::optional<std::int64_t> freeBytes(char16_t letter) {
    const auto free = System::Host::Environment::Current().Drives().FreeBytes(letter);
    if (!free) {
        return std::nullopt;
    }
    constexpr auto kMaximum = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(*free > kMaximum ? kMaximum : *free);
}

// C: when it has more room left after its reserve than D: has, else D:. A
// drive that cannot be asked counts 0 (C: then without its reserve taken off).
char16_t chooseFirstBootDrive() {
    const auto c = freeBytes(u'C');
    const std::int64_t onC = c ? *c - kSystemDriveReserve : 0;
    const std::int64_t onD = freeBytes(u'D').value_or(0);
    return onC > onD ? u'C' : u'D';
}

// Moves the seven folder values to the chosen drive and marks the first boot
// made. A missing value stops it before the mark, so the next read tries again.
void assignFirstBootDrive(VistaSupportRegistryKey& key) {
    const char16_t letter = chooseFirstBootDrive();
    for (const char16_t* name : kFirstBootValues) {
        System::String value;
        if (!key.GetValue(System::String(name), value)) {
            HALDEN_QM_THROW(Frame::kStandardUtilityFile,
                            System::IO::IOException(System::String(u"Valueが存在しません。"), 0, 0));
        }
        // An empty value names no drive: there is no letter to replace.
        if (value.GetLength() > 0) {
            value.SetChars(0, System::Char(letter));
        }
        key.SetValue(System::String(name), value);
    }
    key.SetValue(System::String(kFirstBootValue), std::uint32_t{1});
}

} // namespace

System::String folderValueName(int kind) {
    if (kind < 0 || kind >= static_cast<int>(kFolderValueNames.size())) {
        return System::String();
    }
    return System::String(kFolderValueNames[static_cast<std::size_t>(kind)]);
}

bool isRecordingFolderKind(int kind) { return kind == 0 || kind == 1 || kind == 2 || kind == 7; }

System::String StandardUtility::readFolderValue(FolderKind kind) {
    try {
        VistaSupportRegistryKey key(System::Win32::HKEY_LOCAL_MACHINE, System::String(kSystemKeyPath), true);
        std::uint32_t firstBoot = 0;
        if (!key.GetValue(System::String(kFirstBootValue), firstBoot)) {
            assignFirstBootDrive(key);
        }
        System::String value;
        if (!key.GetValue(folderValueName(kind), value)) {
            HALDEN_QM_THROW(Frame::kStandardUtilityFile,
                            System::IO::IOException(System::String(u"レジストリが存在しません。"), 0, 0));
        }
        return value;
    } catch (const System::Security::SecurityException&) {
    } catch (const System::ObjectDisposedException&) {
    } catch (const System::UnauthorizedAccessException&) {
    }
    HALDEN_QM_THROW(Frame::kStandardUtilityFile,
                    System::IO::IOException(System::String(u"レジストリにアクセスできません"), 0, 0));
}

bool StandardUtility::writeFolderValue(FolderKind kind, const System::String& path) {
    try {
        VistaSupportRegistryKey key(System::Win32::HKEY_LOCAL_MACHINE, System::String(kSystemKeyPath), true);
        key.SetValue(folderValueName(kind), path);
        return true;
    } catch (const System::ArgumentException&) {
    } catch (const System::ObjectDisposedException&) {
    } catch (const System::UnauthorizedAccessException&) {
    } catch (const System::Security::SecurityException&) {
    }
    return false;
}

} // namespace Halden::Qm::Standard
