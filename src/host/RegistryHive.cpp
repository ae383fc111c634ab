#include "host/RegistryHive.h"

#include <type_traits>

#include "host/HiveFiles.h"
#include "host/SqliteHive.h"

namespace Halden::Qm::System::Host {

namespace {

constexpr auto kMachineHiveMode = std::filesystem::perms(0644);
constexpr auto kUserHiveMode = std::filesystem::perms(0600);

} // namespace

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

std::filesystem::path RegistryHive::MachineHiveFile() { return RegistryDirectory() / "machine.db"; }

std::unique_ptr<RegistryHive> RegistryHive::OpenMachine(bool writable) {
    const std::filesystem::path file = MachineHiveFile();
    if (writable) {
        // Whoever makes the machine hive owns it; it stays readable for all.
        PrepareRegistryDirectory();
        CreateFileIfMissing(file, kMachineHiveMode);
    }
    return std::make_unique<SqliteHive>(file, writable);
}

std::unique_ptr<RegistryHive> RegistryHive::OpenUser() {
    const std::filesystem::path file = PrepareUserHiveFile();
    CreateFileIfMissing(file, kUserHiveMode);
    return std::make_unique<SqliteHive>(file, true);
}

std::unique_ptr<RegistryHive> RegistryHive::OpenFile(const std::filesystem::path& file, bool writable) {
    if (writable) {
        CreateFileIfMissing(file, kMachineHiveMode);
    }
    return std::make_unique<SqliteHive>(file, writable);
}

} // namespace Halden::Qm::System::Host
