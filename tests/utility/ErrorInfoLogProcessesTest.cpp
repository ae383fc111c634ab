#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "System/String.h"
#include "host/Environment.h"
#include "support/ErrorInfoLogFiles.h"
#include "support/TestPrefix.h"
#include "support/WorkerProcess.h"
#include "utility/ErrorInfoLog.h"
#include "utility/RecordErrorInfoImpl.h"

// Writers of one error-info log in processes of their own, on Linux and on
// Windows alike: they serialise on the log's named mutex and replace the file
// whole, so records are never lost, and neither a killed writer nor a failing
// disk tears the log or leaves a file beside it.
namespace {

using namespace std::chrono_literals;
using namespace Halden::Qm::Standard;
using namespace Halden::Qm::Standard::ErrorInfoLog;
using Halden::Qm::System::String;
using Halden::Qm::System::Host::Environment;
using Halden::Qm::System::Host::HostErrorKind;
using Halden::Qm::System::Host::ScopedEnvironment;
using Halden::Qm::System::Host::StorageOperation;
using StorageFailure = Halden::Qm::System::Host::StorageFailure;
using Halden::Qm::Testing::Worker;
using Halden::Qm::Testing::WorkerArgument;
using Halden::Qm::Testing::WorkerArguments;
using Halden::Qm::Testing::WorkerPath;
using Halden::Qm::Testing::WorkerProcess;
using Lines = std::vector<std::u16string>;
using namespace Halden::Qm::Testing::ErrorInfoLogFiles;

// How long a writer waits for the mutex, and the test for a worker: bounds
// against a hang on a loaded machine (Wine's one server serves every test
// running at once), never a measure of speed; they stay well within the
// test's timeout, so that a stuck step fails with its name.
constexpr auto kLongWait = 120s;

std::string recordText(const std::string& writer, int record) {
    return writer + " record " + std::to_string(record);
}

// -- The workers. Each takes the test's prefix, log file and mutex name, and
// serves the prefix with a host environment of its own, as the test does.

struct LogArguments {
    std::filesystem::path prefix;
    std::filesystem::path file;
    std::u16string mutex;

    explicit LogArguments(const WorkerArguments& arguments)
        : prefix(WorkerPath(arguments.at(0))), file(WorkerPath(arguments.at(1))),
          mutex(String::FromUtf8(arguments.at(2)).Str()) {}
};

// Arguments: prefix, file, mutex, writer name, record count. Records
// "<writer> record <i>" that many times, keeping every line.
int recordMany(const WorkerArguments& arguments) {
    const LogArguments log(arguments);
    Halden::Qm::Testing::TestEnvironment environment(log.prefix);
    const ScopedEnvironment installed(environment);
    const int count = std::stoi(arguments.at(4));
    for (int i = 0; i < count; ++i) {
        const auto result =
            RecordIntoLogFile(log.file, log.mutex, String::FromUtf8(recordText(arguments.at(3), i)).View(), 0,
                              kTime, kLongWait);
        if (!result.written) {
            std::cerr << "record " << i << ": " << result.problem << "\n";
            return 1;
        }
    }
    return 0;
}
const Worker kRecordMany("ErrorInfoLog.RecordMany", recordMany);

// A host that, at one storage operation of the log, performs it, says so by
// making the marker file, and stops there until the process is killed.
class StopsWriter final : public Halden::Qm::System::Host::EnvironmentWrapper {
public:
    StopsWriter(Environment& target, StorageOperation operation, std::filesystem::path marker)
        : EnvironmentWrapper(target), m_operation(operation), m_marker(std::move(marker)) {}
    std::optional<StorageFailure>
    RunStorageOperation(StorageOperation operation, const std::filesystem::path& file,
                        const std::function<std::optional<StorageFailure>()>& perform) override {
        const auto result = Target().RunStorageOperation(operation, file, perform);
        if (operation == m_operation) {
            std::ofstream(m_marker) << "stopped\n";
            for (;;) {
                std::this_thread::sleep_for(1h);
            }
        }
        return result;
    }

private:
    StorageOperation m_operation;
    std::filesystem::path m_marker;
};

// Arguments: prefix, file, mutex, operation ("write" or "sync"), marker.
// Records one line, stopping at the operation; it never ends by itself.
int stopInRecord(const WorkerArguments& arguments) {
    const LogArguments log(arguments);
    Halden::Qm::Testing::TestEnvironment environment(log.prefix);
    const auto operation = arguments.at(3) == "write" ? StorageOperation::Write : StorageOperation::Sync;
    StopsWriter host(environment, operation, WorkerPath(arguments.at(4)));
    const ScopedEnvironment installed(host);
    const auto result = RecordIntoLogFile(log.file, log.mutex, u"never", 30, kTime, kLongWait);
    std::cerr << "the writer did not stop: " << (result.written ? "written" : result.problem) << "\n";
    return 1;
}
const Worker kStopInRecord("ErrorInfoLog.StopInRecord", stopInRecord);

// A host whose storage fails every operation of one kind.
class FailingDisk final : public Halden::Qm::System::Host::EnvironmentWrapper {
public:
    FailingDisk(Environment& target, StorageOperation operation, HostErrorKind error)
        : EnvironmentWrapper(target), m_operation(operation), m_error(error) {}
    std::optional<StorageFailure>
    RunStorageOperation(StorageOperation operation, const std::filesystem::path& file,
                        const std::function<std::optional<StorageFailure>()>& perform) override {
        if (operation == m_operation) {
            return StorageFailure{m_error};
        }
        return Target().RunStorageOperation(operation, file, perform);
    }

private:
    StorageOperation m_operation;
    HostErrorKind m_error;
};

// -- The tests.

class ErrorInfoProcesses : public Halden::Qm::Testing::PrefixTest {
protected:
    ErrorInfoProcesses() { std::filesystem::create_directory(m_folder); }

    // The log alone in a folder, so that anything else beside it shows. The
    // mutex's name is the test's own: on Windows the session's namespace is
    // shared by the tests running at once.
    std::filesystem::path m_folder = m_prefix.Path() / "log";
    std::filesystem::path m_file = m_folder / "ErrorInfo.log";
    std::string m_mutex =
        "944BE984-CF99-4c69-8B60-9A09993B154CErrorInfo." + m_prefix.Path().filename().string();

    WorkerArguments logArguments() const {
        return {WorkerArgument(m_prefix.Path()), WorkerArgument(m_file), m_mutex};
    }

    ErrorInfoRecordResult record(std::u16string_view message) {
        return RecordIntoLogFile(m_file, String::FromUtf8(m_mutex).View(), message, 30, kTime, kLongWait);
    }

    std::set<std::string> filesBeside() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }
};

// Eight processes record 25 lines each at once: every record is there, once,
// and no temporary file is left.
TEST_F(ErrorInfoProcesses, ManyProcessesRecordingAtOnceLoseNothing) {
    constexpr int kProcesses = 8;
    constexpr int kRecords = 25;
    std::vector<std::unique_ptr<WorkerProcess>> writers;
    for (int process = 0; process < kProcesses; ++process) {
        WorkerArguments arguments = logArguments();
        arguments.push_back("process " + std::to_string(process));
        arguments.push_back(std::to_string(kRecords));
        writers.push_back(std::make_unique<WorkerProcess>("ErrorInfoLog.RecordMany", arguments));
    }
    for (const auto& writer : writers) {
        EXPECT_EQ(writer->Wait(), 0);
    }
    const auto lines = ParseLines(ContentOf(m_file));
    ASSERT_TRUE(lines);
    EXPECT_EQ(lines->size(), static_cast<std::size_t>(kProcesses * kRecords));
    const std::set<std::u16string> distinct(lines->begin(), lines->end());
    EXPECT_EQ(distinct.size(), lines->size());
    for (int process = 0; process < kProcesses; ++process) {
        for (int i = 0; i < kRecords; ++i) {
            const std::string message = recordText("process " + std::to_string(process), i);
            EXPECT_TRUE(distinct.contains(std::u16string(kPrefix) + String::FromUtf8(message).Str()))
                << message;
        }
    }
    EXPECT_EQ(filesBeside(), std::set<std::string>{"ErrorInfo.log"});
}

// A writer killed in the middle of a record, while writing the new content or
// flushing it: the log holds its old lines, whole, and the next writer goes on
// (the killed one's mutex abandoned) and adds its line.
TEST_F(ErrorInfoProcesses, AWriterKilledMidRecordLeavesTheOldLog) {
    const std::string old = ComposeContent(NumberedLines(30), 0);
    for (const char* operation : {"write", "sync"}) {
        std::ofstream(m_file, std::ios::binary | std::ios::trunc) << old;
        const auto marker = m_prefix.Path() / (std::string("stopped-") + operation);
        WorkerArguments arguments = logArguments();
        arguments.push_back(operation);
        arguments.push_back(WorkerArgument(marker));
        WorkerProcess writer("ErrorInfoLog.StopInRecord", arguments);
        const auto bound = std::chrono::steady_clock::now() + kLongWait;
        while (!std::filesystem::exists(marker) && !writer.WaitFor(10ms) &&
               std::chrono::steady_clock::now() < bound) {
        }
        ASSERT_TRUE(std::filesystem::exists(marker)) << operation << ": the writer did not stop (exit code "
                                                     << writer.WaitFor(0ms).value_or(-1) << ")";
        writer.Kill();
        ASSERT_EQ(writer.WaitFor(kLongWait), WorkerProcess::kKilled) << operation << ": the killed writer";
        EXPECT_EQ(ContentOf(m_file), old) << operation;
        // Nothing but the log: the killed writer's temporary file had no name
        // (Linux) or was marked for deletion (Windows) while it was written.
        EXPECT_EQ(filesBeside(), std::set<std::string>{"ErrorInfo.log"}) << operation;
        const auto result = record(u"after");
        ASSERT_TRUE(result.written) << operation << ": " << result.problem;
        const auto lines = ParseLines(ContentOf(m_file));
        ASSERT_TRUE(lines);
        ASSERT_EQ(lines->size(), 30U) << operation;
        EXPECT_EQ(lines->back(), std::u16string(kPrefix) + u"after") << operation;
        EXPECT_EQ(lines->front(), u"line 1") << operation;
    }
}

// A disk that fails the write or the flush of the new content: the record
// fails naming the log, the old lines stay, and nothing is left beside them.
TEST_F(ErrorInfoProcesses, AFailingDiskLosesNoLineAndLeavesNoNewFile) {
    const std::string old = ComposeContent(NumberedLines(30), 0);
    const std::pair<StorageOperation, HostErrorKind> faults[] = {
        {StorageOperation::Write, HostErrorKind::NoSpace},
        {StorageOperation::Write, HostErrorKind::IoFailure},
        {StorageOperation::Sync, HostErrorKind::IoFailure}};
    for (const auto& [operation, error] : faults) {
        std::ofstream(m_file, std::ios::binary | std::ios::trunc) << old;
        FailingDisk disk(Environment::Current(), operation, error);
        {
            const ScopedEnvironment installed(disk);
            const auto result = record(u"lost");
            EXPECT_FALSE(result.written);
            EXPECT_NE(result.problem.find(m_file.string()), std::string::npos) << result.problem;
        }
        EXPECT_EQ(ContentOf(m_file), old);
        EXPECT_EQ(filesBeside(), std::set<std::string>{"ErrorInfo.log"});
    }
    EXPECT_TRUE(record(u"once the disk is well").written);
}

} // namespace
