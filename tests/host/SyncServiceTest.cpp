#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "host/Environment.h"
#include "host/HostError.h"
#include "host/LinuxEnvironment.h"
#include "host/SyncService.h"
#include "support/ChildPipe.h"
#include "support/ChildProcess.h"
#include "support/TestPrefix.h"

namespace {

using namespace std::chrono_literals;
using Halden::Qm::System::Host::Environment;
using Halden::Qm::System::Host::HostError;
using Halden::Qm::System::Host::HostErrorKind;
using Halden::Qm::System::Host::MutexWait;
using Halden::Qm::System::Host::NamedMutex;
using Halden::Qm::Testing::RecordPipe;
using Halden::Qm::Testing::StartChild;
using Halden::Qm::Testing::WaitChild;
using SyncService = Halden::Qm::Testing::PrefixTest;

constexpr std::u16string_view kName = u"944BE984-CF99-4c69-8B60-9A09993B154CErrorInfo";

std::unique_ptr<NamedMutex> open(std::u16string_view name = kName) {
    return Environment::Current().Sync().OpenMutex(name);
}

// Whether another thread can have the mutex within the wait.
MutexWait waitFromAnotherThread(std::u16string_view name, std::chrono::milliseconds wait) {
    MutexWait result = MutexWait::Acquired;
    std::thread other([&] { result = open(name)->Wait(wait); });
    other.join();
    return result;
}

// A child that owns the mutex, tells so, then waits for its end: killed, or
// told to release and leave.
pid_t startOwner(RecordPipe<char>& owned, RecordPipe<char>& leave) {
    return StartChild([&] {
        const auto mutex = open();
        if (mutex->Wait(5s) != MutexWait::Acquired || !owned.Send('o')) {
            return 1;
        }
        if (!leave.Receive(-1ms)) {
            return 2;
        }
        mutex->Release();
        return 0;
    });
}

TEST_F(SyncService, OneOwnerAtATimeAndOwnershipNests) {
    const auto mutex = open();
    ASSERT_EQ(mutex->Wait(0ms), MutexWait::Acquired);
    // The owner may wait again, and releases as often as it waited.
    ASSERT_EQ(mutex->Wait(0ms), MutexWait::Acquired);
    EXPECT_EQ(waitFromAnotherThread(kName, 0ms), MutexWait::TimedOut);
    mutex->Release();
    EXPECT_EQ(waitFromAnotherThread(kName, 20ms), MutexWait::TimedOut);
    mutex->Release();
    EXPECT_EQ(waitFromAnotherThread(kName, 0ms), MutexWait::Acquired);
    try {
        mutex->Release();
        ADD_FAILURE() << "released a mutex it did not own";
    } catch (const HostError& error) {
        EXPECT_EQ(error.Kind(), HostErrorKind::InvalidArgument);
    }
}

TEST_F(SyncService, NamesAreExactAndStayInTheObjectsFolder) {
    const auto mutex = open(u"ErrorInfo");
    ASSERT_EQ(mutex->Wait(0ms), MutexWait::Acquired);
    EXPECT_EQ(waitFromAnotherThread(u"errorinfo", 0ms), MutexWait::Acquired);
    const std::u16string awkward[] = {u"..",
                                      u"../../escape",
                                      u"a/b\\c",
                                      u"\u00e9\U0001F600",
                                      std::u16string(400, u'x'),
                                      std::u16string(400, u'x') + u"y"};
    for (const auto& name : awkward) {
        EXPECT_EQ(waitFromAnotherThread(name, 0ms), MutexWait::Acquired);
    }
    // Two long names with one start are two mutexes.
    const auto longName = open(awkward[4]);
    ASSERT_EQ(longName->Wait(0ms), MutexWait::Acquired);
    EXPECT_EQ(waitFromAnotherThread(awkward[5], 0ms), MutexWait::Acquired);
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_prefix.Path())) {
        if (entry.is_regular_file() && entry.path().extension() == ".mutex") {
            EXPECT_EQ(entry.path().parent_path(), m_prefix.Path() / "objects") << entry.path();
            EXPECT_LE(entry.path().filename().string().size(), 255U);
            ++files;
        }
    }
    EXPECT_EQ(files, 8);
    EXPECT_EQ(std::filesystem::status(m_prefix.Path() / "objects").permissions(),
              std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
}

TEST_F(SyncService, TwoPrefixesNeverShareAMutex) {
    const auto mutex = open();
    ASSERT_EQ(mutex->Wait(0ms), MutexWait::Acquired);
    const Halden::Qm::Testing::TestPrefix other;
    EXPECT_EQ(waitFromAnotherThread(kName, 0ms), MutexWait::Acquired);
}

TEST_F(SyncService, AnOwnerInAnotherProcessMakesAWaitTimeOut) {
    RecordPipe<char> owned;
    RecordPipe<char> leave;
    const pid_t owner = startOwner(owned, leave);
    ASSERT_TRUE(owned.Receive(10s));
    const auto mutex = open();
    EXPECT_EQ(mutex->Wait(150ms), MutexWait::TimedOut);
    ASSERT_TRUE(leave.Send('l'));
    EXPECT_EQ(mutex->Wait(10s), MutexWait::Acquired);
    EXPECT_EQ(WaitChild(owner), 0);
}

// An owner killed outright releases the mutex to the next waiter, which owns it
// and learns that it was abandoned; after that it is an ordinary mutex again.
TEST_F(SyncService, AKilledOwnerLetsTheNextWaiterGoOn) {
    RecordPipe<char> owned;
    RecordPipe<char> leave;
    const pid_t owner = startOwner(owned, leave);
    ASSERT_TRUE(owned.Receive(10s));
    const auto mutex = open();
    std::thread killer([owner] {
        std::this_thread::sleep_for(100ms);
        ::kill(owner, SIGKILL);
    });
    EXPECT_EQ(mutex->Wait(10s), MutexWait::Abandoned);
    killer.join();
    EXPECT_EQ(WaitChild(owner), 128 + SIGKILL);
    mutex->Release();
    EXPECT_EQ(waitFromAnotherThread(kName, 0ms), MutexWait::Acquired);
    EXPECT_EQ(mutex->Wait(0ms), MutexWait::Acquired);
}

TEST_F(SyncService, AHandleGoneWhileOwningReleases) {
    open()->Wait(0ms);
    {
        const auto mutex = open();
        ASSERT_EQ(mutex->Wait(0ms), MutexWait::Acquired);
        ASSERT_EQ(mutex->Wait(0ms), MutexWait::Acquired);
    }
    EXPECT_EQ(waitFromAnotherThread(kName, 0ms), MutexWait::Acquired);
}

TEST_F(SyncService, AnObjectsPathThatIsNoFolderIsAnError) {
    m_prefix.WriteFile("objects", "not a folder");
    EXPECT_THROW(open(), HostError);
}

} // namespace
