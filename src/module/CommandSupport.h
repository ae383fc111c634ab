#pragma once

#include <optional>
#include <string>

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

// The message of the exception being handled, System or standard; for a catch
// block that reports whatever reached it.
HALDEN_QM_EXPORT std::string FailureText() noexcept;

} // namespace Halden::Qm::Standard::CommandSupport
