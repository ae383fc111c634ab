/*
 * Maps the suite folder getters to getFolder and getOrCreateFolder by FolderKind. getFolder
 * returns the registry text unchanged, but only when isUsableFolder accepts it. getOrCreateFolder
 * falls back to preparing the folder from that same text and storing the path the preparation
 * settled on.
 */
#include "System/Exception.h"
#include "frame/SourceFiles.h"
#include "frame/Throw.h"
#include "utility/FolderKinds.h"
#include "utility/FolderPreparation.h"
#include "utility/StandardUtility.h"

namespace Halden::Qm::Standard {

System::String StandardUtility::getFolder(FolderKind kind) {
    System::String value = readFolderValue(kind);
    const FolderPath folder(value);
    if (!isUsableFolder(folder, isRecordingFolderKind(kind))) {
        HALDEN_QM_THROW(Frame::kStandardUtilityFile,
                        System::IO::FileNotFoundException(System::String(u"フォルダが存在しません"), 0, 0));
    }
    return value; // as stored, blanks and all
}

System::String StandardUtility::getOrCreateFolder(FolderKind kind) {
    try {
        // The inner try only turns "not usable" into preparation. The outer catch-all turns every
        // later failure into one IOException with the create-failed message, including an
        // unreadable value, a failed preparation or a failed write.
        try {
            return getFolder(kind);
        } catch (const System::Exception&) {
            // Not usable yet: prepare it below.
        }
        FolderPath folder(readFolderValue(kind));
        prepareFolder(folder, isRecordingFolderKind(kind));
        if (!writeFolderValue(kind, folder.m_path)) {
            throw System::IO::IOException();
        }
        // The value stored and returned is folder.m_path as FolderPath and prepareFolder left it,
        // which need not match the raw text getFolder would return.
        return folder.m_path;
    } catch (...) {
        HALDEN_QM_THROW(Frame::kStandardUtilityFile,
                        System::IO::IOException(System::String(u"フォルダの作成に失敗しました"), 0, 0));
    }
}

// The creating variants for the recording and temporary recording folders are not here, because
// they go through getOrCreateRecordingFolders.
System::String StandardUtility::GetRecordingFolder() { return getFolder(kRecordingFolder); }
System::String StandardUtility::GetThumbnailFolder() { return getFolder(kThumbnailFolder); }
System::String StandardUtility::GetOrCreateThumbnailFolder() { return getOrCreateFolder(kThumbnailFolder); }
System::String StandardUtility::GetTemporaryFolder() { return getFolder(kTemporaryFolder); }
System::String StandardUtility::GetOrCreateTemporaryFolder() { return getOrCreateFolder(kTemporaryFolder); }
System::String StandardUtility::GetSampleFolder() { return getFolder(kSampleFolder); }
System::String StandardUtility::GetOrCreateSampleFolder() { return getOrCreateFolder(kSampleFolder); }
System::String StandardUtility::GetContentsFolder() { return getFolder(kContentsFolder); }
System::String StandardUtility::GetOrCreateContentsFolder() { return getOrCreateFolder(kContentsFolder); }
System::String StandardUtility::GetTemporaryRecordingFolder() { return getFolder(kTemporaryRecordingFolder); }

} // namespace Halden::Qm::Standard
