#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/Environment.h"
#include "host/HostError.h"
#include "host/SyncService.h"
#include "host/linux/LinuxEnvironment.h"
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
    // No name makes a file of its own: the prefix holds only the lock file
    // and the mark file.
    std::set<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_prefix.Path())) {
        files.insert(entry.path());
    }
    EXPECT_EQ(files, (std::set<std::filesystem::path>{m_prefix.Path() / "objects",
                                                      m_prefix.Path() / "objects" / "locks",
                                                      m_prefix.Path() / "objects" / "marks"}));
}

// The folder is closed to others (0755); the lock file, which others lock
// through read-only descriptors, is closed to their writes (0644); the mark
// file, which every owner of a mutex writes, is open (0666); all the prefix
// owner's.
TEST_F(SyncService, TheOwnerMakesAClosedFolderAndItsFiles) {
    const mode_t umask = ::umask(077);
    const auto mutex = open();
    ::umask(umask);
    struct Expected {
        const char* name;
        bool folder;
        mode_t mode;
    };
    const Expected expected[] = {{"", true, 0755}, {"locks", false, 0644}, {"marks", false, 0666}};
    for (const auto& entry : expected) {
        struct stat info {};
        ASSERT_EQ(::lstat((m_prefix.Path() / "objects" / entry.name).c_str(), &info), 0) << entry.name;
        EXPECT_EQ(S_ISDIR(info.st_mode), entry.folder) << entry.name;
        EXPECT_EQ(S_ISREG(info.st_mode), !entry.folder) << entry.name;
        EXPECT_EQ(info.st_mode & 07777, entry.mode) << entry.name;
        EXPECT_EQ(info.st_uid, ::geteuid()) << entry.name;
    }
}

// A lock file made open to all before is closed to others' writes in place:
// the same file, so that a process holding it open stays under its locks,
// whatever other links it has.
TEST_F(SyncService, AnOldLockFileOpenToAllIsClosedInPlace) {
    const auto lockFile = m_prefix.Path() / "objects" / "locks";
    ASSERT_TRUE(std::filesystem::create_directory(m_prefix.Path() / "objects"));
    m_prefix.WriteFile("objects/locks", "");
    ASSERT_EQ(::chmod(lockFile.c_str(), 0666), 0);
    ASSERT_EQ(::link(lockFile.c_str(), (m_prefix.Path() / "elsewhere").c_str()), 0);
    struct stat before {};
    ASSERT_EQ(::lstat(lockFile.c_str(), &before), 0);
    RecordPipe<char> owned;
    RecordPipe<char> leave;
    const pid_t owner = startOwner(owned, leave);
    ASSERT_TRUE(owned.Receive(10s));
    EXPECT_EQ(open()->Wait(0ms), MutexWait::TimedOut);
    struct stat after {};
    ASSERT_EQ(::lstat(lockFile.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2U);
    EXPECT_EQ(after.st_mode & 07777, 0644U);
    ASSERT_TRUE(leave.Send('l'));
    EXPECT_EQ(WaitChild(owner), 0);
    EXPECT_EQ(open()->Wait(0ms), MutexWait::Acquired);
}

// A prefix made before had a folder everyone could write (01777) with a file
// per name: its owner closes the folder and goes on with the lock file.
TEST_F(SyncService, AnOldOpenFolderIsClosedByItsOwner) {
    const auto objects = m_prefix.Path() / "objects";
    m_prefix.WriteFile("objects/944BE984-CF99-4c69-8B60-9A09993B154CErrorInfo.mutex",
                       std::string(64, '\xFF'));
    ASSERT_EQ(::chmod(objects.c_str(), 01777), 0);
    const auto mutex = open();
    EXPECT_EQ(mutex->Wait(0ms), MutexWait::Acquired);
    EXPECT_EQ(std::filesystem::status(objects).permissions(), std::filesystem::perms(0755));
    EXPECT_EQ(waitFromAnotherThread(kName, 0ms), MutexWait::TimedOut);
}

// As a Windows mutex, ownership belongs to the thread, not the handle: the
// owner may wait through a second handle of the name, and the mutex is free
// only when every ownership through every handle is given back.
TEST_F(SyncService, TheOwningThreadOwnsThroughEveryHandle) {
    auto first = open();
    const auto second = open();
    ASSERT_EQ(first->Wait(0ms), MutexWait::Acquired);
    ASSERT_EQ(second->Wait(0ms), MutexWait::Acquired);
    first->Release();
    EXPECT_EQ(waitFromAnotherThread(kName, 0ms), MutexWait::TimedOut);
    ASSERT_EQ(first->Wait(0ms), MutexWait::Acquired);
    first.reset(); // gives back what it took, not what the second took
    EXPECT_EQ(waitFromAnotherThread(kName, 0ms), MutexWait::TimedOut);
    second->Release();
    EXPECT_EQ(waitFromAnotherThread(kName, 0ms), MutexWait::Acquired);
}

// A thread of the process that ends while owning abandons the mutex to the
// next thread; the dead thread's handle counts nothing afterwards.
TEST_F(SyncService, AThreadThatEndsOwningAbandonsIt) {
    std::unique_ptr<NamedMutex> left;
    std::thread owner([&] {
        left = open();
        left->Wait(0ms);
    });
    owner.join();
    const auto mutex = open();
    ASSERT_EQ(mutex->Wait(10s), MutexWait::Abandoned);
    left.reset();
    EXPECT_EQ(waitFromAnotherThread(kName, 0ms), MutexWait::TimedOut);
    mutex->Release();
    EXPECT_EQ(waitFromAnotherThread(kName, 0ms), MutexWait::Acquired);
}

// A forked child has its own locks: a handle it inherited owns nothing and
// waits like any other process's.
TEST_F(SyncService, AForkedChildOwnsNothingOfItsParent) {
    const auto mutex = open();
    ASSERT_EQ(mutex->Wait(0ms), MutexWait::Acquired);
    const int child = Halden::Qm::Testing::RunInChild([&] {
        try {
            mutex->Release();
            return 1;
        } catch (const HostError&) {
        }
        if (mutex->Wait(0ms) != MutexWait::TimedOut || open()->Wait(0ms) != MutexWait::TimedOut) {
            return 2;
        }
        return 0;
    });
    EXPECT_EQ(child, 0);
    EXPECT_EQ(waitFromAnotherThread(kName, 0ms), MutexWait::TimedOut) << "the child's exit released it";
    mutex->Release();
    EXPECT_EQ(
        Halden::Qm::Testing::RunInChild([] { return open()->Wait(0ms) == MutexWait::Acquired ? 0 : 1; }), 0);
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
