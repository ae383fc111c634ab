#include "host/RegistryHive.h"

#include <type_traits>

#include "host/Environment.h"

namespace Halden::Qm::System::Host {

RegistryValueKind KindOf(const RegistryData& data) noexcept {
    return std::visit(
        [](const auto& value) {
            using Value = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Value, std::u16string>) {
                return RegistryValueKind::String;
            } else if constexpr (std::is_same_v<Value, std::uint32_t>) {
                return RegistryValueKind::Number;
            } else if constexpr (std::is_same_v<Value, std::vector<std::u16string>>) {
                return RegistryValueKind::StringList;
            } else {
                return RegistryValueKind::Bytes;
            }
        },
        data);
}

std::filesystem::path RegistryHive::MachineHiveFile() { return Environment::Current().MachineHiveFile(); }

std::shared_ptr<RegistryHive> RegistryHive::OpenMachine(bool writable) {
    return Environment::Current().OpenHive(HiveName::Machine, writable);
}

std::shared_ptr<RegistryHive> RegistryHive::OpenUser() {
    return Environment::Current().OpenHive(HiveName::User, true);
}

std::shared_ptr<RegistryHive> RegistryHive::OpenFile(const std::filesystem::path& file, bool writable) {
    return Environment::Current().OpenHiveFile(file, writable);
}

} // namespace Halden::Qm::System::Host
