#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "System/Win32/Types.h"
#include "host/ComTypes.h"

namespace Halden::Qm::System::Host {

// The registry writer: an out-of-process service that performs machine-hive
// writes for processes without the right to make them. Every call returns an
// HRESULT (S_OK, or a failure such as E_ACCESSDENIED when the service refused).
class IQmRsRegistryWriter {
public:
    virtual ~IQmRsRegistryWriter() = default;
    virtual Win32::HRESULT CreateLocalMachineKey(std::u16string_view keyPath) = 0;
    virtual Win32::HRESULT SetLocalMachineValue(std::u16string_view keyPath, std::u16string_view valueName,
                                                const Variant& value) = 0;
    virtual Win32::HRESULT CreateClassesRootKey(std::u16string_view keyPath) = 0;
    virtual Win32::HRESULT SetClassesRootValue(std::u16string_view keyPath, std::u16string_view valueName,
                                               const Variant& value) = 0;
};

// Activation of the writer (class {CFFF4831-546C-4FC1-BF11-EBF95970EE0F}, local
// server): a connection to the service's socket in the prefix. Null when no
// service listens there.
std::shared_ptr<IQmRsRegistryWriter> CreateRegistryWriter();

// Makes CreateRegistryWriter use another factory for the life of the object
// (tests: a recording writer, or none at all).
class ScopedRegistryWriterFactory {
public:
    using Factory = std::function<std::shared_ptr<IQmRsRegistryWriter>()>;
    explicit ScopedRegistryWriterFactory(Factory factory);
    ~ScopedRegistryWriterFactory();
    ScopedRegistryWriterFactory(const ScopedRegistryWriterFactory&) = delete;
    ScopedRegistryWriterFactory& operator=(const ScopedRegistryWriterFactory&) = delete;

private:
    Factory m_previous;
};

} // namespace Halden::Qm::System::Host
