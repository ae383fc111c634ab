#include <cstdint>

#include "Standard/VistaSupportRegistryKey.h"
#include "System/Exception.h"
#include "frame/SourceFiles.h"
#include "frame/Throw.h"
#include "utility/FolderKinds.h"
#include "utility/FolderPreparation.h"
#include "utility/StandardUtility.h"

namespace Halden::Qm::Standard {

namespace {

constexpr const char16_t* kTunerSettingsFinishedValue = u"TunerSettingsFinished";

// Once the tuner settings are finished, a missing recording folder is made
// only on its own drive.
bool areTunerSettingsFinished() {
    VistaSupportRegistryKey key(System::Win32::HKEY_LOCAL_MACHINE, System::String(kSystemKeyPath), false);
    std::uint32_t finished = 0;
    return key.GetValue(System::String(kTunerSettingsFinishedValue), finished) && finished != 0;
}

} // namespace

System::String StandardUtility::GetOrCreateRecordingFolder() {
    return getOrCreateRecordingFolders(kRecordingFolder);
}

System::String StandardUtility::GetOrCreateTemporaryRecordingFolder() {
    return getOrCreateRecordingFolders(kTemporaryRecordingFolder);
}

// The recording folder and the temporary recording folder are prepared
// together; the one asked for is returned.
System::String StandardUtility::getOrCreateRecordingFolders(FolderKind primary) {
    try {
        return getFolder(primary);
    } catch (const System::Exception&) {
        // Not usable yet: prepare both below.
    }
    const bool finished = areTunerSettingsFinished();
    const FolderKind partnerKind = primary == kRecordingFolder ? kTemporaryRecordingFolder : kRecordingFolder;

    // What the first preparation makes (the recording folder as the parent
    // of the temporary one) is the second's own too.
    MadeFolders made;
    FolderPath main(readFolderValue(primary));
    prepareConfiguredFolder(main, true, finished, &made);
    if (!writeFolderValue(primary, main.m_path)) {
        HALDEN_QM_THROW(Frame::kStandardUtilityFile, System::IO::IOException());
    }

    System::String partnerText;
    try {
        partnerText = readFolderValue(partnerKind);
    } catch (const System::Exception&) {
        // No value of its own: the temporary recording folder is "Temp" in the
        // recording folder, the recording folder the temporary one's parent.
        if (partnerKind == kTemporaryRecordingFolder) {
            partnerText = main.m_path + u"\\Temp";
        } else {
            const int slash = main.m_path.LastIndexOf(System::String(u"\\"), main.m_path.GetLength());
            partnerText = main.m_path.Substring(0, slash + 1);
        }
    }
    FolderPath partner(partnerText);
    prepareConfiguredFolder(partner, true, finished, &made);
    if (!writeFolderValue(partnerKind, partner.m_path)) {
        HALDEN_QM_THROW(Frame::kStandardUtilityFile, System::IO::IOException());
    }
    return main.m_path;
}

} // namespace Halden::Qm::Standard
