#pragma once

#include <memory>

#include "host/ResourceModule.h"

namespace Halden::Qm::Standard::Frame {

// The process-wide resource module: null until the module entry has run, and
// null when the package beside the library could not be opened. Written only by
// the module entry (and, for the length of a test, by ScopedResourceModule).
const System::Host::ResourceModule* ResourceModuleHandle() noexcept;

// Installs another string table for the life of the object and puts the
// previous one back afterwards. For tests only.
class ScopedResourceModule {
public:
    explicit ScopedResourceModule(std::unique_ptr<System::Host::ResourceModule> module);
    ~ScopedResourceModule();
    ScopedResourceModule(const ScopedResourceModule&) = delete;
    ScopedResourceModule& operator=(const ScopedResourceModule&) = delete;

private:
    std::unique_ptr<System::Host::ResourceModule> m_previous;
};

// Module entry: open the package beside this library for the user's UI language / close it.
void AttachModule();
void DetachModule() noexcept;

} // namespace Halden::Qm::Standard::Frame
