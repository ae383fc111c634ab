#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "System/String.h"
#include "host/Environment.h"
#include "host/HostError.h"
#include "host/SyncService.h"
#include "support/ChildPipe.h"
#include "support/ChildProcess.h"
#include "support/TestPrefix.h"
#include "utility/ErrorInfoLog.h"
#include "utility/RecordErrorInfoImpl.h"

// Another local user (uid 65534, a real process of that user) against the
// named mutex of the error-info log that root writes: whatever it writes,
// plants or holds, root's records never crash, never stall for good, and every
// record that reports success is in the log.
namespace {

using namespace std::chrono_literals;
using Halden::Qm::Standard::RecordIntoLogFile;
using Halden::Qm::System::String;
using Halden::Qm::System::Host::Environment;
using Halden::Qm::System::Host::HostError;
using Halden::Qm::System::Host::HostErrorKind;
using Halden::Qm::System::Host::MutexWait;
using Halden::Qm::System::Host::NamedMutex;
using Halden::Qm::Testing::BecomeNobody;
using Halden::Qm::Testing::kNobody;
using Halden::Qm::Testing::RecordPipe;
using Halden::Qm::Testing::ReportFromChild;
using Halden::Qm::Testing::RunInChild;
using Halden::Qm::Testing::StartChild;
using Halden::Qm::Testing::WaitChild;
namespace ErrorInfoLog = Halden::Qm::Standard::ErrorInfoLog;

constexpr std::u16string_view kName = u"944BE984-CF99-4c69-8B60-9A09993B154CErrorInfo";
constexpr ErrorInfoLog::LineTime kTime{2024, 3, 7, 9, 5, 1};

std::unique_ptr<NamedMutex> open() { return Environment::Current().Sync().OpenMutex(kName); }

std::string contentOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every file under the folder that the calling user can open for writing.
std::vector<std::filesystem::path> writableFiles(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
        if (::access(entry.path().c_str(), W_OK) == 0 && entry.is_regular_file()) {
            files.push_back(entry.path());
        }
    }
    return files;
}

// Garbage of every kind written over a file: zeros, ones, a stretch of the
// marks set, a cut, a long tail.
void scribble(const std::filesystem::path& file, int round) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    const char fills[] = {'\0', '\xFF', '\x01', 'M'};
    const std::string garbage(1 << 16, fills[round % 4]);
    [[maybe_unused]] ssize_t ignored = ::pwrite(fd, garbage.data(), garbage.size(), 0);
    if (round % 5 == 4) {
        [[maybe_unused]] const int cut = ::ftruncate(fd, round % 2 == 0 ? 0 : 7);
    }
    if (round % 7 == 6) {
        ignored = ::pwrite(fd, garbage.data(), 4096, off_t{1} << 40);
    }
    ::close(fd);
}

class SyncServiceAttack : public Halden::Qm::Testing::PrefixTest {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "acting as uid 65534 needs root";
        }
        // The attacker must reach the prefix, as every user of a machine's.
        ASSERT_EQ(::chmod(m_prefix.Path().c_str(), 0755), 0);
    }

    std::filesystem::path objects() const { return m_prefix.Path() / "objects"; }
    std::filesystem::path lockFile() const { return objects() / "locks"; }
    std::filesystem::path markFile() const { return objects() / "marks"; }

    Halden::Qm::Standard::ErrorInfoRecordResult record(const std::string& message,
                                                       std::chrono::milliseconds wait = 10s) {
        return RecordIntoLogFile(m_file, kName, String::FromUtf8(message).View(), 0, kTime, wait);
    }

    // The log's lines; every one of them whole.
    std::vector<std::u16string> logLines() const {
        const auto lines = ErrorInfoLog::ParseLines(contentOf(m_file));
        return lines ? *lines : std::vector<std::u16string>{};
    }

    // The body as the attacker: its exit code, 99 when it could not become one.
    static int asNobody(const std::function<int()>& body) {
        return RunInChild([&] { return BecomeNobody() ? body() : 99; });
    }

    std::filesystem::path m_file = m_prefix.Path() / "ErrorInfo.log";
};

// The folder is root's and closed: the attacker can neither add, rename nor
// remove an entry, nor write the lock file, and whatever it writes into the
// mark file leaves root's records working.
TEST_F(SyncServiceAttack, GarbageInEveryWritableFileChangesNothing) {
    ASSERT_TRUE(record("before").written);
    EXPECT_EQ(asNobody([&] {
                  const auto planted = objects() / "planted";
                  if (::mkdir(planted.c_str(), 0777) == 0 || ::creat(planted.c_str(), 0600) >= 0 ||
                      ::rename(lockFile().c_str(), planted.c_str()) == 0 ||
                      ::unlink(lockFile().c_str()) == 0) {
                      return 1;
                  }
                  return writableFiles(objects()) == std::vector<std::filesystem::path>{markFile()} ? 0 : 2;
              }),
              0);
    for (int round = 0; round < 8; ++round) {
        ASSERT_EQ(asNobody([&] {
                      for (const auto& file : writableFiles(objects())) {
                          scribble(file, round);
                      }
                      return 0;
                  }),
                  0);
        const auto mutex = open();
        const MutexWait wait = mutex->Wait(10s);
        // A scribbled mark may only claim a false abandonment.
        EXPECT_NE(wait, MutexWait::TimedOut) << "round " << round;
        mutex->Release();
        const auto result = record("round " + std::to_string(round));
        EXPECT_TRUE(result.written) << "round " << round << ": " << result.problem;
    }
    EXPECT_EQ(logLines().size(), 9U);
}

// The attacker takes the mutex as any user may, or writes an owner's mark,
// and dies: root's next wait goes on; a wait while the attacker holds it ends
// in time instead of stalling, and so does the record.
TEST_F(SyncServiceAttack, AnAttackerThatHoldsOrFakesAnOwnerThenDiesStopsNothing) {
    ASSERT_TRUE(record("before").written);
    RecordPipe<char> held;
    const pid_t attacker = StartChild([&] {
        if (!BecomeNobody()) {
            return 99;
        }
        const auto mutex = open();
        if (mutex->Wait(10s) == MutexWait::TimedOut || !held.Send('h')) {
            return 1;
        }
        for (;;) {
            ::pause();
        }
    });
    ASSERT_TRUE(held.Receive(10s));
    EXPECT_EQ(open()->Wait(50ms), MutexWait::TimedOut);
    const auto refused = record("while held", 50ms);
    EXPECT_FALSE(refused.written);
    ::kill(attacker, SIGKILL);
    EXPECT_EQ(WaitChild(attacker), 128 + SIGKILL);
    {
        const auto mutex = open();
        EXPECT_EQ(mutex->Wait(10s), MutexWait::Abandoned);
        mutex->Release();
    }
    // A faked owner: every mark set, by hand.
    ASSERT_EQ(asNobody([&] {
                  scribble(markFile(), 2);
                  return 0;
              }),
              0);
    const auto result = record("after");
    EXPECT_TRUE(result.written) << result.problem;
    EXPECT_EQ(logLines().size(), 2U);
}

// Where the attacker can write the folder (a prefix made before, whose
// objects/ is 01777), it makes the lock or mark file first, as its own file,
// a link or a FIFO; or a hard link to a file of root's is there (made where
// the kernel does not protect hard links). Root does not use it: it closes
// the folder, removes the plant and makes its own; a link's target is never
// written nor its mode changed.
TEST_F(SyncServiceAttack, ALockFilePlantedFirstIsNeverUsed) {
    const auto secret = m_prefix.Path() / "secret";
    m_prefix.WriteFile("secret", "root's own");
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    struct Plant {
        const char* name;
        std::function<bool(const std::filesystem::path&)> make;
        bool byRoot = false;
    };
    const Plant plants[] = {
        {"its own file, mode 0600",
         [&](const std::filesystem::path& at) {
             const int fd = ::open(at.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
             return fd >= 0 && ::close(fd) == 0;
         }},
        {"its own file, mode 0666",
         [&](const std::filesystem::path& at) {
             const int fd = ::open(at.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0666);
             return fd >= 0 && ::fchmod(fd, 0666) == 0 && ::close(fd) == 0;
         }},
        {"a link to root's file",
         [&](const std::filesystem::path& at) { return ::symlink(secret.c_str(), at.c_str()) == 0; }},
        {"a FIFO", [&](const std::filesystem::path& at) { return ::mkfifo(at.c_str(), 0666) == 0; }},
        {"a hard link to root's file",
         [&](const std::filesystem::path& at) { return ::link(secret.c_str(), at.c_str()) == 0; }, true},
    };
    for (const auto& plant : plants) {
        std::filesystem::remove_all(objects());
        ASSERT_TRUE(std::filesystem::create_directory(objects()));
        ASSERT_EQ(::chmod(objects().c_str(), 01777), 0);
        for (const auto& at : {lockFile(), markFile()}) {
            if (plant.byRoot) {
                ASSERT_TRUE(plant.make(at)) << plant.name;
            } else {
                ASSERT_EQ(asNobody([&] { return plant.make(at) ? 0 : 1; }), 0) << plant.name;
            }
        }
        const auto result = record(plant.name);
        EXPECT_TRUE(result.written) << plant.name << ": " << result.problem;
        struct stat info {};
        ASSERT_EQ(::lstat(lockFile().c_str(), &info), 0) << plant.name;
        EXPECT_TRUE(S_ISREG(info.st_mode)) << plant.name;
        EXPECT_EQ(info.st_uid, 0U) << plant.name;
        EXPECT_EQ(info.st_mode & 07777, 0644U) << plant.name;
        ASSERT_EQ(::lstat(markFile().c_str(), &info), 0) << plant.name;
        EXPECT_TRUE(S_ISREG(info.st_mode)) << plant.name;
        EXPECT_EQ(info.st_uid, 0U) << plant.name;
        EXPECT_EQ(info.st_nlink, 1U) << plant.name;
        EXPECT_EQ(std::filesystem::status(objects()).permissions(), std::filesystem::perms(0755))
            << plant.name;
        EXPECT_EQ(contentOf(secret), "root's own") << plant.name;
        EXPECT_EQ(std::filesystem::status(secret).permissions(), std::filesystem::perms(0600)) << plant.name;
        // The attacker no longer comes between root's writers.
        EXPECT_EQ(asNobody([&] { return ::unlink(lockFile().c_str()) == 0 ? 1 : 0; }), 0) << plant.name;
    }
}

// What a user who may not make or mend the objects finds: an error that names
// the file, at once, never a wait; and root's records go on.
TEST_F(SyncServiceAttack, AUserWhoMayNotMakeTheLockFileIsToldSo) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"no objects folder", [] {}},
        {"an open folder without a lock file",
         [&] {
             std::filesystem::create_directory(objects());
             ::chmod(objects().c_str(), 01777);
         }},
        {"a lock file of a third user",
         [&] {
             std::filesystem::create_directory(objects());
             ::chmod(objects().c_str(), 01777);
             m_prefix.WriteFile("objects/locks", "");
             ::chmod(lockFile().c_str(), 0666);
             ::chown(lockFile().c_str(), kNobody - 1, kNobody - 1);
         }},
        {"a folder of a third user",
         [&] {
             std::filesystem::create_directory(objects());
             ::chown(objects().c_str(), kNobody - 1, kNobody - 1);
         }},
    };
    for (const auto& test : cases) {
        std::filesystem::remove_all(objects());
        test.arrange();
        const std::string report = ReportFromChild([&] {
            if (!BecomeNobody()) {
                return std::string("not nobody");
            }
            try {
                open();
                return std::string("opened");
            } catch (const HostError& error) {
                const bool named = std::string(error.what()).find(objects().string()) != std::string::npos;
                return std::string(named ? "named " : "unnamed ") + error.what();
            }
        });
        EXPECT_EQ(report.rfind("named ", 0), 0U) << test.name << ": " << report;
        EXPECT_NE(report.find("root or the prefix's owner"), std::string::npos)
            << test.name << ": " << report;
        std::filesystem::remove_all(objects());
        EXPECT_TRUE(record(test.name).written) << test.name;
    }
}

// Four root writers record 60 lines each while the attacker zeroes, cuts and
// scribbles the lock file without pause: no writer crashes or stalls, and the
// log holds exactly the records that reported success, all of them.
TEST_F(SyncServiceAttack, ScribblingWhileRootWritesLosesNoRecord) {
    constexpr int kWriters = 4;
    constexpr int kRecords = 60;
    ASSERT_TRUE(record("start").written);
    const pid_t attacker = StartChild([&] {
        if (!BecomeNobody()) {
            return 99;
        }
        for (int round = 0;; ++round) {
            scribble(lockFile(), round);
            scribble(markFile(), round);
        }
    });
    RecordPipe<int> written;
    std::vector<pid_t> writers;
    for (int writer = 0; writer < kWriters; ++writer) {
        writers.push_back(StartChild([&, writer] {
            for (int i = 0; i < kRecords; ++i) {
                if (record("writer " + std::to_string(writer) + " record " + std::to_string(i)).written &&
                    !written.Send(writer * kRecords + i)) {
                    return 1;
                }
            }
            return 0;
        }));
    }
    written.CloseSending();
    std::set<int> succeeded;
    while (const auto which = written.Receive(-1ms)) {
        succeeded.insert(*which);
    }
    for (const pid_t writer : writers) {
        EXPECT_EQ(WaitChild(writer), 0);
    }
    ::kill(attacker, SIGKILL);
    EXPECT_EQ(WaitChild(attacker), 128 + SIGKILL);
    const auto lines = logLines();
    const std::set<std::u16string> distinct(lines.begin(), lines.end());
    EXPECT_EQ(distinct.size(), lines.size());
    EXPECT_EQ(lines.size(), succeeded.size() + 1);
    for (const int which : succeeded) {
        const std::string message =
            "writer " + std::to_string(which / kRecords) + " record " + std::to_string(which % kRecords);
        EXPECT_TRUE(distinct.contains(ErrorInfoLog::ComposeLine(String::FromUtf8(message).View(), kTime)))
            << message;
    }
    EXPECT_EQ(succeeded.size(), static_cast<std::size_t>(kWriters * kRecords)) << "no record failed";
}

// A root writer killed while it holds the mutex: the next writer goes on.
TEST_F(SyncServiceAttack, AWriterKilledHoldingTheMutexLetsTheNextGoOn) {
    RecordPipe<char> held;
    const pid_t writer = StartChild([&] {
        const auto mutex = open();
        if (mutex->Wait(10s) == MutexWait::TimedOut || !held.Send('h')) {
            return 1;
        }
        for (;;) {
            ::pause();
        }
    });
    ASSERT_TRUE(held.Receive(10s));
    ::kill(writer, SIGKILL);
    EXPECT_EQ(WaitChild(writer), 128 + SIGKILL);
    const auto result = record("after the kill");
    EXPECT_TRUE(result.written) << result.problem;
    EXPECT_EQ(logLines().size(), 1U);
}

// Root's lock file is the lock wherever else it is linked. The attacker can
// neither write it nor, where the kernel protects hard links, link it into a
// folder it may write (as registry/users); a link made anyway (where links are
// not protected, or while the file was open to all) changes nothing: root
// never replaces the file, and while two root writers and a limited user
// record at once, every record is acknowledged and in the log.
TEST_F(SyncServiceAttack, AHardLinkNeitherSplitsNorStopsTheLock) {
    constexpr int kWriters = 3; // the last one the limited user
    constexpr int kRecords = 100;
    const auto shared = m_prefix.Path() / "shared";
    const auto logs = m_prefix.Path() / "logs";
    for (const auto& [folder, mode] : {std::pair{shared, 01777}, std::pair{logs, 0777}}) {
        ASSERT_TRUE(std::filesystem::create_directory(folder));
        ASSERT_EQ(::chmod(folder.c_str(), static_cast<mode_t>(mode)), 0);
    }
    // Every writer may replace the log in its folder.
    m_file = logs / "ErrorInfo.log";
    ASSERT_TRUE(record("start").written);
    std::ifstream protection("/proc/sys/fs/protected_hardlinks");
    int protectedLinks = 0;
    protection >> protectedLinks;
    EXPECT_EQ(asNobody([&] {
                  if (::open(lockFile().c_str(), O_WRONLY | O_CLOEXEC) >= 0) {
                      return 1;
                  }
                  return protectedLinks == 1 && ::link(lockFile().c_str(), (shared / "taken").c_str()) == 0
                             ? 2
                             : 0;
              }),
              0);
    ASSERT_EQ(::link(lockFile().c_str(), (shared / "linked").c_str()), 0);
    struct stat before {};
    ASSERT_EQ(::lstat(lockFile().c_str(), &before), 0);

    RecordPipe<int> written;
    std::vector<pid_t> writers;
    for (int writer = 0; writer < kWriters; ++writer) {
        writers.push_back(StartChild([&, writer] {
            if (writer == kWriters - 1 && !BecomeNobody()) {
                return 99;
            }
            for (int i = 0; i < kRecords; ++i) {
                const auto result =
                    record("writer " + std::to_string(writer) + " record " + std::to_string(i));
                if (!result.written) {
                    std::fprintf(stderr, "writer %d: %s\n", writer, result.problem.c_str());
                    return 2;
                }
                if (!written.Send(writer * kRecords + i)) {
                    return 1;
                }
            }
            return 0;
        }));
    }
    written.CloseSending();
    std::set<int> succeeded;
    while (const auto which = written.Receive(-1ms)) {
        succeeded.insert(*which);
    }
    for (const pid_t writer : writers) {
        EXPECT_EQ(WaitChild(writer), 0);
    }
    EXPECT_EQ(succeeded.size(), static_cast<std::size_t>(kWriters * kRecords));
    const auto lines = logLines();
    const std::set<std::u16string> distinct(lines.begin(), lines.end());
    EXPECT_EQ(distinct.size(), lines.size());
    EXPECT_EQ(lines.size(), succeeded.size() + 1);
    for (const int which : succeeded) {
        const std::string message =
            "writer " + std::to_string(which / kRecords) + " record " + std::to_string(which % kRecords);
        EXPECT_TRUE(distinct.contains(ErrorInfoLog::ComposeLine(String::FromUtf8(message).View(), kTime)))
            << message;
    }
    struct stat after {};
    ASSERT_EQ(::lstat(lockFile().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2U);
    EXPECT_EQ(after.st_mode & 07777, 0644U);
}

} // namespace
