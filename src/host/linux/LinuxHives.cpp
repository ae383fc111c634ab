// The hive services of the host's own environment.

#include "host/RegistryHive.h"
#include "host/linux/HiveFiles.h"
#include "host/linux/HiveSnapshot.h"
#include "host/linux/LinuxEnvironment.h"

namespace Halden::Qm::System::Host {

std::filesystem::path LinuxEnvironment::MachineHiveFile() { return RegistryDirectory() / "machine.db"; }

std::shared_ptr<RegistryHive> LinuxEnvironment::OpenHive(HiveName hive, bool writable) {
    if (hive == HiveName::User) {
        const std::filesystem::path file = UserHiveFile();
        if (!writable) {
            // A reader makes nothing: a hive not made yet reads as empty. The
            // check is kept by the hive (for a file that appears later).
            return m_hives.Open(file, false, [file] { CheckUserHiveDirectory(file); });
        }
        // The user's own hive. Directories and file are made and checked only
        // when the hive is (re)opened, not on every call.
        return m_hives.Open(file, true, [&] {
            PrepareUserHiveDirectory(file);
            CreateFileIfMissing(file, kUserHiveSharing);
        });
    }
    // Every user reads the machine hive, other users from the copy its owner
    // publishes: none of them can lock the file its writers need.
    const std::filesystem::path file = Current().MachineHiveFile();
    if (!writable) {
        return m_hives.Open(file, false, {}, true);
    }
    // Whoever makes the machine hive owns it and keeps it to itself; a hive
    // made before copies were published is closed to others on first use.
    return m_hives.Open(
        file, true,
        [&] {
            PrepareRegistryDirectory(file.parent_path());
            CreateFileIfMissing(file, kMachineHiveSharing);
            CloseHiveToOthers(file);
        },
        true);
}

std::shared_ptr<RegistryHive> LinuxEnvironment::OpenHiveFile(const std::filesystem::path& file,
                                                             bool writable) {
    if (!writable) {
        return m_hives.Open(file, false);
    }
    // A hive file of the caller's choosing keeps the mode hives had before
    // copies for other users were published.
    return m_hives.Open(file, true, [&] { CreateFileIfMissing(file, FileSharing::ReadableByAll); });
}

std::optional<StorageFailure>
LinuxEnvironment::RunStorageOperation(StorageOperation, const std::filesystem::path&,
                                      const std::function<std::optional<StorageFailure>()>& perform) {
    return perform();
}

} // namespace Halden::Qm::System::Host
