#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/TestPrefix.h"

namespace Halden::Qm::Testing {

// A drive a test wants, with the facts the drive service should answer.
struct TestDrive {
    char letter;            // lower case
    const char* type;       // fixed, removable, remote, cdrom, ramdisk, absent
    const char* bus;        // usb, 1394, sata, nvme, virtual, ..., unknown (the storage query fails)
    const char* fileSystem; // the name the volume reports
    std::optional<std::int64_t> freeBytes = std::nullopt;
};

// The drives of one test, set up as the platform's drive service sees drives
// (support/linux: machine.toml pins, each drive a folder of the prefix;
// support/windows: drive letters mapped under Wine), and gone with the test.
class TestDrives {
public:
    explicit TestDrives(const TestPrefix& prefix);
    ~TestDrives();
    TestDrives(const TestDrives&) = delete;
    TestDrives& operator=(const TestDrives&) = delete;

    // Replaces the test's drives with these. Empty when done; otherwise why
    // this host cannot answer these facts, and the test skips with it
    // (TEST_DRIVES below).
    [[nodiscard]] std::string Set(const std::vector<TestDrive>& drives);
    // Where the files of a drive set up by Set are, as the test sees them.
    // Every drive but the system's own C: on Windows is <prefix>/disks/<letter>.
    std::filesystem::path Root(char letter) const;
    // Empty when a grant of full control to the Users group shows in the
    // access list of a folder the test made; otherwise why not, and a test
    // whose folders must be usable skips with it (TEST_GRANTS_SEEN below).
    [[nodiscard]] std::string GrantsSeen() const;
    // Keeps the grants made during the test and shows them in access lists
    // where the host keeps none (Wine); nothing where it does (Linux). The
    // tests of the host's own grants never ask.
    void KeepGrants();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace Halden::Qm::Testing

// Sets up drives in a test body, or skips the test, saying why, where the host
// cannot answer those facts.
#define TEST_DRIVES(drives, ...)                                                                             \
    do {                                                                                                     \
        if (const std::string whyNot = (drives).Set(__VA_ARGS__); !whyNot.empty()) {                         \
            GTEST_SKIP() << whyNot;                                                                          \
        }                                                                                                    \
    } while (false)

// Skips the test, saying why, where a granted folder does not show the grant.
#define TEST_GRANTS_SEEN(drives)                                                                             \
    do {                                                                                                     \
        if (const std::string whyNot = (drives).GrantsSeen(); !whyNot.empty()) {                             \
            GTEST_SKIP() << whyNot;                                                                          \
        }                                                                                                    \
    } while (false)
