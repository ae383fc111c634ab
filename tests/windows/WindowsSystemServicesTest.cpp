/*
 * Checks the Windows host layer's system queries against direct calls to the same Win32, NetAPI,
 * COM and WMI functions, so that each library answer is compared with what the system itself
 * reports. Tests that need a known COM state run their bodies through onNewThread, and
 * probeApartment reads that thread's COM state afterwards to show the library left it as it found
 * it. Under Wine some expectations are narrowed to fixed answers, or relaxed where a query cannot
 * succeed there.
 */
#include <windows.h>

#include <lm.h>
#include <objbase.h>
#include <wbemidl.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "host/Accounts.h"
#include "host/ModulePath.h"
#include "host/SystemInfo.h"
#include "host/Thread.h"
#include "host/Token.h"
#include "host/User32.h"
#include "host/windows/ComComponents.h"
#include "host/windows/WideText.h"
#include "host/windows/WineHost.h"

namespace {

using namespace Halden::Qm::System::Host;
using Halden::Qm::System::Host::Windows::IsRunningUnderWine;
using Halden::Qm::System::Host::Windows::Utf8;

// Runs body on a new thread, so the thread's COM state is the test's own.
template <typename Body> void onNewThread(Body body) {
    // The thread is joined before returning, so the body's captures by reference stay valid and
    // its results can be read at once; an ASSERT inside body ends only body, not the calling test.
    std::thread thread(body);
    thread.join();
}

// What the calling thread's COM state is, asked without changing it for good:
// S_OK (none), S_FALSE (already this kind) or RPC_E_CHANGED_MODE (the other).
HRESULT probeApartment(DWORD model) {
    // A call that returns S_OK or S_FALSE adds to the thread's COM count and must be undone at
    // once, while a failing call such as RPC_E_CHANGED_MODE adds nothing and needs no
    // CoUninitialize.
    const HRESULT result = CoInitializeEx(nullptr, model);
    if (SUCCEEDED(result)) {
        CoUninitialize();
    }
    return result;
}

TEST(WindowsSystemInfoTest, VersionIsTheKernelsOwn) {
    using RtlGetVersionFunction = LONG(WINAPI*)(PRTL_OSVERSIONINFOW);
    // RtlGetVersion reports the kernel's version without the compatibility shims that can change
    // what GetVersionEx returns, which makes it the reference here.
    const auto rtlGetVersion = reinterpret_cast<RtlGetVersionFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
    ASSERT_NE(rtlGetVersion, nullptr);
    RTL_OSVERSIONINFOW expected{};
    expected.dwOSVersionInfoSize = sizeof(expected);
    // A status of 0 means success.
    ASSERT_EQ(rtlGetVersion(&expected), 0);

    const auto version = GetOsVersion();
    ASSERT_TRUE(version);
    EXPECT_EQ(version->major, expected.dwMajorVersion);
    EXPECT_EQ(version->minor, expected.dwMinorVersion);
    EXPECT_EQ(version->build, expected.dwBuildNumber);
    EXPECT_EQ(version->platform, 2U);
    if (IsRunningUnderWine()) {
        // Wine 8 presents itself as Windows 7 SP1 unless configured otherwise.
        EXPECT_EQ(version->major, 6U);
        EXPECT_EQ(version->minor, 1U);
    }
}

// The model straight from WMI, on a thread of its own.
std::optional<std::u16string> modelFromWmi() {
    std::optional<std::u16string> model;
    onNewThread([&] {
        // The reference query runs in a multithreaded apartment on a fresh thread, so it neither
        // depends on nor changes the COM state of the thread that later asks the library.
        ASSERT_HRESULT_SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        IWbemLocator* locator = nullptr;
        IWbemServices* services = nullptr;
        IEnumWbemClassObject* results = nullptr;
        // The && chain runs each step only if the one before succeeded; any failure leaves model
        // empty, so expected becomes nullopt and the library must then answer nullopt too.
        if (SUCCEEDED(CoCreateInstance(__uuidof(WbemLocator), nullptr, CLSCTX_INPROC_SERVER,
                                       __uuidof(IWbemLocator), reinterpret_cast<void**>(&locator))) &&
            SUCCEEDED(locator->ConnectServer(SysAllocString(L"root\\cimv2"), nullptr, nullptr, nullptr, 0,
                                             nullptr, nullptr, &services)) &&
            SUCCEEDED(services->ExecQuery(SysAllocString(L"WQL"),
                                          SysAllocString(L"select Model from Win32_ComputerSystem"),
                                          WBEM_FLAG_FORWARD_ONLY, nullptr, &results))) {
            IWbemClassObject* system = nullptr;
            ULONG returned = 0;
            // Only the first row is read; returned must be exactly 1 because Next can succeed with
            // S_FALSE and hand back no object.
            if (SUCCEEDED(results->Next(static_cast<LONG>(WBEM_INFINITE), 1, &system, &returned)) &&
                returned == 1) {
                VARIANT value;
                VariantInit(&value);
                // The model counts only when it comes back as a string; any other variant type
                // leaves model empty.
                if (SUCCEEDED(system->Get(L"Model", 0, &value, nullptr, nullptr)) && value.vt == VT_BSTR) {
                    model = Windows::FromWide(value.bstrVal);
                }
                VariantClear(&value);
                system->Release();
            }
        }
        // (the test's BSTRs are left to the process's end)
        if (results != nullptr) {
            // The interfaces are released in reverse order of creation, each behind a null check
            // because the chain may have stopped early.
            results->Release();
        }
        if (services != nullptr) {
            services->Release();
        }
        if (locator != nullptr) {
            locator->Release();
        }
        CoUninitialize();
    });
    return model;
}

TEST(WindowsSystemInfoTest, ModelIsWhatWmiAnswersInEveryApartmentAndLeavesItAsItWas) {
    const auto expected = modelFromWmi();
    if (IsRunningUnderWine()) {
        EXPECT_EQ(expected, std::u16string(u"Wine"));
    }
    struct Case {
        const char* name;
        DWORD apartment; // ~0: the thread has no COM
    };
    for (const Case& each : {Case{"no COM", ~DWORD{0}}, Case{"single-threaded", COINIT_APARTMENTTHREADED},
                             Case{"multithreaded", COINIT_MULTITHREADED}}) {
        SCOPED_TRACE(each.name);
        onNewThread([&] {
            // ~0 marks the case where the library must work on a thread that never initialised
            // COM.
            const bool initialise = each.apartment != ~DWORD{0};
            if (initialise) {
                // S_OK is required so that the fresh thread is known to have had no COM, and the
                // library meets exactly the apartment this case chose.
                ASSERT_EQ(CoInitializeEx(nullptr, each.apartment), S_OK);
            }
            // A second round shows that the first query left nothing behind that changes the next
            // answer.
            for (int round = 0; round < 2; ++round) {
                // Seeded with a value so that the test proves QueryMachineModel overwrites its
                // output, down to nullopt when WMI gave no model.
                std::optional<std::u16string> model = u"left over";
                EXPECT_TRUE(QueryMachineModel(model));
                EXPECT_EQ(model, expected);
            }
            if (initialise) {
                // The thread is still in its apartment, counted once.
                EXPECT_EQ(probeApartment(each.apartment), S_FALSE);
                CoUninitialize();
            }
            // An apartment-threaded probe works for every case: it gives S_OK only when the thread
            // has no COM at all, and RPC_E_CHANGED_MODE after a leftover multithreaded
            // initialisation.
            EXPECT_EQ(probeApartment(COINIT_APARTMENTTHREADED), S_OK) << "COM left initialised";
        });
    }
}

TEST(WindowsSystemInfoTest, PasswordOnResumeIsAnsweredWithoutEndingTheProcess) {
    const auto enabled = IsPasswordOnResumeEnabled();
    if (IsRunningUnderWine()) {
        // Wine's power policy cannot be read (its reads end the process).
        EXPECT_EQ(enabled, std::nullopt);
    } else {
        EXPECT_TRUE(enabled.has_value());
    }
    // Asking again must give the same answer, so the first call changed nothing that the second
    // depends on.
    EXPECT_EQ(IsPasswordOnResumeEnabled(), enabled);
}

std::wstring systemUserName() {
    wchar_t name[UNLEN + 1];
    DWORD size = UNLEN + 1;
    // On success GetUserNameW sets size to the length including the terminating null, hence size -
    // 1; GetComputerNameW below sets it without the null, so size is used as it is.
    return GetUserNameW(name, &size) ? std::wstring(name, size - 1) : std::wstring();
}

std::wstring systemComputerName() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    return GetComputerNameW(name, &size) ? std::wstring(name, size) : std::wstring();
}

TEST(WindowsAccountsTest, NamesAreTheSystemsOwn) {
    ASSERT_FALSE(systemUserName().empty());
    ASSERT_FALSE(systemComputerName().empty());
    // The library answers in UTF-8 while the system gives UTF-16, so the reference goes through
    // the same Utf8 helper before comparing.
    EXPECT_EQ(CurrentUserName(), Utf8(systemUserName()));
    EXPECT_EQ(ComputerName(), Utf8(systemComputerName()));
}

std::string uniqueName(const char* stem) {
    GUID guid{};
    EXPECT_HRESULT_SUCCEEDED(CoCreateGuid(&guid));
    // The process id and the GUID's first 32 bits make the name differ between runs and between
    // processes running at once.
    return std::string(stem) + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(guid.Data1);
}

TEST(WindowsAccountsTest, LocalPrivilegeIsTheAccountDatabasesForThisMachineOnly) {
    USER_INFO_1* info = nullptr;
    ASSERT_EQ(NetUserGetInfo(nullptr, systemUserName().c_str(), 1, reinterpret_cast<LPBYTE*>(&info)),
              NET_API_STATUS{NERR_Success});
    // The reference privilege comes straight from the account database at level 1 for the current
    // user, cast to the library's enum so the values compare directly.
    const auto expected = static_cast<AccountPrivilege>(info->usri1_priv);
    NetApiBufferFree(info);

    const std::string user = CurrentUserName();
    const std::string computer = ComputerName();
    // An ASCII-lowered copy of the machine name, for the case that expects machine names to match
    // whatever their letter case.
    std::string lowerComputer = computer;
    for (char& c : lowerComputer) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    struct Case {
        std::string computer;
        std::string user;
        std::optional<AccountPrivilege> privilege;
    };
    // The own machine name in either case, or an empty name, must match the database; an unknown
    // user, an empty user or another machine's name must give nullopt.
    const Case cases[] = {
        {computer, user, expected},   {lowerComputer, user, expected},
        {"", user, expected},         {computer, uniqueName("no-such-user-"), std::nullopt},
        {computer, "", std::nullopt}, {"OTHER" + computer, user, std::nullopt},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.computer + " / " + each.user);
        EXPECT_EQ(LocalAccountPrivilege(each.computer, each.user), each.privilege);
    }
}

TEST(WindowsAccountsTest, AMachineOutsideADomainHasNoControllers) {
    wchar_t* name = nullptr;
    NETSETUP_JOIN_STATUS status = NetSetupUnknownStatus;
    // NetGetJoinInformation allocates the name buffer, which is given back with NetApiBufferFree
    // before the join status decides anything.
    ASSERT_EQ(NetGetJoinInformation(nullptr, &name, &status), NET_API_STATUS{NERR_Success});
    NetApiBufferFree(name);
    if (status == NetSetupDomainName) {
        GTEST_SKIP() << "this machine is in a domain";
    }
    // Outside a domain the answer is an empty list.
    EXPECT_EQ(DomainControllers(), std::vector<std::string>{});
}

TEST(WindowsAccountsTest, GroupsAreTheServersAnswer) {
    const std::string user = CurrentUserName();
    GROUP_USERS_INFO_0* groups = nullptr;
    DWORD read = 0;
    DWORD total = 0;
    const NET_API_STATUS status =
        NetUserGetGroups(nullptr, systemUserName().c_str(), 0, reinterpret_cast<LPBYTE*>(&groups),
                         MAX_PREFERRED_LENGTH, &read, &total);
    if (status == NERR_Success) {
        std::vector<std::string> expected;
        for (DWORD index = 0; index < read; ++index) {
            expected.push_back(Utf8(groups[index].grui0_name));
        }
        // The library, asked with an empty server name, must give the same names in the same
        // order.
        EXPECT_EQ(UserGroups("", user), expected);
    } else {
        EXPECT_EQ(UserGroups("", user), std::nullopt) << "NetUserGetGroups answered " << status;
    }
    NetApiBufferFree(groups);
    EXPECT_EQ(UserGroups("", uniqueName("no-such-user-")), std::nullopt);
}

// Needs the token's view of the Administrators group, not merely the account's.
TEST(WindowsTokenTest, ElevatedIsMembershipOfTheEnabledAdministratorsGroup) {
    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    // Builds the built-in Administrators SID from two subauthorities; CheckTokenMembership with a
    // null token checks the calling thread's effective token and counts only enabled groups, so a
    // filtered administrator token reads as not a member.
    ASSERT_TRUE(AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                         DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &administrators));
    BOOL member = FALSE;
    ASSERT_TRUE(CheckTokenMembership(nullptr, administrators, &member));
    FreeSid(administrators);
    EXPECT_EQ(IsTokenElevated(), member != FALSE);
    if (IsRunningUnderWine()) {
        EXPECT_TRUE(IsTokenElevated()) << "every Wine process is an elevated administrator";
    }
}

// The raw entry points, with USER32 loaded by the test (the library never loads it).
template <typename Function> Function user32(const char* name) {
    // Each call adds a load reference to user32.dll that is not given back, so the module stays
    // mapped for the rest of the run and the returned pointers stay usable.
    return reinterpret_cast<Function>(
        reinterpret_cast<void*>(GetProcAddress(LoadLibraryW(L"user32.dll"), name)));
}

TEST(WindowsUser32Test, EntryPointsAreFoundAndAnswerAsTheSystemsOwn) {
    using Create = BOOL(WINAPI*)(HWND, LPCWSTR);
    using Destroy = BOOL(WINAPI*)(HWND);
    using Unregister = BOOL(WINAPI*)(HPOWERNOTIFY);
    const auto rawCreate = user32<Create>("ShutdownBlockReasonCreate");
    const auto rawDestroy = user32<Destroy>("ShutdownBlockReasonDestroy");
    const auto rawUnregister = user32<Unregister>("UnregisterPowerSettingNotification");
    // Each entry in the library's table must be present exactly when the raw export is, so an
    // export missing on a system shows as a null entry.
    const User32EntryPoints entries = FindUser32EntryPoints();
    EXPECT_EQ(entries.ShutdownBlockReasonCreate != nullptr, rawCreate != nullptr);
    EXPECT_EQ(entries.ShutdownBlockReasonDestroy != nullptr, rawDestroy != nullptr);
    EXPECT_EQ(entries.RegisterPowerSettingNotification != nullptr,
              user32<void*>("RegisterPowerSettingNotification") != nullptr);
    EXPECT_EQ(entries.UnregisterPowerSettingNotification != nullptr, rawUnregister != nullptr);
    if (IsRunningUnderWine()) {
        EXPECT_NE(entries.ShutdownBlockReasonCreate, nullptr);
        EXPECT_NE(entries.ShutdownBlockReasonDestroy, nullptr);
        EXPECT_NE(entries.RegisterPowerSettingNotification, nullptr);
        EXPECT_NE(entries.UnregisterPowerSettingNotification, nullptr);
    }
    // Without both block-reason functions there is nothing to call, and the test ends passing.
    if (entries.ShutdownBlockReasonCreate == nullptr || entries.ShutdownBlockReasonDestroy == nullptr) {
        return;
    }
    // The desktop window exists in every session; a made-up handle does not.
    for (HWND window : {GetDesktopWindow(), static_cast<HWND>(nullptr), reinterpret_cast<HWND>(0x1234)}) {
        SCOPED_TRACE(reinterpret_cast<std::uintptr_t>(window));
        // The raw call's result and last error are captured first, then the reason is destroyed so
        // the library's call starts from the same state.
        const int expected = rawCreate(window, L"saving the recording");
        const DWORD expectedError = GetLastError();
        rawDestroy(window);
        // Clearing the last error first means a matching error cannot be a stale value left by the
        // raw call.
        SetLastError(0);
        EXPECT_EQ(entries.ShutdownBlockReasonCreate(window, u"saving the recording"), expected);
        EXPECT_EQ(GetLastError(), expectedError);
        rawDestroy(window);
    }
    if (entries.UnregisterPowerSettingNotification != nullptr) {
        // A null notification handle is not a registration, so both calls must answer alike.
        EXPECT_EQ(entries.UnregisterPowerSettingNotification(nullptr), rawUnregister(nullptr));
    }
}

TEST(WindowsComponentsTest, ActivationAnswersAsComDoes) {
    onNewThread([] {
        // The holder starts empty and must stay empty after every failing call.
        ComponentObject object;
        const std::u16string unknown = u"{00000000-0000-0000-C000-000000000046}"; // IUnknown
        // Without COM in the thread nothing can be made.
        EXPECT_EQ(Windows::CreateComComponent(u"{4590F811-1D3A-11D0-891F-00AA004B2E24}", unknown, object),
                  CO_E_NOTINITIALIZED);
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        GUID guid{};
        // A freshly made GUID names a class no one registered, giving REGDB_E_CLASSNOTREG;
        // StringFromGUID2 returns 39 characters, the braced form plus its null.
        ASSERT_EQ(CoCreateGuid(&guid), S_OK);
        wchar_t text[39];
        ASSERT_EQ(StringFromGUID2(guid, text, 39), 39);
        struct Case {
            std::u16string clsid;
            std::u16string iid;
            HRESULT result;
        };
        // Only a braced hexadecimal class id is taken, with no ProgID, missing braces or bad
        // digit, and the interface id must be braced too; each failure returns COM's own code.
        const Case cases[] = {
            {Windows::FromWide(text), unknown, REGDB_E_CLASSNOTREG},
            {u"", unknown, CO_E_CLASSSTRING},
            {u"not a class", unknown, CO_E_CLASSSTRING},
            {u"WbemScripting.SWbemLocator", unknown, CO_E_CLASSSTRING}, // a ProgID is not taken
            {u"4590F811-1D3A-11D0-891F-00AA004B2E24", unknown, CO_E_CLASSSTRING},
            {u"{4590F811-1D3A-11D0-891F-00AA004B2E2G}", unknown, CO_E_CLASSSTRING},
            {u"{4590F811-1D3A-11D0-891F-00AA004B2E24}", u"IUnknown", E_INVALIDARG},
            {u"{4590F811-1D3A-11D0-891F-00AA004B2E24}", u"{00000000-0000-0000-0000-000000000000}",
             E_NOINTERFACE},
        };
        for (const Case& each : cases) {
            SCOPED_TRACE(Utf8(Windows::WideView(each.clsid)) + " " + Utf8(Windows::WideView(each.iid)));
            // Reset before each case so that an object left by an earlier case cannot pass for
            // this one.
            object = ComponentObject();
            EXPECT_EQ(Windows::CreateComComponent(each.clsid, each.iid, object), each.result);
            EXPECT_FALSE(object);
        }

        // The WMI locator is an in-process class of every system.
        ASSERT_EQ(Windows::CreateComComponent(u"{4590f811-1d3a-11d0-891f-00aa004b2e24}", unknown, object),
                  S_OK);
        // The call above spells the class id in lowercase, which must be accepted like uppercase.
        ASSERT_TRUE(object);
        auto* held = reinterpret_cast<IUnknown*>(object.Get());
        IWbemLocator* locator = nullptr;
        // This second reference keeps the object alive after the holder lets go, so its count can
        // still be read.
        ASSERT_EQ(held->QueryInterface(__uuidof(IWbemLocator), reinterpret_cast<void**>(&locator)), S_OK);
        // The holder moves its one reference and gives it back when it goes.
        ComponentObject moved(std::move(object));
        EXPECT_FALSE(object);
        EXPECT_EQ(moved.Get(), reinterpret_cast<StandardUnknown*>(held));
        EXPECT_EQ(moved.Release(), nullptr); // COM owns the module
        // AddRef returns the new count; resetting the holder drops its reference, so the next
        // Release returns counted - 2. If AddRef returns 3, Release must return 1, the
        // QueryInterface reference released just after.
        const ULONG counted = locator->AddRef();
        moved = ComponentObject();
        EXPECT_EQ(locator->Release(), counted - 2);
        locator->Release();
        CoUninitialize();
    });
}

TEST(WindowsThreadTest, ThreadIdIsTheKernelsAndDiffersBetweenThreads) {
    const std::uint32_t self = CurrentThreadId();
    // The value must be the kernel's own thread id and never 0.
    EXPECT_EQ(self, GetCurrentThreadId());
    EXPECT_NE(self, 0U);
    std::uint32_t other = 0;
    // A second thread must get a different nonzero id; the join in onNewThread makes other written
    // before it is read.
    onNewThread([&] { other = CurrentThreadId(); });
    EXPECT_NE(other, 0U);
    EXPECT_NE(other, self);
}

TEST(WindowsModulePathTest, OwnModuleIsTheProgramItIsLinkedInto) {
    wchar_t program[MAX_PATH * 4];
    // The buffer is four times MAX_PATH, and length must stay below its size because
    // GetModuleFileNameW returns the full size when it truncates.
    const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH * 4);
    ASSERT_GT(length, 0U);
    ASSERT_LT(length, DWORD{MAX_PATH * 4});
    // The library code is linked into the test executable, so its own module file is that
    // executable's path.
    EXPECT_EQ(OwnModuleFile(), std::filesystem::path(std::wstring(program, length)));
    EXPECT_TRUE(OwnModuleFile().is_absolute());
}

} // namespace
