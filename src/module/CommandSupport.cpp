#include "module/CommandSupport.h"

#include <exception>
#include <new>

#include "System/Exception.h"
#include "System/String.h"
#include "host/Environment.h"
#include "host/RegistryWriterClient.h"
#include "host/SystemInfo.h"

namespace Halden::Qm::Standard::CommandSupport {

std::optional<std::string> MachineModelName() noexcept {
    try {
        std::optional<std::u16string> model;
        if (!System::Host::QueryMachineModel(model) || !model) {
            return std::nullopt;
        }
        return System::String(std::move(*model)).ToUtf8();
    } catch (...) {
        return std::nullopt; // out of memory: the model stays unknown
    }
}

std::optional<std::string> MachineConfigProblem() noexcept {
    try {
        System::Host::Environment::Current().MachineConfiguration();
        return std::nullopt;
    } catch (...) {
        return FailureText();
    }
}

std::optional<System::Win32::HRESULT> LastRegistryWriterResult() noexcept {
    return System::Host::LastRegistryWriterResult();
}

void ClearLastRegistryWriterResult() noexcept { System::Host::ClearLastRegistryWriterResult(); }

std::string FailureText() noexcept {
    if (!std::current_exception()) {
        return {};
    }
    // The fixed texts fit a string without allocating.
    try {
        try {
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

} // namespace Halden::Qm::Standard::CommandSupport
