/*
 * Runs either one registered worker or the Google Test suite. Worker objects fill a name-to-body
 * map before main starts. main hands the UTF-8 arguments to RunWorkerIfAsked, and gtest sees the
 * command line only when that returns nothing.
 */
#include <gtest/gtest.h>

#include <exception>
#include <iostream>
#include <map>
#include <string>

#include "support/WorkerProcess.h"

// The main of a test program with workers: a worker when the command line
// asks for one, the tests otherwise.
namespace Halden::Qm::Testing {

namespace {

// Filled by the test sources' Worker objects before main runs.
std::map<std::string, WorkerBody>& Workers() {
    // The map is a function-local static, so it exists before any source's Worker constructor
    // runs, whatever the order of initialisation across files.
    static std::map<std::string, WorkerBody> workers;
    return workers;
}

} // namespace

// emplace keeps the first body registered under a name, and later duplicates are ignored.
Worker::Worker(const char* name, WorkerBody body) { Workers().emplace(name, body); }

std::optional<int> RunWorkerIfAsked(const std::vector<std::string>& arguments) {
    if (arguments.size() < 2 || arguments[0] != kWorkerOption) {
        return std::nullopt;
    }
    const auto found = Workers().find(arguments[1]);
    if (found == Workers().end()) {
        std::cerr << "no worker named " << arguments[1] << "\n";
        return 125;
    }
    try {
        // For example, "--standard-worker copy a b" runs copy with {"a", "b"}.
        return found->second(WorkerArguments(arguments.begin() + 2, arguments.end()));
    } catch (const std::exception& error) {
        std::cerr << "worker " << arguments[1] << ": " << error.what() << "\n";
    } catch (...) {
        std::cerr << "worker " << arguments[1] << ": an unknown exception\n";
    }
    return 125;
}

std::string WorkerArgument(const std::filesystem::path& path) {
    // This is a byte-for-byte copy of the UTF-8 text, and WorkerPath reverses it.
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::filesystem::path WorkerPath(const std::string& argument) {
    return std::filesystem::path(std::u8string(argument.begin(), argument.end()));
}

} // namespace Halden::Qm::Testing

int main(int argc, char** argv) {
    if (const auto code =
            Halden::Qm::Testing::RunWorkerIfAsked(Halden::Qm::Testing::ProgramArguments(argc, argv))) {
        return *code;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
