#include <windows.h>
// The environment's members carry the names of the Windows macros.
#undef CreateFile

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "host/RegistryHive.h"
#include "support/TestPrefix.h"

namespace {

using namespace Halden::Qm;
using System::Host::RegistryHive;

// A key name of this process alone: tests run in parallel in one Wine prefix.
std::wstring ProbeKey() {
    return L"Software\\Halden Standard Tests Probe " + std::to_wstring(GetCurrentProcessId());
}

bool KeyExists(HKEY root, const std::wstring& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

// What a test writes into the machine's and the user's registry stays in the
// test's own roots, and the next test starts on empty ones.
TEST(TestPrefixRegistry, EachPrefixHasRootsOfItsOwn) {
    const std::wstring probe = ProbeKey();
    const std::u16string path(probe.begin(), probe.end());
    {
        const Testing::TestPrefix prefix;
        EXPECT_FALSE(prefix.UserHiveUsed());
        RegistryHive::OpenMachine(true)->SetValue(path, u"Machine", std::uint32_t{1});
        RegistryHive::OpenUser()->SetValue(path, u"User", std::uint32_t{2});
        RegistryHive::OpenMachine(true)->CreateKey(u"Software\\Classes\\" + path);
        EXPECT_TRUE(prefix.UserHiveUsed());
        EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, probe));
        EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, probe));
        // As on Windows, the classes root shows the machine's classes.
        EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, probe));
    }
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, probe)) << "the machine's own registry was written";
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, probe)) << "the user's own registry was written";
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, probe));

    const Testing::TestPrefix next;
    EXPECT_FALSE(RegistryHive::OpenMachine(false)->KeyExists(path));
    EXPECT_FALSE(RegistryHive::OpenUser()->KeyExists(path));
    EXPECT_FALSE(next.UserHiveUsed());
}

// A prefix made inside another has roots of its own, and the outer one's are
// in force again when it ends.
TEST(TestPrefixRegistry, NestedPrefixesEachHaveTheirRoots) {
    const std::wstring probe = ProbeKey();
    const std::u16string path(probe.begin(), probe.end());
    const Testing::TestPrefix outer;
    RegistryHive::OpenMachine(true)->SetValue(path, u"Outer", std::uint32_t{1});
    {
        const Testing::TestPrefix inner;
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, probe));
        RegistryHive::OpenMachine(true)->SetValue(path, u"Inner", std::uint32_t{2});
        EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, probe));
    }
    const auto machine = RegistryHive::OpenMachine(false);
    EXPECT_EQ(machine->GetValue(path, u"Outer"), System::Host::RegistryData(std::uint32_t{1}));
    EXPECT_FALSE(machine->GetValue(path, u"Inner"));
}

// The prefix is a fresh folder of the test, gone afterwards, and the library's
// environment answers it.
TEST(TestPrefixFolder, IsFreshAndRemoved) {
    std::filesystem::path kept;
    {
        const Testing::TestPrefix prefix;
        kept = prefix.Path();
        EXPECT_TRUE(std::filesystem::is_directory(kept));
        EXPECT_TRUE(std::filesystem::is_empty(kept));
        EXPECT_EQ(System::Host::Environment::Current().Prefix(), kept);
        prefix.WriteFile("sub/file.txt", "text");
        EXPECT_TRUE(std::filesystem::exists(kept / "sub" / "file.txt"));
    }
    EXPECT_FALSE(std::filesystem::exists(kept));
}

} // namespace
