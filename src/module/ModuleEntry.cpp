#include "frame/ResourceModuleHandle.h"

namespace Halden::Qm::Standard::Frame {

namespace {

// Load and unload of the library: constructed with the library's statics when a
// process loads it, destroyed with them when it unloads.
struct ModuleEntry {
    ModuleEntry() { AttachModule(); }
    ~ModuleEntry() { DetachModule(); }
    ModuleEntry(const ModuleEntry&) = delete;
    ModuleEntry& operator=(const ModuleEntry&) = delete;
};

const ModuleEntry g_moduleEntry;

} // namespace

} // namespace Halden::Qm::Standard::Frame
