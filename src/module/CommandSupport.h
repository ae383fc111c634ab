#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "System/Export.h"
#include "System/Win32/Types.h"

// What the library's own commands (standard, standard-regwriter) ask of its
// insides beyond the public interfaces, so that they link the library instead
// of compiling parts of it again. Not installed; nothing here throws.
namespace Halden::Qm::Standard::CommandSupport {

// The machine model's name: the pin [machine] model, else the firmware's
// product name. Nothing when neither is known or machine.toml cannot be read.
HALDEN_QM_EXPORT std::optional<std::string> MachineModelName() noexcept;

// Why machine.toml cannot be read (naming the file and line), or nothing when
// it can. A missing file pins nothing and can be read.
HALDEN_QM_EXPORT std::optional<std::string> MachineConfigProblem() noexcept;

// The calling thread's last registry writer result (Host::LastRegistryWriterResult):
// nothing when the thread neither activated nor called the service's writer
// since the last clear. Cleared before a write, it tells what that write came to.
HALDEN_QM_EXPORT std::optional<System::Win32::HRESULT> LastRegistryWriterResult() noexcept;
HALDEN_QM_EXPORT void ClearLastRegistryWriterResult() noexcept;

// The file the library reads the suite's version from (beside the running
// program), in UTF-8; only its name when the program's folder is unknown.
HALDEN_QM_EXPORT std::string VersionFilePath() noexcept;

// The message of the exception being handled, System or standard; for a catch
// block that reports whatever reached it.
HALDEN_QM_EXPORT std::string FailureText() noexcept;

// One drive as the library's drive classes see it (standard drives).
struct DriveFacts {
    char letter = 0;                       // 'A' to 'Z'
    std::string type;                      // fixed, removable, remote, cdrom, ramdisk, absent, unknown
    std::optional<std::string> fileSystem; // nothing: the volume cannot be queried
    std::optional<std::string> bus;        // usb, 1394, sata, ..., other; nothing: the storage query fails
    bool externalBus = false;              // a USB or IEEE 1394 bus, or none that can be learned
    bool internalFixed = false;
    bool ntfs = false;
    std::optional<std::uint64_t> freeBytes;
    std::string hostDirectory;
};
// The machine's drives in enumeration order; false, with why in problem, when
// the host cannot list them.
HALDEN_QM_EXPORT bool ListDrives(std::vector<DriveFacts>& drives, std::string& problem) noexcept;

// Whether name names an error-info log of the data folder itself (not empty,
// not "." or "..", no '\\', '/', ':' or NUL); no other name is read or written.
HALDEN_QM_EXPORT bool IsErrorInfoLogName(const std::string& name) noexcept;
// One record in the error-info log named name (ErrorInfo: the trouble log) as
// the utility's RecordErrorInfo makes it, keeping at most maxLines lines (0:
// every line); false, with why in problem, when it was not written.
HALDEN_QM_EXPORT bool RecordErrorInfo(const std::string& message, std::uint32_t maxLines,
                                      const std::string& name, std::string& problem) noexcept;
// The lines of the error-info log named name, oldest first; false, with why in
// problem, when there is no such log or it cannot be read.
HALDEN_QM_EXPORT bool ReadErrorInfoLog(const std::string& name, std::vector<std::string>& lines,
                                       std::string& problem) noexcept;

} // namespace Halden::Qm::Standard::CommandSupport
