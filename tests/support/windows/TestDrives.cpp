#include <windows.h>

// DriveService::GetDriveType is named like the windows.h macro.
#undef GetDriveType

#include "support/TestDrives.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <utility>

#include "TestEnvironment.h"
#include "host/DriveNames.h"
#include "host/DriveService.h"
#include "host/Environment.h"
#include "host/SecurityService.h"
#include "windows/WineHostLinks.h"

namespace Halden::Qm::Testing {

namespace fs = std::filesystem;
namespace Host = System::Host;

namespace {

UINT TypeByRoot(char letter) {
    const wchar_t root[] = {static_cast<wchar_t>(towupper(letter)), L':', L'\\', L'\0'};
    return GetDriveTypeW(root);
}

std::string Upper(char letter) { return std::string(1, static_cast<char>(toupper(letter))) + ":"; }

std::string Describe(const TestDrive& drive) {
    return Upper(drive.letter) + " " + drive.type + " on bus " + drive.bus + " with " + drive.fileSystem;
}

struct HandleCloser {
    void operator()(HANDLE handle) const {
        ReleaseMutex(handle);
        CloseHandle(handle);
    }
};

// The names in a folder now.
std::set<fs::path> NamesIn(const fs::path& folder) {
    std::set<fs::path> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        names.insert(it->path().filename());
    }
    return names;
}

// C: is the Wine prefix's own drive, which every test shares: the tests that
// use it take turns (a mutex of the Wine session), and what one made in the
// root of C: or in C:\ProgramData is removed when it ends.
class SystemDriveTurn {
public:
    SystemDriveTurn() : m_turn(CreateMutexW(nullptr, FALSE, L"Halden Standard Tests system drive")) {
        if (m_turn) {
            WaitForSingleObject(m_turn.get(), INFINITE); // an abandoned turn is a turn all the same
        }
        for (const auto& folder : kWatched) {
            m_before.emplace_back(folder, NamesIn(folder));
        }
    }
    ~SystemDriveTurn() {
        for (const auto& [folder, before] : m_before) {
            for (const auto& name : NamesIn(folder)) {
                if (!before.contains(name)) {
                    std::error_code ignored;
                    fs::remove_all(folder / name, ignored);
                }
            }
        }
    }

private:
    inline static const fs::path kWatched[] = {L"C:\\", L"C:\\ProgramData"};
    std::unique_ptr<void, HandleCloser> m_turn;
    std::vector<std::pair<fs::path, std::set<fs::path>>> m_before;
};

// A letter linked in the prefix's dosdevices folder to a folder of the test,
// as an administrator maps a drive under Wine; unlinked when it ends.
class MappedLetter {
public:
    MappedLetter(char letter, std::wstring link) : m_letter(letter), m_link(std::move(link)) {}
    ~MappedLetter() {
        WineHostLinks::StartRemove(m_link);
        WineHostLinks::WaitFor([this] { return TypeByRoot(m_letter) == DRIVE_NO_ROOT_DIR; });
    }
    MappedLetter(const MappedLetter&) = delete;
    MappedLetter& operator=(const MappedLetter&) = delete;

private:
    char m_letter;
    std::wstring m_link;
};

} // namespace

struct TestDrives::State {
    const TestPrefix& prefix;
    std::unique_ptr<SystemDriveTurn> systemDrive;
    std::vector<std::unique_ptr<MappedLetter>> mapped;

    explicit State(const TestPrefix& owner) : prefix(owner) {}
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() {
        prefix.Environment().PinnedDrives().Clear();
        prefix.Environment().KeptGrants().Keep(false);
    }

    // Links the letter to its folder. Two tests may want one letter: the
    // letter is taken when the link is made (ln refuses an existing one), and
    // a marker of this test in the folder tells whose link won; a test waits
    // for the other's to go.
    std::string Map(char letter) {
        const auto wine = WineHostLinks::WinePrefix();
        if (!wine) {
            return "WINEPREFIX is not set: the test maps its drives in Wine's dosdevices folder";
        }
        const fs::path folder = prefix.Path() / "disks" / std::string(1, letter);
        const auto hostFolder = WineHostLinks::HostPathOf(folder.native());
        if (!hostFolder) {
            return "Wine does not name the host path of " + folder.string();
        }
        const std::string mark = "drive of test process " + std::to_string(GetCurrentProcessId()) + " at " +
                                 std::to_string(GetTickCount64());
        const fs::path markerName = "test-drive-marker";
        std::ofstream(folder / markerName) << mark;
        const std::wstring link = *wine + L"/dosdevices/" + static_cast<wchar_t>(letter) + L":";
        const fs::path root = std::wstring{static_cast<wchar_t>(towupper(letter)), L':', L'\\'};
        const auto ours = [&] {
            std::ifstream marker(root / markerName);
            std::string text;
            std::getline(marker, text);
            return text == mark;
        };
        const auto end = GetTickCount64() + 300'000;
        while (GetTickCount64() < end) {
            WineHostLinks::WaitFor([&] { return TypeByRoot(letter) == DRIVE_NO_ROOT_DIR; });
            if (!WineHostLinks::StartLink(*hostFolder, link)) {
                return "Wine could not start ln to map " + Upper(letter);
            }
            if (WineHostLinks::WaitFor([&] { return TypeByRoot(letter) != DRIVE_NO_ROOT_DIR; }) && ours()) {
                mapped.push_back(std::make_unique<MappedLetter>(letter, link));
                fs::remove(folder / markerName);
                return {};
            }
        }
        fs::remove(folder / markerName);
        return Upper(letter) + " stayed another drive for five minutes";
    }
};

TestDrives::TestDrives(const TestPrefix& prefix) : m_state(std::make_unique<State>(prefix)) {}

TestDrives::~TestDrives() = default;

std::string TestDrives::Set(const std::vector<TestDrive>& drives) {
    auto& pins = m_state->prefix.Environment().PinnedDrives();
    m_state->mapped.clear();
    pins.Clear();
    // Checked before anything is made.
    std::vector<std::pair<char, DrivePin>> wanted;
    for (const auto& drive : drives) {
        const auto type = Host::DriveTypeNamed(drive.type);
        const auto* bus = Host::StorageBusNamed(drive.bus);
        if (!type || bus == nullptr) {
            return "the test wants " + Describe(drive) + ", which names no drive type or bus";
        }
        DrivePin pin;
        pin.type = *type;
        pin.bus = bus->bus;
        pin.fileSystem.assign(drive.fileSystem, drive.fileSystem + std::strlen(drive.fileSystem));
        if (drive.freeBytes) {
            if (*drive.freeBytes < 0) {
                return Describe(drive) + " with less than no space free";
            }
            pin.freeBytes = static_cast<std::uint64_t>(*drive.freeBytes);
        }
        wanted.emplace_back(drive.letter, pin);
    }
    const bool systemDrive =
        std::any_of(drives.begin(), drives.end(), [](const auto& d) { return d.letter == 'c'; });
    if (systemDrive && !m_state->systemDrive) {
        m_state->systemDrive = std::make_unique<SystemDriveTurn>();
    }
    // C: is there already; every other drive that is there is a letter mapped
    // to a folder of the test. An absent drive is only pinned.
    for (const auto& drive : drives) {
        if (drive.letter == 'c' || std::string_view(drive.type) == "absent") {
            continue;
        }
        fs::create_directories(Root(drive.letter));
        if (std::string why = m_state->Map(drive.letter); !why.empty()) {
            return why;
        }
    }
    for (const auto& [letter, pin] : wanted) {
        pins.Pin(static_cast<char16_t>(letter), pin);
    }
    // The session's other drives (Z: the host's root, the CD of the prefix)
    // are not the test's: absent, as on Linux, where the test's drives and C:
    // are all there are.
    DrivePin absent;
    absent.type = Host::DriveType::NoRootDirectory;
    for (char letter = 'd'; letter <= 'z'; ++letter) {
        const bool listed =
            std::any_of(drives.begin(), drives.end(), [&](const auto& d) { return d.letter == letter; });
        if (!listed) {
            pins.Pin(static_cast<char16_t>(letter), absent);
        }
    }
    return {};
}

// Asked of the system on a folder of the prefix: Wine 8 keeps no access
// lists (docs/folders.md, "Under Wine").
std::string TestDrives::GrantsSeen() const {
    auto& security = Host::Environment::Current().Security();
    const auto users = security.WellKnownAccountName(WinBuiltinUsersSid);
    if (!users) {
        return "the system names no Users group";
    }
    const fs::path folder = m_state->prefix.Path() / "grant-probe";
    fs::create_directories(folder);
    std::uint32_t mask = 0;
    try {
        security.GrantFullControl(folder, *users);
        for (const auto& entry : security.ReadAccessList(folder)) {
            if (entry.account == *users && entry.type == Host::AccessEntry::Type::Allow) {
                mask |= entry.mask;
            }
        }
    } catch (const std::exception& failure) {
        return std::string("a grant of full control to a folder of the test fails: ") + failure.what();
    }
    m_state->prefix.Environment().KeptGrants().Forget(folder);
    fs::remove(folder);
    if ((mask & FILE_ALL_ACCESS) != FILE_ALL_ACCESS) {
        return "the system keeps no access lists: full control granted to " + *users +
               " does not show in the folder's list (Wine 8 makes the list from the mode bits), so no folder "
               "is "
               "usable";
    }
    return {};
}

void TestDrives::KeepGrants() { m_state->prefix.Environment().KeptGrants().Keep(true); }

fs::path TestDrives::Root(char letter) const {
    if (letter == 'c') {
        return L"C:\\";
    }
    return m_state->prefix.Path() / "disks" / std::string(1, letter);
}

} // namespace Halden::Qm::Testing
