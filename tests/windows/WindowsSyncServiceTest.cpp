#include <windows.h>
#undef OpenMutex

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "host/HostError.h"
#include "host/SyncService.h"
#include "host/windows/Handles.h"
#include "host/windows/WindowsSyncService.h"

namespace {

using Halden::Qm::System::Host::HostError;
using Halden::Qm::System::Host::HostErrorKind;
using Halden::Qm::System::Host::MakeWindowsSyncService;
using Halden::Qm::System::Host::MutexWait;
using Halden::Qm::System::Host::NamedMutex;
using Halden::Qm::System::Host::SyncService;
using Halden::Qm::System::Host::Windows::UniqueHandle;
using namespace std::chrono_literals;

// A bound on waits that must end: only a hang hits it.
constexpr auto kHangBound = 60s;
constexpr std::chrono::milliseconds kLongWait = kHangBound;
constexpr wchar_t kChildVariable[] = L"HALDEN_TEST_HELD_MUTEX";

std::optional<HostErrorKind> failureOf(const auto& body) {
    try {
        body();
    } catch (const HostError& error) {
        return error.Kind();
    }
    return std::nullopt;
}

// What another thread's wait comes to (it releases what it took).
MutexWait waitInAnotherThread(SyncService& sync, std::u16string_view name,
                              std::chrono::milliseconds timeout) {
    MutexWait result = MutexWait::TimedOut;
    std::thread([&] {
        auto mutex = sync.OpenMutex(name);
        result = mutex->Wait(timeout);
        if (result != MutexWait::TimedOut) {
            mutex->Release();
        }
    }).join();
    return result;
}

std::u16string widened(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Names unique to the process and the test: tests run at once in one prefix.
class WindowsSyncServiceTest : public ::testing::Test {
protected:
    std::u16string name(std::u16string_view suffix = u"") const {
        return u"HaldenTest-" + widened(std::to_string(GetCurrentProcessId())) + u"-" +
               widened(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
               std::u16string(suffix);
    }

    std::unique_ptr<SyncService> m_sync = MakeWindowsSyncService();
};

TEST_F(WindowsSyncServiceTest, TheOwningThreadRecursesThroughEveryHandleAndOthersTimeOut) {
    auto first = m_sync->OpenMutex(name());
    auto second = m_sync->OpenMutex(name());
    EXPECT_EQ(first->Wait(0ms), MutexWait::Acquired);
    EXPECT_EQ(second->Wait(0ms), MutexWait::Acquired);
    EXPECT_EQ(first->Wait(10ms), MutexWait::Acquired);
    EXPECT_EQ(waitInAnotherThread(*m_sync, name(), 0ms), MutexWait::TimedOut);
    EXPECT_EQ(waitInAnotherThread(*m_sync, name(), 50ms), MutexWait::TimedOut);

    // Released as often as taken, through the handle that took it.
    second->Release();
    EXPECT_EQ(failureOf([&] { second->Release(); }), HostErrorKind::InvalidArgument);
    first->Release();
    EXPECT_EQ(waitInAnotherThread(*m_sync, name(), 0ms), MutexWait::TimedOut);
    first->Release();
    EXPECT_EQ(failureOf([&] { first->Release(); }), HostErrorKind::InvalidArgument);
    EXPECT_EQ(waitInAnotherThread(*m_sync, name(), 0ms), MutexWait::Acquired);
}

TEST_F(WindowsSyncServiceTest, OnlyTheOwningThreadReleases) {
    auto mutex = m_sync->OpenMutex(name());
    ASSERT_EQ(mutex->Wait(0ms), MutexWait::Acquired);
    std::optional<HostErrorKind> fromAnother;
    std::thread([&] { fromAnother = failureOf([&] { mutex->Release(); }); }).join();
    EXPECT_EQ(fromAnother, HostErrorKind::InvalidArgument);
    EXPECT_EQ(waitInAnotherThread(*m_sync, name(), 0ms), MutexWait::TimedOut);
    mutex->Release();
}

TEST_F(WindowsSyncServiceTest, AHandleDestroyedWhileOwningGivesBackWhatItTook) {
    auto kept = m_sync->OpenMutex(name());
    ASSERT_EQ(kept->Wait(0ms), MutexWait::Acquired);
    {
        auto mutex = m_sync->OpenMutex(name());
        ASSERT_EQ(mutex->Wait(0ms), MutexWait::Acquired);
        ASSERT_EQ(mutex->Wait(0ms), MutexWait::Acquired);
    }
    // What the other handle took is still the thread's.
    EXPECT_EQ(waitInAnotherThread(*m_sync, name(), 0ms), MutexWait::TimedOut);
    kept.reset();
    EXPECT_EQ(waitInAnotherThread(*m_sync, name(), 0ms), MutexWait::Acquired);
}

TEST_F(WindowsSyncServiceTest, AThreadThatEndsOwningAbandonsTheMutexToTheNextWaiter) {
    std::thread([&] { ASSERT_EQ(m_sync->OpenMutex(name())->Wait(0ms), MutexWait::Acquired); }).join();
    auto mutex = m_sync->OpenMutex(name());
    // (The handle the thread owned through was destroyed by that thread and
    // gave its ownership back: abandonment needs an owner that ends holding it.)
    EXPECT_EQ(mutex->Wait(0ms), MutexWait::Acquired);
    mutex->Release();

    std::unique_ptr<NamedMutex> held = m_sync->OpenMutex(name());
    std::thread([&] { ASSERT_EQ(held->Wait(0ms), MutexWait::Acquired); }).join();
    EXPECT_EQ(mutex->Wait(kHangBound), MutexWait::Abandoned);
    EXPECT_EQ(mutex->Wait(0ms), MutexWait::Acquired); // owned twice now
    mutex->Release();
    mutex->Release();
    EXPECT_EQ(waitInAnotherThread(*m_sync, name(), 0ms), MutexWait::Acquired);
}

TEST_F(WindowsSyncServiceTest, NamesAreComparedExactlyWhateverTheirCharacters) {
    const std::u16string base = name();
    const struct {
        std::u16string held;
        std::u16string other;
    } cases[] = {
        {base + u"Case", base + u"case"},
        {base + u"\\below", base + u"/below"},
        {u"Local\\" + base, base},
        {u"Global\\" + base, u"Local\\" + base},
        {base + std::u16string(400, u'x'), base + std::u16string(399, u'x')},
        {u"", std::u16string(1, u'\0')},
        {base + std::u16string(u"\0a", 2), base},
    };
    for (const auto& c : cases) {
        const std::string shown(c.held.begin(), c.held.end());
        auto mutex = m_sync->OpenMutex(c.held);
        // Long waits where the answer is the mutex: the empty names are no
        // test's own, and another run of this test may hold one for a moment.
        ASSERT_EQ(mutex->Wait(kLongWait), MutexWait::Acquired) << shown;
        EXPECT_EQ(waitInAnotherThread(*m_sync, c.held, 0ms), MutexWait::TimedOut) << shown;
        EXPECT_EQ(waitInAnotherThread(*m_sync, c.other, kLongWait), MutexWait::Acquired) << shown;
        mutex->Release();
    }
}

// The child's part of the next test: it takes the mutex named in its
// environment, says so through an event of the same name plus "-ready", and
// waits to be ended. Skipped when the test runs on its own.
TEST(WindowsSyncServiceChild, HoldsTheMutexUntilEnded) {
    wchar_t held[512] = {};
    if (GetEnvironmentVariableW(kChildVariable, held, 512) == 0) {
        GTEST_SKIP() << "run by WindowsSyncServiceTest.AProcessEndedWhileOwningAbandonsTheMutex";
    }
    const std::wstring name(held);
    auto mutex = MakeWindowsSyncService()->OpenMutex(std::u16string(name.begin(), name.end()));
    ASSERT_EQ(mutex->Wait(0ms), MutexWait::Acquired);
    const UniqueHandle ready(OpenEventW(EVENT_MODIFY_STATE, FALSE, (name + L"-ready").c_str()));
    ASSERT_TRUE(ready);
    SetEvent(ready.Get());
    Sleep(INFINITE);
}

TEST_F(WindowsSyncServiceTest, AProcessEndedWhileOwningAbandonsTheMutex) {
    const std::u16string held = name();
    const std::wstring wide(held.begin(), held.end());
    const UniqueHandle ready(CreateEventW(nullptr, TRUE, FALSE, (wide + L"-ready").c_str()));
    ASSERT_TRUE(ready);

    wchar_t program[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameW(nullptr, program, MAX_PATH), 0U);
    std::wstring commandLine =
        L"\"" + std::wstring(program) + L"\" --gtest_filter=WindowsSyncServiceChild.HoldsTheMutexUntilEnded";
    ASSERT_TRUE(SetEnvironmentVariableW(kChildVariable, wide.c_str()));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    const BOOL made = CreateProcessW(program, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                     nullptr, &startup, &started);
    SetEnvironmentVariableW(kChildVariable, nullptr);
    ASSERT_TRUE(made) << GetLastError();
    const UniqueHandle child(started.hProcess);
    const UniqueHandle childThread(started.hThread);

    // Ready, or the child ended early (a failed assertion there).
    const HANDLE either[] = {ready.Get(), child.Get()};
    const DWORD woke =
        WaitForMultipleObjects(2, either, FALSE, static_cast<DWORD>(kHangBound.count() * 1000));
    ASSERT_EQ(woke, WAIT_OBJECT_0) << "the child did not take the mutex";

    auto mutex = m_sync->OpenMutex(held);
    EXPECT_EQ(mutex->Wait(0ms), MutexWait::TimedOut);
    ASSERT_TRUE(TerminateProcess(child.Get(), 1));
    ASSERT_EQ(WaitForSingleObject(child.Get(), static_cast<DWORD>(kHangBound.count() * 1000)), WAIT_OBJECT_0);
    EXPECT_EQ(mutex->Wait(kLongWait), MutexWait::Abandoned);
    mutex->Release();
    EXPECT_EQ(mutex->Wait(0ms), MutexWait::Acquired);
    mutex->Release();
}

} // namespace
