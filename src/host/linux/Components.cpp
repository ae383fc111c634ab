/*
 * Creates component objects on Linux in four steps: it reads a class's registered in-process
 * module from the machine hive, loads that module only when the file passes ownership and
 * permission checks, calls the module's standard create-instance export, and hands back the
 * result. ComponentObject owns both the module handle and the created object; reset releases the
 * object before closing the module, and a move hands both over and empties the source. The free
 * CreateComponent empties the output and forwards to the current Environment. The Linux version
 * maps each failure to an HRESULT: class not registered, access denied or error in module.
 */
#include "host/Components.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <variant>

#include "System/String.h"
#include "host/RegistryHive.h"
#include "host/linux/FileDescriptor.h"
#include "host/linux/LinuxEnvironment.h"
#include "host/linux/NameService.h"

namespace Halden::Qm::System::Host {

namespace {

// REGDB_E_CLASSNOTREG, E_ACCESSDENIED, CO_E_ERRORINDLL
constexpr Win32::HRESULT kClassNotRegistered = static_cast<Win32::HRESULT>(0x80040154U);
// Returned when the registered module fails the checks of loadTrustedModule or dlopen cannot load
// it.
constexpr Win32::HRESULT kAccessDenied = static_cast<Win32::HRESULT>(0x80070005U);
// Returned for a module without the export, a create call that succeeds without an object, or any
// exception.
constexpr Win32::HRESULT kErrorInModule = static_cast<Win32::HRESULT>(0x800401F9U);

// The default value of the class's InprocServer32 key (HKEY_CLASSES_ROOT is the
// machine hive's Software\Classes), or nothing.
std::optional<std::u16string> registeredModule(std::u16string_view clsid) {
    // Any std::exception while reading the hive counts as an unregistered class.
    try {
        const auto hive = Environment::Current().OpenHive(HiveName::Machine, false);
        const auto value =
            hive->GetValue(u"Software\\Classes\\CLSID\\" + std::u16string(clsid) + u"\\InprocServer32", u"");
        // Only a string value counts; a value of another type, or an empty path, means no module.
        const auto* path = value ? std::get_if<std::u16string>(&*value) : nullptr;
        if (path == nullptr || path->empty()) {
            return std::nullopt;
        }
        return *path;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Nothing when the hive does not exist or its status cannot be read; otherwise the hive's account
// id is mapped to a uid.
std::optional<uid_t> machineHiveOwner() {
    try {
        Environment& environment = Environment::Current();
        const FileStatus hive = environment.Status(environment.MachineHiveFile(), true);
        if (!hive.Exists()) {
            return std::nullopt;
        }
        return UidOfAccountId(hive.owner);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Loads the module only when it passes the checks of CreateComponent, through
// the descriptor that was checked, so the file cannot be swapped in between.
void* loadTrustedModule(const std::string& path) {
    // Relative paths are refused, so the loader's search path cannot choose which file gets
    // loaded.
    if (path.empty() || path.front() != '/') {
        return nullptr;
    }
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status {};
    // Only a regular file that neither the group nor others can write passes.
    if (file.Get() < 0 || ::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return nullptr;
    }
    const auto hiveOwner = machineHiveOwner();
    // The file must belong to root or to the owner of the machine hive; with no hive, only root's
    // files load.
    if (status.st_uid != 0 && (!hiveOwner || status.st_uid != *hiveOwner)) {
        return nullptr;
    }
    // Loading through /proc/self/fd/N opens the very file that was checked, even if the path now
    // names another one.
    const std::string checked = "/proc/self/fd/" + std::to_string(file.Get());
    return ::dlopen(checked.c_str(), RTLD_NOW | RTLD_LOCAL);
}

} // namespace

// Releases the object first, then closes the module.
ComponentObject::~ComponentObject() { reset(); }

ComponentObject::ComponentObject(ComponentObject&& other) noexcept
    : m_module(other.m_module), m_object(other.m_object) {
    other.m_module = nullptr;
    other.m_object = nullptr;
}

ComponentObject& ComponentObject::operator=(ComponentObject&& other) noexcept {
    if (this != &other) {
        reset();
        m_module = other.m_module;
        m_object = other.m_object;
        other.m_module = nullptr;
        other.m_object = nullptr;
    }
    return *this;
}

// Gives up the module handle without closing it and leaves the object in place, so the handle can
// move into a new ComponentObject.
void* ComponentObject::Release() noexcept {
    void* module = m_module;
    m_module = nullptr;
    return module;
}

void ComponentObject::reset() noexcept {
    if (m_object != nullptr) {
        // The object is released through its own table before the module that holds that code is
        // closed.
        m_object->table->Release(m_object);
        m_object = nullptr;
    }
    if (m_module != nullptr) {
        ::dlclose(m_module);
        m_module = nullptr;
    }
}

Win32::HRESULT CreateComponent(std::u16string_view clsid, std::u16string_view iid,
                               ComponentObject& object) noexcept {
    // The output is emptied first, so a failure never leaves an earlier object in it.
    object = ComponentObject();
    try {
        return Environment::Current().CreateComponent(clsid, iid, object);
    } catch (...) {
        return kErrorInModule;
    }
}

Win32::HRESULT LinuxEnvironment::CreateComponent(std::u16string_view clsid, std::u16string_view iid,
                                                 ComponentObject& object) {
    object = ComponentObject();
    try {
        const auto modulePath = registeredModule(clsid);
        if (!modulePath) {
            return kClassNotRegistered;
        }
        void* module = loadTrustedModule(String(*modulePath).ToUtf8());
        if (module == nullptr) {
            return kAccessDenied;
        }
        // From here on this owns the module, so each early return below closes it.
        ComponentObject loaded(module, nullptr);
        void* symbol = ::dlsym(module, STANDARD_CREATE_INSTANCE_SYMBOL);
        if (symbol == nullptr) {
            return kErrorInModule;
        }
        StandardCreateInstanceFunction create = nullptr;
        static_assert(sizeof(create) == sizeof(symbol));
        // The symbol's address is copied into the function pointer bit for bit, with the sizes
        // checked at compile time.
        std::memcpy(&create, &symbol, sizeof(create));
        void* made = nullptr;
        const Win32::HRESULT result =
            create(String(clsid).ToUtf8().c_str(), String(iid).ToUtf8().c_str(), &made);
        if (result < 0 || made == nullptr) {
            // A failing HRESULT is passed on, and success without an object becomes
            // kErrorInModule.
            return result < 0 ? result : kErrorInModule;
        }
        // loaded gives up its module handle to the result, so its destructor closes nothing.
        object = ComponentObject(loaded.Release(), static_cast<StandardUnknown*>(made));
        return Win32::S_OK;
    } catch (...) {
        return kErrorInModule;
    }
}

} // namespace Halden::Qm::System::Host
