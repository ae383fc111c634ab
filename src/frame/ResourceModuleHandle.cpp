#include "frame/ResourceModuleHandle.h"

#include "host/Environment.h"

namespace Halden::Qm::Standard::Frame {

namespace {

// The resource module handle: the only module-wide state the frame keeps.
std::unique_ptr<System::Host::ResourceModule>& handle() noexcept {
    static std::unique_ptr<System::Host::ResourceModule> module;
    return module;
}

constexpr const char* kPackageName = "StandardRes";

} // namespace

const System::Host::ResourceModule* ResourceModuleHandle() noexcept { return handle().get(); }

ScopedResourceModule::ScopedResourceModule(std::unique_ptr<System::Host::ResourceModule> module)
    : m_previous(std::move(handle())) {
    handle() = std::move(module);
}

ScopedResourceModule::~ScopedResourceModule() { handle() = std::move(m_previous); }

void AttachModule() {
    // The package lies beside the library; when the library cannot find its own
    // file, the bare name leaves the search to ICU's data path.
    auto& environment = System::Host::Environment::Current();
    const auto self = environment.OwnModuleFile();
    const std::filesystem::path package =
        self.empty() ? std::filesystem::path(kPackageName) : self.parent_path() / kPackageName;
    try {
        handle() = environment.OpenStringTable(package, environment.UserUiLocale());
    } catch (...) {
        handle().reset(); // a missing or broken package is not an error for the load
    }
}

void DetachModule() noexcept { handle().reset(); }

} // namespace Halden::Qm::Standard::Frame
