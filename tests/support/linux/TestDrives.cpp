#include "support/TestDrives.h"

namespace Halden::Qm::Testing {

namespace fs = std::filesystem;

struct TestDrives::State {
    const TestPrefix& prefix;
};

TestDrives::TestDrives(const TestPrefix& prefix) : m_state(std::make_unique<State>(State{prefix})) {}

TestDrives::~TestDrives() = default;

// Every fact is pinned in machine.toml, so any drive can be had; each gets a
// folder of the prefix, so that the tests pass where the temporary folder is
// on tmpfs as well.
std::string TestDrives::Set(const std::vector<TestDrive>& drives) {
    std::string text;
    for (const auto& drive : drives) {
        fs::create_directories(Root(drive.letter));
        text += std::string("[drives.") + drive.letter + "]\npath = \"" + Root(drive.letter).string() +
                "\"\ntype = \"" + drive.type + "\"\nbus = \"" + drive.bus + "\"\nfilesystem = \"" +
                drive.fileSystem + "\"\n";
        if (drive.freeBytes) {
            text += "free_bytes = " + std::to_string(*drive.freeBytes) + "\n";
        }
    }
    m_state->prefix.WriteFile("machine.toml", text);
    return {};
}

// The Linux host keeps the grant in the folder's POSIX access list.
std::string TestDrives::GrantsSeen() const { return {}; }

void TestDrives::KeepGrants() {}

fs::path TestDrives::Root(char letter) const {
    return m_state->prefix.Path() / "disks" / std::string(1, letter);
}

} // namespace Halden::Qm::Testing
