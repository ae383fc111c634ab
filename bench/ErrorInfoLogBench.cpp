// The error-info log. One record against the bare work it must do on the same
// file: read the file, write the new content to a file beside it, flush that
// to disk, rename it over the log and flush the folder (the rename's own
// durability). The record adds the named mutex, the parsing, the line and the
// composition. And the records per second of one process against eight
// recording at once on one log: each case makes the same number of records per
// iteration, so the eight may take at most twice the time of the one (half the
// rate) to meet the goal. Last, a record on a log of 64 MiB (one planted in
// the shared folder, say) against the bare durable replace of the same
// content: the record carries the old lines over as bytes, so it may cost at
// most twice that.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchRatios.h"
#include "host/Environment.h"
#include "host/linux/LinuxEnvironment.h"
#include "utility/ErrorInfoLog.h"
#include "utility/RecordErrorInfoImpl.h"

namespace {

using namespace Halden::Qm;
using namespace Halden::Qm::Standard;

constexpr std::u16string_view kMutex = u"944BE984-CF99-4c69-8B60-9A09993B154CErrorInfo";
constexpr std::u16string_view kMessage =
    u"Recording could not start because the recording folder is not available.|1234|2000|3|12|-1";
constexpr int kRecordsPerIteration = 80;

// A prefix of its own holding a trouble log of 30 typical lines; its
// environment is in force only while a case of this file runs.
class LogMachine {
public:
    static LogMachine& Get() {
        static LogMachine machine;
        return machine;
    }
    const std::filesystem::path& File() const { return m_file; }
    System::Host::Environment& Environment() { return *m_environment; }

private:
    LogMachine() {
        std::string pattern = (std::filesystem::temp_directory_path() / "standard-bench-log-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        m_prefix = pattern;
        m_environment = std::make_unique<System::Host::LinuxEnvironment>(m_prefix);
        m_file = m_prefix / "ErrorInfo.log";
        const System::Host::ScopedEnvironment installed(*m_environment);
        for (int i = 0; i < 30; ++i) {
            RecordIntoLogFile(m_file, kMutex, kMessage, 30, ErrorInfoLineTimeNow());
        }
    }
    ~LogMachine() {
        std::error_code ignored;
        std::filesystem::remove_all(m_prefix, ignored);
    }

    std::filesystem::path m_prefix;
    std::filesystem::path m_file;
    std::unique_ptr<System::Host::LinuxEnvironment> m_environment;
};

std::string readAll(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    std::string content;
    char buffer[65536];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
        content.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return content;
}

// The floor: the file's own input and output, nothing else.
void ErrorInfoLogBareWork(benchmark::State& state) {
    LogMachine& machine = LogMachine::Get();
    const std::filesystem::path temporary = machine.File().parent_path() / ".ErrorInfo.log.bench.tmp";
    const int folder = ::open(machine.File().parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (auto _ : state) {
        const std::string content = readAll(machine.File());
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        benchmark::DoNotOptimize(::write(fd, content.data(), content.size()));
        ::fsync(fd);
        ::close(fd);
        ::rename(temporary.c_str(), machine.File().c_str());
        ::fsync(folder);
    }
    ::close(folder);
}
BENCHMARK(ErrorInfoLogBareWork)->UseRealTime();

void ErrorInfoRecord(benchmark::State& state) {
    LogMachine& machine = LogMachine::Get();
    const System::Host::ScopedEnvironment installed(machine.Environment());
    for (auto _ : state) {
        if (!RecordIntoLogFile(machine.File(), kMutex, kMessage, 30, ErrorInfoLineTimeNow()).written) {
            state.SkipWithError("a record failed");
            break;
        }
    }
}
BENCHMARK(ErrorInfoRecord)->UseRealTime();
const Bench::Compare errorInfoRecord("ErrorInfoRecord", "ErrorInfoLogBareWork", 1.5);

// kRecordsPerIteration records by processes recording at once, reported as
// records per second.
void recordInProcesses(benchmark::State& state, int processes) {
    LogMachine& machine = LogMachine::Get();
    const System::Host::ScopedEnvironment installed(machine.Environment());
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::vector<pid_t> children;
        for (int process = 0; process < processes; ++process) {
            const pid_t child = ::fork();
            if (child == 0) {
                int failed = 0;
                for (int i = 0; i < kRecordsPerIteration / processes; ++i) {
                    failed |= RecordIntoLogFile(machine.File(), kMutex, kMessage, 30, ErrorInfoLineTimeNow())
                                      .written
                                  ? 0
                                  : 1;
                }
                ::_exit(failed);
            }
            children.push_back(child);
        }
        bool failed = false;
        for (const pid_t child : children) {
            int status = 0;
            ::waitpid(child, &status, 0);
            failed = failed || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
        }
        if (failed) {
            state.SkipWithError("a record failed");
            break;
        }
    }
    // Records per second of the time on the clock (the children's work is no
    // time of this process's processor).
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (elapsed.count() > 0) {
        state.counters["records/s"] =
            static_cast<double>(state.iterations()) * kRecordsPerIteration / elapsed.count();
    }
}

void ErrorInfoRecordOneProcess(benchmark::State& state) { recordInProcesses(state, 1); }
BENCHMARK(ErrorInfoRecordOneProcess)->UseRealTime();

void ErrorInfoRecordEightProcesses(benchmark::State& state) { recordInProcesses(state, 8); }
BENCHMARK(ErrorInfoRecordEightProcesses)->UseRealTime();
const Bench::Compare eightProcesses("ErrorInfoRecordEightProcesses", "ErrorInfoRecordOneProcess", 2);

// A prefix of its own holding a log of 64 MiB of typical lines.
class LargeLogMachine {
public:
    static LargeLogMachine& Get() {
        static LargeLogMachine machine;
        return machine;
    }
    const std::filesystem::path& File() const { return m_file; }
    const std::string& Content() const { return m_content; }
    System::Host::Environment& Environment() { return *m_environment; }

private:
    LargeLogMachine() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "standard-bench-large-log-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        m_prefix = pattern;
        m_environment = std::make_unique<System::Host::LinuxEnvironment>(m_prefix);
        m_file = m_prefix / "ErrorInfo.log";
        const std::u16string line = ErrorInfoLog::ComposeLine(kMessage, ErrorInfoLineTimeNow());
        std::vector<std::u16string> lines;
        for (std::size_t size = 2; size + 2 * (line.size() + 2) <= (64U << 20);
             size += 2 * (line.size() + 2)) {
            lines.push_back(line);
        }
        m_content = ErrorInfoLog::ComposeContent(lines, 0);
        const int fd = ::open(m_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const bool written = fd >= 0 && ::write(fd, m_content.data(), m_content.size()) ==
                                            static_cast<ssize_t>(m_content.size());
        if (fd >= 0) {
            ::close(fd);
        }
        if (!written) {
            throw std::runtime_error("cannot write the large log");
        }
    }
    ~LargeLogMachine() {
        std::error_code ignored;
        std::filesystem::remove_all(m_prefix, ignored);
    }

    std::filesystem::path m_prefix;
    std::filesystem::path m_file;
    std::string m_content;
    std::unique_ptr<System::Host::LinuxEnvironment> m_environment;
};

// The floor: the content, already in memory, written beside the log, flushed,
// renamed over it, and the folder flushed.
void ErrorInfoLargeLogBareReplace(benchmark::State& state) {
    LargeLogMachine& machine = LargeLogMachine::Get();
    const std::filesystem::path temporary = machine.File().parent_path() / ".ErrorInfo.log.bench.tmp";
    const int folder = ::open(machine.File().parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const std::string& content = machine.Content();
    for (auto _ : state) {
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        std::size_t done = 0;
        while (done < content.size()) {
            const ssize_t wrote = ::write(fd, content.data() + done, content.size() - done);
            if (wrote <= 0) {
                break;
            }
            done += static_cast<std::size_t>(wrote);
        }
        ::fsync(fd);
        ::close(fd);
        ::rename(temporary.c_str(), machine.File().c_str());
        ::fsync(folder);
    }
    ::close(folder);
}
BENCHMARK(ErrorInfoLargeLogBareReplace)->UseRealTime()->Unit(benchmark::kMillisecond);

void ErrorInfoLargeLogRecord(benchmark::State& state) {
    LargeLogMachine& machine = LargeLogMachine::Get();
    const System::Host::ScopedEnvironment installed(machine.Environment());
    for (auto _ : state) {
        if (!RecordIntoLogFile(machine.File(), kMutex, kMessage, 30, ErrorInfoLineTimeNow()).written) {
            state.SkipWithError("a record failed");
            break;
        }
    }
}
BENCHMARK(ErrorInfoLargeLogRecord)->UseRealTime()->Unit(benchmark::kMillisecond);
const Bench::Compare largeLogRecord("ErrorInfoLargeLogRecord", "ErrorInfoLargeLogBareReplace", 2);

} // namespace
