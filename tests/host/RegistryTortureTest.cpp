// Eight processes write through the public API while the test kills them at
// random moments and starts them again. Afterwards every write a process
// reported done is there with its exact value, nothing half-written is, and
// both hives are sound. STANDARD_TORTURE_SECONDS sets how long it runs.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "System/Byte.h"
#include "System/String.h"
#include "System/StringArray.h"
#include "System/Win32/RegistryKey.h"
#include "host/RegistryHive.h"
#include "host/linux/SqliteHive.h"
#include "support/ChildPipe.h"
#include "support/ChildProcess.h"
#include "support/TestPrefix.h"

namespace {

using namespace Halden::Qm::System;
using Halden::Qm::Testing::RecordPipe;
using Halden::Qm::Testing::StartChild;
using Halden::Qm::Testing::WaitChild;
using Host::RegistryData;
using Win32::HKEY_CURRENT_USER;
using Win32::HKEY_LOCAL_MACHINE;
using Win32::RegistryKey;
using Clock = std::chrono::steady_clock;
using RegistryTortureTest = Halden::Qm::Testing::PrefixTest;

constexpr std::uint32_t kWorkers = 8;
constexpr double kDefaultSeconds = 10;
constexpr auto kLongestBetweenKills = std::chrono::microseconds(150'000);

// One write, known by its worker, the worker's run (a restarted worker is a
// new run) and its number in the run; everything else follows from these.
struct Write {
    std::uint32_t worker;
    std::uint32_t run;
    std::uint32_t number;
};

String decimal(std::uint64_t number) { return String::FromUtf8(std::to_string(number)); }

// Workers of even number write HKEY_CURRENT_USER, the others HKEY_LOCAL_MACHINE
// (as root, its owner and so elevated): four processes share each hive.
Win32::HKEY rootOf(std::uint32_t worker) { return worker % 2 == 0 ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }

String runKey(std::uint32_t worker, std::uint32_t run) {
    return String(u"Torture\\W") + decimal(worker) + u"R" + decimal(run);
}

// A new key every 16 writes, so that key creation is killed too.
String keyOf(const Write& write) {
    return runKey(write.worker, write.run) + u"\\K" + decimal(write.number / 16);
}

String nameOf(const Write& write) { return String(u"V") + decimal(write.number); }

// Every kind in turn; now and then a value that spans overflow pages.
RegistryData dataOf(const Write& write) {
    const std::uint32_t seed = write.worker * 1'000'003U ^ write.run * 7'919U ^ write.number * 2'654'435'761U;
    const std::u16string text = u"w" + decimal(write.worker).Str() + u" r" + decimal(write.run).Str() +
                                u" n" + decimal(write.number).Str() + u" ÄRGER \U0001D11E" +
                                std::u16string(seed % 300, u'x');
    switch (write.number % 4) {
    case 0:
        return text;
    case 1:
        return seed;
    case 2:
        return std::vector<std::u16string>{text, u"", u"C:\\" + decimal(seed).Str()};
    default: {
        std::vector<std::uint8_t> bytes(write.number % 25 == 3 ? 40'000 : seed % 5'000);
        for (std::size_t index = 0; index < bytes.size(); ++index) {
            bytes[index] = static_cast<std::uint8_t>(index * 31 + seed);
        }
        return bytes;
    }
    }
}

void writeThroughApi(RegistryKey& key, const String& name, const RegistryData& data) {
    if (const auto* text = std::get_if<std::u16string>(&data)) {
        key.SetValue(name, String(*text));
    } else if (const auto* number = std::get_if<std::uint32_t>(&data)) {
        key.SetValue(name, *number);
    } else if (const auto* strings = std::get_if<std::vector<std::u16string>>(&data)) {
        StringArray list;
        for (const auto& item : *strings) {
            list.AddString(String(item));
        }
        key.SetValue(name, list);
    } else {
        const auto& bytes = std::get<std::vector<std::uint8_t>>(data);
        key.SetValue(name, Byte(bytes.data(), bytes.size()));
    }
}

// The value through the API, read as the kind it should have.
std::optional<RegistryData> readThroughApi(const RegistryKey& key, const String& name,
                                           const RegistryData& like) {
    if (std::holds_alternative<std::u16string>(like)) {
        String text;
        return key.GetValue(name, text) ? std::optional<RegistryData>(text.Str()) : std::nullopt;
    }
    if (std::holds_alternative<std::uint32_t>(like)) {
        std::uint32_t number = 0;
        return key.GetValue(name, number) ? std::optional<RegistryData>(number) : std::nullopt;
    }
    if (std::holds_alternative<std::vector<std::u16string>>(like)) {
        StringArray list;
        if (!key.GetValue(name, list)) {
            return std::nullopt;
        }
        std::vector<std::u16string> strings;
        for (const auto& item : list.Items()) {
            strings.push_back(item.Str());
        }
        return strings;
    }
    Byte bytes;
    if (!key.GetValue(name, bytes)) {
        return std::nullopt;
    }
    const auto data = bytes.Data();
    return std::vector<std::uint8_t>(data.begin(), data.end());
}

// A worker writes until it is killed, reporting each write once SetValue has
// returned. It ends by itself only on an error.
pid_t startWorker(std::uint32_t worker, std::uint32_t run, const RecordPipe<Write>& done) {
    return StartChild([=, &done] {
        for (std::uint32_t number = 0;; ++number) {
            const Write write{worker, run, number};
            RegistryKey key(rootOf(worker), keyOf(write), true);
            writeThroughApi(key, nameOf(write), dataOf(write));
            if (!done.Send(write)) {
                return 3;
            }
        }
        return 0;
    });
}

double tortureSeconds() {
    const char* given = std::getenv("STANDARD_TORTURE_SECONDS");
    if (given == nullptr || *given == '\0') {
        return kDefaultSeconds;
    }
    char* end = nullptr;
    const double seconds = std::strtod(given, &end);
    return *end == '\0' && seconds > 0 ? seconds : kDefaultSeconds;
}

std::uint32_t numberAfter(const std::u16string& name, std::size_t prefix) {
    return static_cast<std::uint32_t>(std::stoul(String(name.substr(prefix)).ToUtf8()));
}

TEST_F(RegistryTortureTest, KilledWritersLoseNoAcknowledgedWrite) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "writes the machine hive as its owner, root";
    }
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const auto seconds = std::chrono::duration<double>(tortureSeconds());

    RecordPipe<Write> done;
    ASSERT_TRUE(done.IsOpen());
    std::vector<pid_t> workers(kWorkers);
    std::vector<std::uint32_t> runs(kWorkers, 0);
    for (std::uint32_t worker = 0; worker < kWorkers; ++worker) {
        workers[worker] = startWorker(worker, 0, done);
        ASSERT_GE(workers[worker], 0);
    }
    // The last acknowledged write of each run (worker, run).
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> lastDone;
    std::size_t acknowledged = 0;
    const auto note = [&](const Write& write) {
        lastDone[{write.worker, write.run}] = write.number; // a run reports in order
        ++acknowledged;
    };
    std::uniform_int_distribution<std::int64_t> pause(0, kLongestBetweenKills.count());
    std::uniform_int_distribution<std::uint32_t> anyWorker(0, kWorkers - 1);
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(seconds);
    auto nextKill = Clock::now() + std::chrono::microseconds(pause(random));
    int kills = 0;
    std::vector<int> unexpectedEnds;
    while (Clock::now() < end) {
        const auto until = std::min(nextKill, end);
        while (Clock::now() < until) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            if (const auto write = done.Receive(std::max(left, std::chrono::milliseconds(1)))) {
                note(*write);
            }
        }
        if (Clock::now() >= end) {
            break;
        }
        const std::uint32_t victim = anyWorker(random);
        ::kill(workers[victim], SIGKILL);
        if (const int status = WaitChild(workers[victim]); status != 128 + SIGKILL) {
            unexpectedEnds.push_back(status);
        }
        ++kills;
        workers[victim] = startWorker(victim, ++runs[victim], done);
        ASSERT_GE(workers[victim], 0);
        nextKill = Clock::now() + std::chrono::microseconds(pause(random));
    }
    for (const pid_t worker : workers) {
        ::kill(worker, SIGKILL);
        if (const int status = WaitChild(worker); status != 128 + SIGKILL) {
            unexpectedEnds.push_back(status);
        }
    }
    done.CloseSending();
    while (const auto write = done.Receive(std::chrono::milliseconds(-1))) {
        note(*write);
    }
    EXPECT_TRUE(unexpectedEnds.empty()) << "a worker failed (exit status " << unexpectedEnds.front() << ")";
    EXPECT_GT(acknowledged, kWorkers);
    std::vector<std::size_t> perWorker(kWorkers, 0);
    for (const auto& [run, last] : lastDone) {
        perWorker[run.first] += last + 1;
    }
    std::printf("%zu acknowledged writes (fewest by one worker: %zu), %d kills in %.0f s, seed %u\n",
                acknowledged, *std::min_element(perWorker.begin(), perWorker.end()), kills, seconds.count(),
                seed);
    RecordProperty("acknowledged", static_cast<int>(acknowledged));
    RecordProperty("kills", kills);

    // Both hives are sound (the first read rolls back a journal the last kill left).
    const auto machine = Host::RegistryHive::MachineHiveFile();
    const auto user = m_prefix.Path() / "registry" / "users" / std::to_string(geteuid()) / "user.db";
    for (const auto& file : {machine, user}) {
        EXPECT_EQ(Host::SqliteHive(file, true).CheckIntegrity(), u"ok") << file;
    }
    // Every acknowledged write is there with its value, through the API.
    std::size_t missing = 0;
    for (const auto& [run, last] : lastDone) {
        for (std::uint32_t number = 0; number <= last && missing < 10; ++number) {
            const Write write{run.first, run.second, number};
            const RegistryData expected = dataOf(write);
            const RegistryKey key(rootOf(write.worker), keyOf(write), false);
            if (readThroughApi(key, nameOf(write), expected) != expected) {
                ADD_FAILURE() << "write " << number << " of worker " << run.first << ", run " << run.second;
                ++missing;
            }
        }
    }
    // Whatever else the hives hold is a whole write: the value its name calls
    // for, and at most the one write after a run's last acknowledged one.
    std::size_t found = 0;
    for (const auto& file : {machine, user}) {
        const Host::SqliteHive hive(file, false);
        for (const auto& runName : hive.SubKeyNames(u"Torture")) {
            const auto r = runName.find(u'R');
            const std::uint32_t worker = numberAfter(runName.substr(0, r), 1);
            const std::uint32_t run = numberAfter(runName, r + 1);
            const auto last = lastDone.find({worker, run});
            for (const auto& keyName : hive.SubKeyNames(u"Torture\\" + runName)) {
                const std::u16string key = u"Torture\\" + runName + u"\\" + keyName;
                for (const auto& valueName : hive.ValueNames(key)) {
                    const Write write{worker, run, numberAfter(valueName, 1)};
                    ++found;
                    EXPECT_EQ(hive.GetValue(key, valueName), dataOf(write)) << String(key).ToUtf8();
                    const std::int64_t allowed = last == lastDone.end() ? 0 : std::int64_t{last->second} + 1;
                    EXPECT_LE(write.number, allowed) << String(key).ToUtf8() << " has a write never begun";
                }
            }
        }
    }
    EXPECT_GE(found, acknowledged);
}

} // namespace
