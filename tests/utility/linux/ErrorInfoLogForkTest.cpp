#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "System/String.h"
#include "host/Environment.h"
#include "support/ChildPipe.h"
#include "support/ChildProcess.h"
#include "support/ErrorInfoLogFiles.h"
#include "support/TestPrefix.h"
#include "utility/ErrorInfoLog.h"
#include "utility/RecordErrorInfoImpl.h"

// Writers of one error-info log in forked children, which start recording at
// once and are killed at any moment of a record. The writers in processes of
// their own on both systems are in ErrorInfoLogProcessesTest.
namespace {

using namespace std::chrono_literals;
using namespace Halden::Qm::Standard;
using namespace Halden::Qm::Standard::ErrorInfoLog;
using Halden::Qm::System::String;
using Halden::Qm::System::Host::Environment;
using Halden::Qm::System::Host::StorageOperation;
using StorageFailure = Halden::Qm::System::Host::StorageFailure;
using Halden::Qm::Testing::RecordPipe;
using Halden::Qm::Testing::StartChild;
using Halden::Qm::Testing::WaitChild;
using Lines = std::vector<std::u16string>;
using namespace Halden::Qm::Testing::ErrorInfoLogFiles;

class ErrorInfoForkedWriters : public LogFileTest {};

// Eight processes record at once: every record is there, once.
TEST_F(ErrorInfoForkedWriters, EightProcessesRecordingAtOnceLoseNothing) {
    constexpr int kProcesses = 8;
    constexpr int kRecords = 25;
    std::vector<pid_t> children;
    for (int process = 0; process < kProcesses; ++process) {
        children.push_back(StartChild([&, process] {
            for (int i = 0; i < kRecords; ++i) {
                const std::string message =
                    "process " + std::to_string(process) + " record " + std::to_string(i);
                if (!record(String::FromUtf8(message).View(), 0).written) {
                    return 1;
                }
            }
            return 0;
        }));
    }
    for (const pid_t child : children) {
        EXPECT_EQ(WaitChild(child), 0);
    }
    const auto lines = ParseLines(ContentOf(m_file));
    ASSERT_TRUE(lines);
    EXPECT_EQ(lines->size(), static_cast<std::size_t>(kProcesses * kRecords));
    std::set<std::u16string> distinct(lines->begin(), lines->end());
    EXPECT_EQ(distinct.size(), lines->size());
    for (int process = 0; process < kProcesses; ++process) {
        for (int i = 0; i < kRecords; ++i) {
            const std::string message = "process " + std::to_string(process) + " record " + std::to_string(i);
            EXPECT_TRUE(distinct.contains(std::u16string(kPrefix) + String::FromUtf8(message).Str()))
                << message;
        }
    }
    EXPECT_EQ(filesBeside(), std::set<std::string>{"ErrorInfo.log"});
}

// A host that stops the writer at one storage operation of the log, having
// said so, until it is killed.
class StopsWriter final : public Halden::Qm::System::Host::EnvironmentWrapper {
public:
    StopsWriter(Environment& target, StorageOperation operation, RecordPipe<char>& stopped)
        : EnvironmentWrapper(target), m_operation(operation), m_stopped(stopped) {}
    std::optional<StorageFailure>
    RunStorageOperation(StorageOperation operation, const std::filesystem::path& file,
                        const std::function<std::optional<StorageFailure>()>& perform) override {
        if (operation == m_operation) {
            const auto result = Target().RunStorageOperation(operation, file, perform);
            m_stopped.Send('s');
            for (;;) {
                ::pause();
            }
            return result;
        }
        return Target().RunStorageOperation(operation, file, perform);
    }

private:
    StorageOperation m_operation;
    RecordPipe<char>& m_stopped;
};

// A writer killed in the middle of a record, while writing the new content or
// flushing it: the log holds its old lines, whole, and the next writer goes on
// (the killed one's mutex abandoned) and adds its line.
TEST_F(ErrorInfoForkedWriters, AWriterKilledMidRecordLeavesTheOldLog) {
    const std::string old = ComposeContent(NumberedLines(30), 0);
    for (const auto operation : {StorageOperation::Write, StorageOperation::Sync}) {
        WriteFile(m_file, old);
        RecordPipe<char> stopped;
        const pid_t writer = StartChild([&] {
            StopsWriter host(Environment::Current(), operation, stopped);
            const Halden::Qm::System::Host::ScopedEnvironment installed(host);
            record(u"never");
            return 1;
        });
        ASSERT_TRUE(stopped.Receive(10s));
        ::kill(writer, SIGKILL);
        EXPECT_EQ(WaitChild(writer), 128 + SIGKILL);
        EXPECT_EQ(ContentOf(m_file), old);
        EXPECT_EQ(filesBeside(), std::set<std::string>{"ErrorInfo.log"});
        const auto result = record(u"after", 30, 2s);
        ASSERT_TRUE(result.written) << result.problem;
        const auto lines = ParseLines(ContentOf(m_file));
        ASSERT_TRUE(lines);
        EXPECT_EQ(lines->back(), std::u16string(kPrefix) + u"after");
        EXPECT_EQ(lines->size(), 30U);
    }
}

// Writers killed at random moments: every state of the file is a whole log.
TEST_F(ErrorInfoForkedWriters, WritersKilledAtRandomLeaveAWholeLog) {
    ASSERT_TRUE(record(u"start").written);
    for (int round = 0; round < 10; ++round) {
        const pid_t writer = StartChild([&] {
            for (int i = 0;; ++i) {
                record(String::FromUtf8("record " + std::to_string(i)).View());
            }
            return 0;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + 7 * round));
        ::kill(writer, SIGKILL);
        WaitChild(writer);
        const auto lines = ParseLines(ContentOf(m_file));
        ASSERT_TRUE(lines) << "round " << round;
        ASSERT_FALSE(lines->empty());
        EXPECT_LE(lines->size(), 30U);
        for (const auto& line : *lines) {
            EXPECT_EQ(line.substr(0, kPrefix.size()), kPrefix);
        }
        ASSERT_TRUE(record(u"between", 30, 2s).written) << "round " << round;
    }
}

} // namespace
