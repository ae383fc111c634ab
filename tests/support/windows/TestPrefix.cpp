#include <windows.h>

#include <objbase.h>
// The environment's members carry the names of the Windows macros.
#undef CreateFile

#include "support/TestPrefix.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Halden::Qm::Testing {

namespace {

std::wstring NewGuidText() {
    GUID guid{};
    if (FAILED(CoCreateGuid(&guid))) {
        throw std::runtime_error("CoCreateGuid failed");
    }
    wchar_t text[40] = {};
    if (StringFromGUID2(guid, text, 40) == 0) {
        throw std::runtime_error("StringFromGUID2 failed");
    }
    return text;
}

void SetPrefixVariable(const wchar_t* value) {
    // _wputenv_s sets both the C runtime's copy (getenv) and the process's.
    _wputenv_s(L"STANDARD_PREFIX", value == nullptr ? L"" : value);
}

} // namespace

// The test's own registry: HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER and
// HKEY_CLASSES_ROOT are overridden for the whole process with fresh keys
// under HKCU\Software\Halden Standard Tests\{guid} (RegOverridePredefKey,
// which Wine implements), so tests in one Wine prefix run in parallel without
// meeting, and nothing of the machine's own registry is read or changed. As on
// Windows, HKEY_CLASSES_ROOT shows the machine's Software\Classes. Prefixes
// nest: the newest one's roots are in force, and ending it brings the one
// before back.
struct TestPrefix::Isolation {
    std::wstring guid;
    HKEY machine = nullptr;
    HKEY user = nullptr;
    HKEY classes = nullptr;

    Isolation() : guid(NewGuidText()) {
        if (Stack().empty()) {
            // Opened while HKEY_CURRENT_USER is still the user's own, and kept
            // while any prefix lives: nested prefixes make their keys there.
            Tests() = CreateKey(HKEY_CURRENT_USER, L"Software\\Halden Standard Tests");
        }
        try {
            machine = CreateKey(Tests(), guid + L"\\HKEY_LOCAL_MACHINE");
            user = CreateKey(Tests(), guid + L"\\HKEY_CURRENT_USER");
            classes = CreateKey(Tests(), guid + L"\\HKEY_LOCAL_MACHINE\\Software\\Classes");
            Install();
        } catch (...) {
            if (!Stack().empty()) {
                Stack().back()->Install(); // the roots of the prefix this one nests in
            }
            Release();
            throw;
        }
        Stack().push_back(this);
    }
    ~Isolation() {
        auto& stack = Stack();
        std::erase(stack, this);
        if (!stack.empty()) {
            stack.back()->Install();
        }
        Release();
    }
    Isolation(const Isolation&) = delete;
    Isolation& operator=(const Isolation&) = delete;

    static std::vector<Isolation*>& Stack() {
        static std::vector<Isolation*> stack;
        return stack;
    }
    static HKEY& Tests() {
        static HKEY tests = nullptr;
        return tests;
    }

    static HKEY CreateKey(HKEY parent, const std::wstring& path) {
        HKEY key = nullptr;
        const LONG status =
            RegCreateKeyExW(parent, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        if (status != ERROR_SUCCESS) {
            throw std::runtime_error("cannot make the test registry key (error " + std::to_string(status) +
                                     ")");
        }
        return key;
    }

    void Install() const {
        for (const auto& [root, key] :
             {std::pair{HKEY_LOCAL_MACHINE, machine}, std::pair{HKEY_CURRENT_USER, user},
              std::pair{HKEY_CLASSES_ROOT, classes}}) {
            const LONG status = RegOverridePredefKey(root, key);
            if (status != ERROR_SUCCESS) {
                throw std::runtime_error("RegOverridePredefKey failed (error " + std::to_string(status) +
                                         ")");
            }
        }
    }

    // Puts the user's own roots back unless another prefix holds them, and
    // deletes this prefix's keys.
    void Release() noexcept {
        if (Stack().empty()) {
            for (HKEY root : {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
                RegOverridePredefKey(root, nullptr);
            }
        }
        for (HKEY* key : {&classes, &user, &machine}) {
            if (*key != nullptr) {
                RegCloseKey(*key);
                *key = nullptr;
            }
        }
        RegDeleteTreeW(Tests(), guid.c_str());
        if (Stack().empty() && Tests() != nullptr) {
            RegCloseKey(Tests());
            Tests() = nullptr;
        }
    }
};

TestPrefix::TestPrefix() {
    // The registry first: a member made is unmade when a later step throws.
    m_isolation = std::make_unique<Isolation>();
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / (L"standard-test-" + NewGuidText());
    if (!CreateDirectoryW(folder.c_str(), nullptr)) {
        throw std::runtime_error("cannot make the test prefix (error " + std::to_string(GetLastError()) +
                                 ")");
    }
    m_path = folder;
    if (const char* previous = std::getenv("STANDARD_PREFIX")) {
        m_previous = previous;
        m_hadPrevious = true;
    }
    SetPrefixVariable(m_path.c_str());
    m_environment = std::make_unique<TestEnvironment>(m_path);
    m_installed.emplace(*m_environment);
}

TestPrefix::~TestPrefix() {
    m_installed.reset();
    m_environment.reset();
    m_isolation.reset();
    if (m_hadPrevious) {
        _putenv_s("STANDARD_PREFIX", m_previous.c_str());
    } else {
        SetPrefixVariable(nullptr);
    }
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

void TestPrefix::WriteFile(const std::filesystem::path& relative, const std::string& text) const {
    const auto file = m_path / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

bool TestPrefix::UserHiveUsed() const {
    // A key opened and left alone leaves no trace: only what was written shows.
    DWORD keys = 0;
    DWORD values = 0;
    const LONG status = RegQueryInfoKeyW(m_isolation->user, nullptr, nullptr, nullptr, &keys, nullptr,
                                         nullptr, &values, nullptr, nullptr, nullptr, nullptr);
    return status != ERROR_SUCCESS || keys != 0 || values != 0;
}

} // namespace Halden::Qm::Testing
