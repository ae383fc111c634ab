#pragma once

// Drive facts a test sets where Wine cannot be made to answer them: a letter
// mapped while Wine runs is always a fixed NTFS disk with no device behind
// it (so no bus), its free space is the host's, C: is the Wine prefix's own
// drive, and a drive of the session cannot be made absent. The system's own
// drive service answers everything else, and maps and resolves the letters:
// a pinned letter stays the folder the test linked it to. Like the pins of
// machine.toml on Linux, a pin describes a drive that is there: once the
// system finds no drive at the letter, neither does this.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/DriveService.h"

namespace Halden::Qm::Testing {

struct DrivePin {
    System::Host::DriveType type = System::Host::DriveType::Fixed;
    std::optional<System::Host::StorageBus> bus; // nothing: the storage query fails
    std::u16string fileSystem;
    std::optional<std::uint64_t> freeBytes; // nothing: the system's answer
};

class PinnedDriveService final : public System::Host::DriveService {
public:
    explicit PinnedDriveService(System::Host::DriveService& system) : m_system(system) {}

    void Pin(char16_t letter, const DrivePin& pin) {
        const std::lock_guard lock(m_mutex);
        m_pins[upper(letter)] = pin;
    }
    void Clear() {
        const std::lock_guard lock(m_mutex);
        m_pins.clear();
    }

    // The system's letters, less those pinned absent, with every pinned letter
    // the system finds there: Wine's GetLogicalDrives leaves out letters
    // mapped while its session runs, though their roots answer.
    std::vector<char16_t> LogicalDrives() override {
        std::vector<char16_t> letters = m_system.LogicalDrives();
        for (const char16_t letter : pinnedLetters()) {
            if (std::find(letters.begin(), letters.end(), letter) == letters.end() &&
                m_system.GetDriveType(letter) != System::Host::DriveType::NoRootDirectory) {
                letters.push_back(letter);
            }
        }
        letters.erase(std::remove_if(letters.begin(), letters.end(),
                                     [this](char16_t letter) { return hidden(letter); }),
                      letters.end());
        std::sort(letters.begin(), letters.end());
        return letters;
    }
    System::Host::DriveType GetDriveType(char16_t letter) override {
        const auto type = m_system.GetDriveType(letter);
        const auto pin = pinOf(letter);
        return pin && type != System::Host::DriveType::NoRootDirectory ? pin->type : type;
    }
    std::optional<std::u16string> FileSystemName(char16_t letter) override {
        if (const auto pin = present(letter)) {
            return pin->fileSystem;
        }
        return hidden(letter) ? std::nullopt : m_system.FileSystemName(letter);
    }
    std::optional<System::Host::StorageBus> BusType(char16_t letter) override {
        if (const auto pin = present(letter)) {
            return pin->bus;
        }
        return hidden(letter) ? std::nullopt : m_system.BusType(letter);
    }
    std::optional<std::uint64_t> FreeBytes(char16_t letter) override {
        if (const auto pin = present(letter); pin && pin->freeBytes) {
            return pin->freeBytes;
        }
        return hidden(letter) ? std::nullopt : m_system.FreeBytes(letter);
    }
    std::optional<std::filesystem::path> ResolvePath(std::u16string_view path) override {
        if (path.size() >= 2 && path[1] == u':' && hidden(path[0])) {
            return std::nullopt;
        }
        return m_system.ResolvePath(path);
    }
    std::u16string CommonAppDataFolder() override { return m_system.CommonAppDataFolder(); }

private:
    static char16_t upper(char16_t letter) {
        return letter >= u'a' && letter <= u'z' ? static_cast<char16_t>(letter - u'a' + u'A') : letter;
    }
    std::optional<DrivePin> pinOf(char16_t letter) {
        const std::lock_guard lock(m_mutex);
        const auto found = m_pins.find(upper(letter));
        return found == m_pins.end() ? std::nullopt : std::optional<DrivePin>(found->second);
    }
    // The pin of a letter pinned as a drive that the system finds there.
    std::optional<DrivePin> present(char16_t letter) {
        const auto pin = pinOf(letter);
        if (!pin || pin->type == System::Host::DriveType::NoRootDirectory ||
            m_system.GetDriveType(letter) == System::Host::DriveType::NoRootDirectory) {
            return std::nullopt;
        }
        return pin;
    }
    std::vector<char16_t> pinnedLetters() {
        const std::lock_guard lock(m_mutex);
        std::vector<char16_t> letters;
        for (const auto& [letter, pin] : m_pins) {
            letters.push_back(letter);
        }
        return letters;
    }
    // Whether the test made the letter absent.
    bool hidden(char16_t letter) {
        const auto pin = pinOf(letter);
        return pin && pin->type == System::Host::DriveType::NoRootDirectory;
    }

    System::Host::DriveService& m_system;
    std::mutex m_mutex;
    std::map<char16_t, DrivePin> m_pins;
};

} // namespace Halden::Qm::Testing
