/*
 * Tests CreateComponent, which finds a class's in-process module through the machine registry hive
 * and loads it to make an object. Register writes the module path under the class's InprocServer32
 * key inside the test prefix. CopyOfModule puts a copy of the test module there with a chosen
 * mode. The tests expect class-not-registered before registration and no-interface for an unknown
 * interface. They expect access-denied for module paths that are relative, writable by group or
 * others, missing, not a regular file, or owned by another user.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "System/String.h"
#include "host/Components.h"
#include "host/RegistryHive.h"
#include "support/TestPrefix.h"

namespace {

using namespace Halden::Qm;
using System::Host::ComponentObject;
using System::Host::CreateComponent;

constexpr const char16_t* kClass = u"{ED4A3480-A327-48CB-A1CF-FBCAEEC7E70D}";
constexpr const char16_t* kInterface = u"{14AF8F3E-C3E4-4FE6-96D7-46B3051B7BB8}";
// Result codes compared with CreateComponent's return; 0 means success.
constexpr System::Win32::HRESULT kClassNotRegistered = static_cast<System::Win32::HRESULT>(0x80040154U);
constexpr System::Win32::HRESULT kAccessDenied = static_cast<System::Win32::HRESULT>(0x80070005U);
constexpr System::Win32::HRESULT kNoInterface = static_cast<System::Win32::HRESULT>(0x80004002U);

class ComponentsTest : public Testing::PrefixTest {
protected:
    // Sets the key's default value, the one with an empty name, to the module path as UTF-16 text.
    void Register(const std::string& module) {
        System::Host::RegistryHive::OpenMachine(true)->SetValue(
            u"Software\\Classes\\CLSID\\" + std::u16string(kClass) + u"\\InprocServer32", u"",
            System::String::FromUtf8(module).Str());
    }

    // A copy of the test component in the prefix, with the given mode.
    std::filesystem::path CopyOfModule(const char* name, mode_t mode) {
        const auto copy = m_prefix.Path() / name;
        // Works on a copy, so the mode and owner changes touch only files in the prefix.
        std::filesystem::copy_file(TEST_COMPONENT_MODULE, copy);
        chmod(copy.c_str(), mode);
        return copy;
    }
};

TEST_F(ComponentsTest, RegisteredModuleMakesObjectsAndReleasesThem) {
    // Keeping the module loaded here keeps its object count readable.
    void* module = dlopen(TEST_COMPONENT_MODULE, RTLD_NOW);
    ASSERT_NE(module, nullptr) << dlerror();
    // The test module exports a count of its live objects, which shows whether ComponentObject
    // released what it held.
    const auto liveObjects = reinterpret_cast<int (*)()>(dlsym(module, "TestComponentLiveObjects"));
    ASSERT_NE(liveObjects, nullptr);
    Register(TEST_COMPONENT_MODULE);
    {
        ComponentObject object;
        ASSERT_EQ(CreateComponent(kClass, kInterface, object), 0);
        ASSERT_TRUE(object);
        // The end of this scope destroys object, which must bring the count back to 0.
        EXPECT_EQ(liveObjects(), 1);
    }
    EXPECT_EQ(liveObjects(), 0);
    dlclose(module);
}

TEST_F(ComponentsTest, CreationFailsWithoutASafeRegistration) {
    ComponentObject object;
    // A fresh prefix has no registration, so creation fails and leaves object empty.
    EXPECT_EQ(CreateComponent(kClass, kInterface, object), kClassNotRegistered);
    EXPECT_FALSE(object);

    Register(TEST_COMPONENT_MODULE);
    // The module loads, but an interface it does not know gives no-interface and still no object.
    EXPECT_EQ(CreateComponent(kClass, u"{00000000-0000-0000-0000-000000000001}", object), kNoInterface);
    EXPECT_FALSE(object);

    struct Case {
        std::string module;
        System::Win32::HRESULT expected;
    };
    // Each case rewrites the registration; only the last, an absolute regular file with mode 0755,
    // may be loaded.
    const Case cases[] = {
        {"libStandardTestComponent.so", kAccessDenied}, // relative: never searched for
        {CopyOfModule("writable-by-group.so", 0775).string(), kAccessDenied},
        {CopyOfModule("writable-by-all.so", 0757).string(), kAccessDenied},
        {(m_prefix.Path() / "absent.so").string(), kAccessDenied},
        {m_prefix.Path().string(), kAccessDenied}, // not a regular file
        {CopyOfModule("closed.so", 0755).string(), 0},
    };
    for (const auto& c : cases) {
        Register(c.module);
        EXPECT_EQ(CreateComponent(kClass, kInterface, object), c.expected) << c.module;
        // object must be set exactly when the result is 0.
        EXPECT_EQ(static_cast<bool>(object), c.expected == 0) << c.module;
    }
}

TEST_F(ComponentsTest, ModuleOfAnotherOwnerIsRefused) {
    // Only root can give a file a different owner.
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to give the module another owner";
    }
    System::Host::RegistryHive::OpenMachine(true)->CreateKey(u"Software");
    const auto module = CopyOfModule("foreign.so", 0755);
    // Gives the copy an owner other than root, the user running the test.
    ASSERT_EQ(chown(module.c_str(), 65534, 65534), 0);
    Register(module.string());
    ComponentObject object;
    EXPECT_EQ(CreateComponent(kClass, kInterface, object), kAccessDenied);
    EXPECT_FALSE(object);
}

} // namespace
