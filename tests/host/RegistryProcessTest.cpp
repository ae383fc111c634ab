#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "System/String.h"
#include "host/HostError.h"
#include "host/RegistryHive.h"
#include "host/Token.h"
#include "host/linux/SqliteHive.h"
#include "support/ChildPipe.h"
#include "support/ChildProcess.h"
#include "support/TestPrefix.h"

namespace {

using Halden::Qm::System::String;
using Halden::Qm::System::Host::HostError;
using Halden::Qm::System::Host::HostErrorKind;
using Halden::Qm::System::Host::IsTokenElevated;
using Halden::Qm::System::Host::RegistryData;
using Halden::Qm::System::Host::RegistryHive;
using Halden::Qm::System::Host::SqliteHive;
using Halden::Qm::Testing::BecomeNobody;
using Halden::Qm::Testing::RecordPipe;
using Halden::Qm::Testing::RunInChild;
using Halden::Qm::Testing::StartChild;
using Halden::Qm::Testing::WaitChild;
using RegistryProcessTest = Halden::Qm::Testing::PrefixTest;

std::u16string numbered(const char* stem, long number) {
    return String::FromUtf8(stem + std::to_string(number)).Str();
}

// Several processes write and read one hive at once, each with two threads
// sharing the process's connection (some reopen the hive as they go): every
// write lands, every read sees either nothing yet or the right data, and no
// process sees an error.
TEST_F(RegistryProcessTest, ManyProcessesShareOneHive) {
    constexpr int kChildren = 6;
    constexpr int kThreads = 2;
    constexpr int kWrites = 75;
    std::vector<pid_t> children;
    for (int child = 0; child < kChildren; ++child) {
        children.push_back(StartChild([&] {
            int failures[kThreads] = {};
            const auto work = [&](int thread) {
                auto hive = RegistryHive::OpenMachine(true);
                const int writer = child * kThreads + thread;
                for (int write = 0; write < kWrites; ++write) {
                    if (child % 2 == 1 && write % 25 == 0) {
                        hive = RegistryHive::OpenMachine(true);
                    }
                    const std::u16string key = numbered("Shared\\Child", writer);
                    hive->SetValue(key, numbered("v", write), static_cast<std::uint32_t>(write));
                    if (hive->GetValue(key, numbered("V", write)) !=
                        RegistryData(static_cast<std::uint32_t>(write))) {
                        failures[thread] = 1;
                        return;
                    }
                    // Another writer's value: absent so far, or exactly what it wrote.
                    const int other = (writer + 1) % (kChildren * kThreads);
                    const auto seen = hive->GetValue(numbered("shared\\child", other), numbered("v", write));
                    if (seen && *seen != RegistryData(static_cast<std::uint32_t>(write))) {
                        failures[thread] = 2;
                        return;
                    }
                }
            };
            std::thread second([&] { work(1); });
            work(0);
            second.join();
            return failures[0] != 0 ? failures[0] : failures[1];
        }));
    }
    for (const pid_t pid : children) {
        EXPECT_EQ(WaitChild(pid), 0);
    }
    auto hive = RegistryHive::OpenMachine(false);
    EXPECT_EQ(hive->SubKeyNames(u"Shared").size(), static_cast<std::size_t>(kChildren * kThreads));
    for (int child = 0; child < kChildren * kThreads; ++child) {
        const std::u16string key = numbered("Shared\\Child", child);
        ASSERT_EQ(hive->ValueNames(key).size(), static_cast<std::size_t>(kWrites)) << child;
        for (int write = 0; write < kWrites; ++write) {
            EXPECT_EQ(hive->GetValue(key, numbered("v", write)),
                      RegistryData(static_cast<std::uint32_t>(write)));
        }
    }
    EXPECT_EQ(SqliteHive(RegistryHive::MachineHiveFile(), false).CheckIntegrity(), u"ok");
}

// One large value, rewritten in place by every write of the stream: the number
// in its first four bytes, the number's low byte in all others.
std::vector<std::uint8_t> streamPayload(std::uint32_t number) {
    std::vector<std::uint8_t> bytes(48 * 1024, static_cast<std::uint8_t>(number & 0xFF));
    for (std::size_t index = 0; index < 4; ++index) {
        bytes[index] = static_cast<std::uint8_t>(number >> (8 * index));
    }
    return bytes;
}

// A writer killed at some point of a stream of writes leaves a sound hive that
// holds every write it had reported done, and no half-written value.
TEST_F(RegistryProcessTest, AKilledWriterLosesNoAcknowledgedWrite) {
    const auto file = m_prefix.Path() / "hive.db";
    std::set<std::uint32_t> acknowledged;
    // Each round kills after another count of writes and another pause, so that
    // the kills land in different phases of a write.
    const std::pair<int, int> rounds[] = {{3, 0},    {7, 100},   {11, 250}, {13, 500},
                                          {17, 800}, {19, 1300}, {23, 2100}};
    for (const auto& [killAfter, pauseMicroseconds] : rounds) {
        RecordPipe<std::uint32_t> acknowledgements;
        ASSERT_TRUE(acknowledgements.IsOpen());
        const std::uint32_t first = static_cast<std::uint32_t>(killAfter) * 100'000;
        const pid_t pid = StartChild([&]() -> int {
            auto hive = RegistryHive::OpenFile(file, true);
            for (std::uint32_t number = first;; ++number) {
                hive->SetValue(u"Stream", u"Payload", streamPayload(number));
                hive->SetValue(u"Stream", numbered("n", number), number);
                if (!acknowledgements.Send(number)) {
                    return 3;
                }
            }
        });
        ASSERT_GE(pid, 0);
        acknowledgements.CloseSending();
        int seen = 0;
        std::uint32_t last = 0;
        while (const auto number = acknowledgements.Receive(std::chrono::milliseconds(-1))) {
            acknowledged.insert(*number);
            last = *number;
            if (++seen == killAfter) {
                usleep(static_cast<useconds_t>(pauseMicroseconds));
                kill(pid, SIGKILL);
            }
        }
        ASSERT_EQ(WaitChild(pid), 128 + SIGKILL);
        ASSERT_GE(seen, killAfter);

        EXPECT_EQ(SqliteHive(file, false).CheckIntegrity(), u"ok");
        auto hive = RegistryHive::OpenFile(file, false);
        for (const std::uint32_t done : acknowledged) {
            EXPECT_EQ(hive->GetValue(u"Stream", numbered("n", done)), RegistryData(done)) << done;
        }
        // The payload is the last acknowledged one, or the next one if its write
        // committed before the kill, never a mixture.
        const auto payload = hive->GetValue(u"Stream", u"Payload");
        ASSERT_TRUE(payload.has_value());
        const auto& bytes = std::get<std::vector<std::uint8_t>>(*payload);
        ASSERT_EQ(bytes.size(), 48U * 1024U);
        const std::uint32_t written =
            bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
        EXPECT_TRUE(written == last || written == last + 1) << written << " after " << last;
        EXPECT_EQ(bytes, streamPayload(written));
        // The hive takes writes again after the crash.
        RegistryHive::OpenFile(file, true)
            ->SetValue(u"Stream", u"after", static_cast<std::uint32_t>(killAfter));
        EXPECT_EQ(hive->GetValue(u"Stream", u"after"), RegistryData(static_cast<std::uint32_t>(killAfter)));
    }
}

// A user who does not own the machine hive reads it, cannot write it, is not
// elevated, and keeps a hive of their own.
TEST_F(RegistryProcessTest, UnprivilegedUserReadsMachineHiveAndOwnsUserHive) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    std::filesystem::permissions(m_prefix.Path(), std::filesystem::perms(0755));
    RegistryHive::OpenMachine(true)->SetValue(u"Software\\Halden", u"Folder", std::u16string(u"C:\\Video"));
    RegistryHive::OpenUser()->SetValue(u"Software\\Halden", u"Mine", std::u16string(u"root"));

    const int code = RunInChild([] {
        if (!BecomeNobody()) {
            return 10;
        }
        if (IsTokenElevated()) {
            return 11;
        }
        auto machine = RegistryHive::OpenMachine(false);
        if (machine->GetValue(u"software\\halden", u"folder") != RegistryData(std::u16string(u"C:\\Video"))) {
            return 12;
        }
        try {
            RegistryHive::OpenMachine(true);
            return 13;
        } catch (const HostError& error) {
            if (error.Kind() != HostErrorKind::AccessDenied) {
                return 16;
            }
        }
        auto user = RegistryHive::OpenUser();
        if (user->GetValue(u"Software\\Halden", u"Mine").has_value()) {
            return 14; // root's own value must not show through
        }
        user->SetValue(u"Software\\Halden", u"Mine", std::u16string(u"nobody"));
        return user->GetValue(u"Software\\Halden", u"Mine") == RegistryData(std::u16string(u"nobody")) ? 0
                                                                                                       : 15;
    });
    EXPECT_EQ(code, 0);

    const auto nobodyHive = m_prefix.Path() / "registry" / "users" / "65534" / "user.db";
    struct stat info {};
    ASSERT_EQ(stat(nobodyHive.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, Halden::Qm::Testing::kNobody);
    EXPECT_EQ(info.st_mode & 07777, 0600U);
    EXPECT_EQ(RegistryHive::OpenUser()->GetValue(u"Software\\Halden", u"Mine"),
              RegistryData(std::u16string(u"root")));
    EXPECT_EQ(RegistryHive::OpenMachine(false)->ValueNames(u"Software\\Halden").size(), 1U);
}

// A reader without write access works on a machine hive that a writer holds
// busy, and never sees "database is locked".
TEST_F(RegistryProcessTest, UnprivilegedReaderWaitsOutABusyWriter) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    std::filesystem::permissions(m_prefix.Path(), std::filesystem::perms(0755));
    RegistryHive::OpenMachine(true)->SetValue(u"Busy", u"n", std::uint32_t{0});
    const pid_t writer = StartChild([] {
        auto hive = RegistryHive::OpenMachine(true);
        for (std::uint32_t write = 1; write <= 300; ++write) {
            hive->SetValue(u"Busy", u"n", write);
        }
        return 0;
    });
    const int reader = RunInChild([] {
        if (!BecomeNobody()) {
            return 10;
        }
        auto hive = RegistryHive::OpenMachine(false);
        std::uint32_t last = 0;
        for (int read = 0; read < 300; ++read) {
            const auto value = hive->GetValue(u"Busy", u"n");
            if (!value || std::get<std::uint32_t>(*value) < last) {
                return 11;
            }
            last = std::get<std::uint32_t>(*value);
        }
        return 0;
    });
    EXPECT_EQ(WaitChild(writer), 0);
    EXPECT_EQ(reader, 0);
}

} // namespace
