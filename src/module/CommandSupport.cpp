/*
 * Holds noexcept helpers for the suite's commands. Each one wraps host or utility calls and
 * catches every exception, turning it into nothing, a fallback value, or a false return with a
 * problem text. FailureText builds that text from the exception being handled, so it is called
 * only from inside catch blocks. A utility object from CreateStandardUtility is destroyed on every
 * path, including when a call through it throws. Output vectors are cleared at the start and again
 * on failure, so a false return never leaves partial results.
 */
#include "module/CommandSupport.h"

#include <exception>
#include <new>

#include "System/Exception.h"
#include "System/String.h"
#include "host/DriveNames.h"
#include "host/DriveService.h"
#include "host/Environment.h"
#include "host/RegistryWriterClient.h"
#include "host/SystemInfo.h"
#include "utility/ErrorInfoLogName.h"
#include "utility/FolderPreparation.h"
#include "utility/RecordErrorInfoImpl.h"
#include "utility/VersionFile.h"

namespace Halden::Qm::Standard::CommandSupport {

std::optional<std::string> MachineModelName() noexcept {
    try {
        std::optional<std::u16string> model;
        // Nothing is returned both when the query fails and when it succeeds without a model.
        if (!System::Host::QueryMachineModel(model) || !model) {
            return std::nullopt;
        }
        return System::String(std::move(*model)).ToUtf8();
    } catch (...) {
        return std::nullopt; // out of memory: the model stays unknown
    }
}

std::string VersionFilePath() noexcept {
    try {
        const std::u8string path = VersionFile().u8string();
        return std::string(path.begin(), path.end());
    } catch (...) {
        return "version.txt"; // the program's folder is unknown
    }
}

std::optional<std::string> MachineConfigProblem() noexcept {
    try {
        System::Host::Environment::Current().MachineConfiguration();
        return std::nullopt;
    } catch (...) {
        // Called inside the handler, so FailureText sees the configuration failure as the current
        // exception.
        return FailureText();
    }
}

std::optional<System::Win32::HRESULT> LastRegistryWriterResult() noexcept {
    return System::Host::LastRegistryWriterResult();
}

void ClearLastRegistryWriterResult() noexcept { System::Host::ClearLastRegistryWriterResult(); }

std::string FailureText() noexcept {
    // Outside a catch block there is no exception to describe, so the text is empty.
    if (!std::current_exception()) {
        return {};
    }
    // The fixed texts fit a string without allocating.
    try {
        try {
            // Rethrowing the current exception sorts it by type. System::Exception is tried first
            // so that its own message is used, and the outer catch covers other types and a
            // failure while building the text.
            throw;
        } catch (const System::Exception& failure) {
            return failure.GetMessageW().ToUtf8();
        } catch (const std::bad_alloc&) {
            return "out of memory";
        } catch (const std::exception& failure) {
            return failure.what();
        }
    } catch (...) {
        return "unknown failure";
    }
}

bool ListDrives(std::vector<DriveFacts>& drives, std::string& problem) noexcept {
    drives.clear();
    try {
        System::Host::DriveService& service = System::Host::Environment::Current().Drives();
        for (const char16_t letter : service.LogicalDrives()) {
            DriveFacts facts;
            facts.letter = static_cast<char>(letter);
            facts.type = System::Host::NameOfDriveType(service.GetDriveType(letter));
            if (const auto name = service.FileSystemName(letter)) {
                facts.fileSystem = System::String(*name).ToUtf8();
            }
            if (const auto bus = service.BusType(letter)) {
                facts.bus = System::Host::NameOfStorageBus(*bus);
            }
            facts.externalBus = isExternalBusDrive(letter);
            facts.internalFixed = isInternalFixedDrive(letter);
            facts.ntfs = isNtfsVolume(letter);
            facts.freeBytes = service.FreeBytes(letter);
            // The drive's root is built as "X:\" from its letter; hostDirectory stays empty when
            // the service resolves no path for it.
            if (const auto root = service.ResolvePath(std::u16string{letter, u':', u'\\'})) {
                facts.hostDirectory = root->string();
            }
            drives.push_back(std::move(facts));
        }
        return true;
    } catch (...) {
        // Drops the drives listed before the failure, so the caller gets either a full list or
        // none.
        drives.clear();
        problem = FailureText();
        return false;
    }
}

bool IsErrorInfoLogName(const std::string& name) noexcept {
    try {
        return Standard::IsErrorInfoLogName(System::String::FromUtf8(name).View());
    } catch (...) {
        return false;
    }
}

bool RecordErrorInfo(const std::string& message, std::uint32_t maxLines, const std::string& name,
                     std::string& problem) noexcept {
    try {
        IStandardUtility* utility = CreateStandardUtility();
        if (utility == nullptr) {
            problem = "no utility object";
            return false;
        }
        ErrorInfoRecordResult result;
        try {
            result = RecordErrorInfoExplained(*utility, System::String::FromUtf8(message), maxLines,
                                              System::String::FromUtf8(name));
        } catch (...) {
            // Destroys the utility before the exception goes on to the outer handler, which turns
            // it into the problem text.
            DestroyStandardUtility(utility);
            throw;
        }
        DestroyStandardUtility(utility);
        // Both the problem text and the written flag come from RecordErrorInfoExplained as it
        // returned them.
        problem = result.problem;
        return result.written;
    } catch (...) {
        problem = FailureText();
        return false;
    }
}

bool ReadErrorInfoLog(const std::string& name, std::vector<std::string>& lines,
                      std::string& problem) noexcept {
    lines.clear();
    try {
        IStandardUtility* utility = CreateStandardUtility();
        if (utility == nullptr) {
            problem = "no utility object";
            return false;
        }
        System::String folder;
        try {
            folder = utility->GetCommonAppDataFolder();
        } catch (const System::IO::FileNotFoundException& missing) {
            DestroyStandardUtility(utility);
            problem = "no log " + name + ": the suite's common application-data folder is missing (" +
                      missing.GetMessageW().ToUtf8() + ")";
            return false;
        } catch (...) {
            DestroyStandardUtility(utility);
            throw;
        }
        DestroyStandardUtility(utility);
        const System::String wide = System::String::FromUtf8(name);
        // Shown is only the log's name for messages; the file itself comes from ErrorInfoLogFile,
        // which is empty when the folder is on no drive.
        const std::string shown = (folder + u"\\" + wide + u".log").ToUtf8();
        const auto file = ErrorInfoLogFile(folder, wide);
        if (!file) {
            problem = shown + " is on no drive of the machine";
            return false;
        }
        if (!System::Host::Environment::Current().Status(*file, false).Exists()) {
            problem = "no log " + shown;
            return false;
        }
        for (const auto& line : Standard::ReadErrorInfoLog(*file)) {
            lines.push_back(System::String(line).ToUtf8());
        }
        return true;
    } catch (...) {
        problem = FailureText();
        // Lines read before a failure are dropped along with the rest.
        lines.clear();
        return false;
    }
}

} // namespace Halden::Qm::Standard::CommandSupport
