#pragma once

#include <cstdint>
#include <memory>

#include "System/Byte.h"
#include "System/Export.h"
#include "System/String.h"
#include "System/StringArray.h"
#include "System/Win32/Types.h"

namespace Halden::Qm::System::Host {
class IQmRsRegistryWriter;
} // namespace Halden::Qm::System::Host

namespace Halden::Qm::Standard {

// A registry key for machine-wide settings that stay writable without
// administrator rights. Reads go straight to the registry. Writes under
// HKEY_LOCAL_MACHINE and HKEY_CLASSES_ROOT go straight to the registry with an
// elevated token or on systems older than Vista; otherwise the registry writer
// service makes them. HKEY_CURRENT_USER keys are plain keys; any other root
// reads nothing, lists nothing and writes nothing.
//
// Rights and system version are settled at construction; the writer is
// connected by the first write that needs it, once. Without
// rights, the machine or classes-root key is opened on the first read (only
// when it exists) and serves every later operation. One object belongs to one
// thread at a time.
class HALDEN_QM_EXPORT VistaSupportRegistryKey {
public:
    VistaSupportRegistryKey(System::Win32::HKEY root, const System::String& path, bool writable);
    ~VistaSupportRegistryKey();
    VistaSupportRegistryKey(const VistaSupportRegistryKey&) = delete;
    VistaSupportRegistryKey& operator=(const VistaSupportRegistryKey&) = delete;

    // True when the value was read.
    bool GetValue(const System::String& name, System::String& value);
    bool GetValue(const System::String& name, std::uint32_t& value);
    bool GetValue(const System::String& name, System::StringArray& value);
    bool GetValue(const System::String& name, System::Byte& value);

    void SetValue(const System::String& name, const System::String& value);
    void SetValue(const System::String& name, std::uint32_t value);
    void SetValue(const System::String& name, const System::StringArray& value);
    void SetValue(const System::String& name, const System::Byte& value);

    // Directly, subKey is made below this key's path; through the writer, the
    // writer is given subKey as it is.
    void CreateSubKey(const System::String& subKey, bool writable);
    bool OpenSubKey(const System::String& subKey, bool writable);

    // A new list, or null when this key has no open base key to ask.
    std::unique_ptr<System::StringArray> GetSubKeyNames();
    std::unique_ptr<System::StringArray> GetValueNames();

private:
    struct State;

    VistaSupportRegistryKey();

    int getReadLocationType();
    int getWriteLocationType();
    bool isExistSubKey();
    std::shared_ptr<System::Host::IQmRsRegistryWriter> getQmRsRegistryWriterInstance();
    // The writer for a write that needs it, asked for on the first such write.
    bool writerForWrite();

    std::unique_ptr<State> m_state;
    System::Win32::HKEY m_root = nullptr;
    System::String m_path;
    std::shared_ptr<System::Host::IQmRsRegistryWriter> m_writer;
};

} // namespace Halden::Qm::Standard
