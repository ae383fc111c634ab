#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "Standard/VistaSupportRegistryKey.h"
#include "System/Exception.h"
#include "System/IO/DirectoryInfo.h"
#include "frame/SourceFiles.h"
#include "frame/Throw.h"
#include "host/DriveService.h"
#include "host/Environment.h"
#include "host/HostError.h"
#include "utility/StandardUtility.h"
#include "utility/VersionFile.h"
#include "utility/VersionText.h"

namespace Halden::Qm::Standard {

namespace {

using Frame::kStandardUtilityFile;

const System::String kUninstallKey(u"Software\\Halden Corporation\\Lumen Entertainment\\1.0\\UninstallFiles");
const System::String kChannelDataKey(u"SOFTWARE\\InterVideo\\InstantON");
const System::String kChannelDataValue(u"ChannelDataPath");
constexpr std::uint32_t kFileAttributeHidden = 0x2;
constexpr std::uint32_t kFileAttributeDirectory = 0x10;

System::String guidText(const std::array<std::uint8_t, 16>& guid) {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    std::u16string text;
    text.reserve(36);
    for (std::size_t i = 0; i < guid.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text.push_back(u'-');
        }
        text.push_back(kDigits[guid[i] >> 4]);
        text.push_back(kDigits[guid[i] & 0xF]);
    }
    return System::String(std::move(text));
}

// "X:" followed by nothing but separators: a drive's root.
bool namesDriveRoot(std::u16string_view text) {
    return text.size() >= 2 && text[1] == u':' &&
           ((text[0] >= u'A' && text[0] <= u'Z') || (text[0] >= u'a' && text[0] <= u'z')) &&
           text.find_first_not_of(u"\\/", 2) == std::u16string_view::npos;
}

// The "ChannelDataPath" value of InstantON, or the empty text.
System::String getChannelDataPath() {
    try {
        VistaSupportRegistryKey key(System::Win32::HKEY_LOCAL_MACHINE, kChannelDataKey, false);
        System::String path;
        if (key.GetValue(kChannelDataValue, path)) {
            return path;
        }
    } catch (const System::Exception&) {
        // No entry to read.
    }
    return System::String();
}

} // namespace

System::String StandardUtility::CreateGuidString() {
    std::array<std::uint8_t, 16> guid{};
    try {
        guid = System::Host::Environment::Current().NewGuid();
    } catch (const std::exception&) {
        HALDEN_QM_THROW(kStandardUtilityFile, System::SystemException());
    }
    return guidText(guid);
}

void StandardUtility::RegisterUninstallFile(const System::String& path) {
    try {
        VistaSupportRegistryKey key(System::Win32::HKEY_LOCAL_MACHINE, kUninstallKey, true);
        const System::String name = CreateGuidString();
        key.SetValue(name, path);
    } catch (const System::SystemException&) {
        // Argument, disposed-object, access, security and I/O failures alike.
        HALDEN_QM_THROW(kStandardUtilityFile, System::IO::IOException());
    }
}

void StandardUtility::GetVersionString(System::String& version) {
    System::Host::Environment& host = System::Host::Environment::Current();
    std::optional<std::string> start;
    try {
        start = host.ReadFileStart(VersionFile(), kVersionBytesRead, true);
    } catch (const std::exception&) {
        // A folder, a device or an unreadable file cannot be opened as the version file.
    }
    if (!start) {
        HALDEN_QM_THROW(kStandardUtilityFile, System::IO::FileNotFoundException(
                                                  System::String(u"version.txtが見つかりません"), 0, 0));
    }
    const auto line = FirstVersionLine(*start);
    if (!line) {
        HALDEN_QM_THROW(kStandardUtilityFile,
                        System::Exception(System::String(u"version.txtの内容が不正"), 0, 0));
    }
    version = System::String(*line);
}

void StandardUtility::GetChannelDataFileNames(int count, System::StringArray& names) {
    names.Clear();
    try {
        const System::String path = getChannelDataPath();
        const int slash = path.LastIndexOf(u"\\", path.GetLength());
        const System::String folder = path.Substring(0, slash + 1);
        const System::String file = path.Substring(slash + 1);
        const int dot = file.LastIndexOf(u".", file.GetLength());
        const System::String base = file.Substring(0, dot);
        const System::String extension = file.Substring(dot);
        for (int number = 0; number < count; ++number) {
            names.AddString(folder + base + System::String::FromUtf8(std::to_string(number)) + extension);
        }
    } catch (...) {
        // Silent: the names made so far stay.
    }
}

System::String StandardUtility::GetChannelDataFolder() {
    const System::String path = getChannelDataPath();
    if (path == System::String::Empty) {
        return System::String();
    }
    System::String folder = path.Substring(0, path.LastIndexOf(u"\\", path.GetLength()));
    // A file in a drive's root ("D:\chlist.dat") has the root for its folder:
    // "D:" alone would name the drive's current folder, which is no place.
    const bool driveRoot = namesDriveRoot(folder.View());
    if (folder.GetLength() == 2 && driveRoot) {
        folder += System::String(u"\\");
    }
    System::IO::DirectoryInfo directory(folder);
    if (!directory.IsExists()) {
        directory.Create();
    }
    if (driveRoot) {
        // A drive's root is no folder of the channel data; Windows reports
        // every root hidden already, so marking it would change nothing there.
        return folder;
    }
    // The hidden attribute is added to what the folder has; a file system that
    // keeps no DOS attributes leaves it unmarked, as an unchecked
    // SetFileAttributes would.
    try {
        System::Host::Environment& host = System::Host::Environment::Current();
        if (const auto resolved = host.Drives().ResolvePath(folder.View())) {
            const std::uint32_t present = host.DosAttributes(*resolved).value_or(kFileAttributeDirectory);
            host.SetDosAttributes(*resolved, present | kFileAttributeHidden);
        }
    } catch (const std::exception&) {
        // Not marked.
    }
    return folder;
}

std::filesystem::path VersionFile() {
    return System::Host::Environment::Current().ProgramFile().parent_path() / "version.txt";
}

} // namespace Halden::Qm::Standard
