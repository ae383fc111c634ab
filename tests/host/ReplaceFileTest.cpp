/*
 * Tests Host::Environment::ReplaceFile and ReadFileStart against real files in a test prefix. They
 * check the written content, the exact mode for each FileSharing level, inherited access lists,
 * and that a failure leaves the old content whole. Failures are injected by wrapping the current
 * environment in OneFailure and installing it with ScopedEnvironment for one call. After every
 * replacement, namesIn checks that the folder holds only the target name, so no temporary file
 * stays.
 */
#include <gtest/gtest.h>

#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "host/Environment.h"
#include "host/HostError.h"
#include "support/TestPrefix.h"

namespace {

using namespace Halden::Qm::System;
using Host::HostError;
using Host::HostErrorKind;
using Host::StorageOperation;
using StorageFailure = Halden::Qm::System::Host::StorageFailure;
constexpr Host::FileSharing Private = Host::FileSharing::Private;
constexpr Host::FileSharing ReadableByAll = Host::FileSharing::ReadableByAll;
using ReplaceFile = Halden::Qm::Testing::PrefixTest;

// A host whose storage fails exactly one operation: the nth of its kind.
class OneFailure final : public Host::EnvironmentWrapper {
public:
    // Forwards every storage operation to the wrapped environment, except one: the nth of the
    // chosen operation, which fails with the given errno without running it.
    OneFailure(Host::Environment& target, StorageOperation operation, int nth, int error)
        : EnvironmentWrapper(target), m_operation(operation), m_nth(nth), m_error(error) {}

    std::optional<StorageFailure>
    RunStorageOperation(StorageOperation operation, const std::filesystem::path& file,
                        const std::function<std::optional<StorageFailure>()>& perform) override {
        // m_seen counts only matching operations, so with Sync and nth 2 the file's own sync
        // passes and its folder's sync fails. Past nth no call fails again, and the atomic counter
        // gives each concurrent call its own number.
        if (operation == m_operation && ++m_seen == m_nth) {
            return StorageFailure{Halden::Qm::System::Host::KindOfErrno(m_error), m_error};
        }
        return Target().RunStorageOperation(operation, file, perform);
    }

private:
    StorageOperation m_operation;
    int m_nth;
    int m_error;
    std::atomic<int> m_seen{0};
};

std::string contentOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Directory order is not fixed, but the tests compare against a single name, so order never
// matters.
std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

TEST_F(ReplaceFile, MakesOrReplacesTheWholeFileWithExactlyTheMode) {
    const auto folder = m_prefix.Path() / "data";
    std::filesystem::create_directory(folder);
    const auto file = folder / "log.bin";
    Host::Environment& host = Host::Environment::Current();
    // A umask of 077 would strip 0644 down to 0600 if the mode came from file creation alone.
    // Getting 0644 shows the mode is set exactly. The previous umask is restored right after.
    const ::mode_t previous = ::umask(077);
    // The length 11 keeps the embedded NUL, which the string constructor would otherwise treat as
    // the end.
    host.ReplaceFile(file, std::string("new\0content", 11), ReadableByAll);
    ::umask(previous);
    EXPECT_EQ(contentOf(file), std::string("new\0content", 11));
    EXPECT_EQ(host.Status(file, false).mode, 0644U);
    // A shorter content leaves nothing of the longer one.
    host.ReplaceFile(file, "ab", Private);
    EXPECT_EQ(contentOf(file), "ab");
    EXPECT_EQ(host.Status(file, false).mode, 0600U);
    host.ReplaceFile(file, "", Private);
    EXPECT_EQ(contentOf(file), "");
    // Only the target remains: no temporary file from any of the three replacements.
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"log.bin"});
}

// Whatever mode the old file had, the new file has the mode of the sharing
// asked for, never a set-id, sticky or execute bit.
TEST_F(ReplaceFile, TheNewFileIsNeverSetIdStickyOrExecutable) {
    const auto folder = m_prefix.Path() / "data";
    std::filesystem::create_directory(folder);
    const auto file = folder / "planted.log";
    std::ofstream(file) << "old";
    // 06777 sets setuid, setgid and every permission bit. It is set again before each case, so
    // each replacement starts from the planted mode.
    ASSERT_EQ(::chmod(file.c_str(), 06777), 0);
    Host::Environment& host = Host::Environment::Current();
    const std::pair<Host::FileSharing, std::uint32_t> cases[] = {
        {Private, 0600U}, {ReadableByAll, 0644U}, {Host::FileSharing::OpenToAll, 0666U}};
    for (const auto& [sharing, mode] : cases) {
        ASSERT_EQ(::chmod(file.c_str(), 06777), 0);
        host.ReplaceFile(file, "new", sharing);
        EXPECT_EQ(host.Status(file, false).mode, mode) << std::oct << mode;
    }
}

// In a folder whose default access list gives a group full control, the new
// file takes the inherited entries (read and write at most), not a mode that
// would narrow them.
TEST_F(ReplaceFile, TheNewFileKeepsTheFoldersInheritedAccess) {
    const auto folder = m_prefix.Path() / "shared";
    std::filesystem::create_directory(folder);
    // The default list gives group 65534 full control, so files created in this folder inherit an
    // entry for it.
    acl_t inherited = acl_from_text("u::rwx,g::r-x,g:65534:rwx,m::rwx,o::r-x");
    ASSERT_NE(inherited, nullptr);
    const int set = acl_set_file(folder.c_str(), ACL_TYPE_DEFAULT, inherited);
    acl_free(inherited);
    if (set != 0) {
        GTEST_SKIP() << "the file system of " << folder << " keeps no access lists";
    }
    const auto file = folder / "shared.log";
    Host::Environment::Current().ReplaceFile(file, "x", ReadableByAll);
    acl_t got = acl_get_file(file.c_str(), ACL_TYPE_ACCESS);
    ASSERT_NE(got, nullptr);
    char* text = acl_to_any_text(got, nullptr, ',', TEXT_ABBREVIATE | TEXT_NUMERIC_IDS);
    const std::string shown(text);
    acl_free(text);
    acl_free(got);
    EXPECT_NE(shown.find("g:65534:rwx"), std::string::npos) << shown;
    EXPECT_NE(shown.find("m::r--"), std::string::npos) << shown; // limited by 0644's group bits
    // 07111 covers the set-id and sticky bits and every execute bit. None may survive, even though
    // the inherited entries name rwx.
    EXPECT_EQ(Host::Environment::Current().Status(file, false).mode & 07111, 0U);
}

struct FaultCase {
    const char* name;
    StorageOperation operation;
    int nth; // 1: the file's own write or sync; sync 2: its folder's
    int error;
    HostErrorKind kind;
    bool replaced; // the new content was already in place
};

// A failing disk: the old content stays whole (or, once renamed, the new one
// is whole and the failure still reported), and no new file stays behind.
TEST_F(ReplaceFile, AFailingDiskLosesNothingAndLeavesNoNewFile) {
    // Only the folder sync fails after the rename, so that case finds the new content in place
    // while the error is still thrown.
    const FaultCase cases[] = {
        {"no space for the content", StorageOperation::Write, 1, ENOSPC, HostErrorKind::NoSpace, false},
        {"I/O error writing", StorageOperation::Write, 1, EIO, HostErrorKind::IoFailure, false},
        {"no space at the flush", StorageOperation::Sync, 1, ENOSPC, HostErrorKind::NoSpace, false},
        {"I/O error at the flush", StorageOperation::Sync, 1, EIO, HostErrorKind::IoFailure, false},
        {"I/O error flushing the folder", StorageOperation::Sync, 2, EIO, HostErrorKind::IoFailure, true},
    };
    const auto folder = m_prefix.Path() / "data";
    std::filesystem::create_directory(folder);
    const auto file = folder / "ErrorInfo.log";
    for (const auto& fault : cases) {
        SCOPED_TRACE(fault.name);
        // Runs before the fault is installed, so the old content is written for real.
        Host::Environment::Current().ReplaceFile(file, "old content", ReadableByAll);
        OneFailure disk(Host::Environment::Current(), fault.operation, fault.nth, fault.error);
        {
            const Host::ScopedEnvironment installed(disk);
            try {
                Host::Environment::Current().ReplaceFile(file, "new content", ReadableByAll);
                ADD_FAILURE() << "no failure";
            } catch (const HostError& error) {
                EXPECT_EQ(error.Kind(), fault.kind);
                // The error message must name the file being replaced.
                EXPECT_NE(std::string(error.what()).find(file.string()), std::string::npos) << error.what();
            }
        }
        EXPECT_EQ(contentOf(file), fault.replaced ? "new content" : "old content");
        EXPECT_EQ(namesIn(folder), std::vector<std::string>{"ErrorInfo.log"});
        // The fault gone, the next replacement succeeds.
        Host::Environment::Current().ReplaceFile(file, "later", ReadableByAll);
        EXPECT_EQ(contentOf(file), "later");
    }
}

TEST_F(ReplaceFile, WhatCannotBeReplacedIsAnErrorThatLeavesNoNewFile) {
    const auto folder = m_prefix.Path() / "data";
    std::filesystem::create_directories(folder / "ErrorInfo.log");
    Host::Environment& host = Host::Environment::Current();
    // A directory standing at the target name cannot be replaced, and no temporary file is left
    // beside it. A missing parent gives NotFound, and ".." as the target is refused.
    EXPECT_THROW(host.ReplaceFile(folder / "ErrorInfo.log", "x", ReadableByAll), HostError);
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"ErrorInfo.log"});
    try {
        host.ReplaceFile(m_prefix.Path() / "missing" / "f", "x", ReadableByAll);
        ADD_FAILURE() << "no failure";
    } catch (const HostError& error) {
        EXPECT_EQ(error.Kind(), HostErrorKind::NotFound);
    }
    EXPECT_THROW(host.ReplaceFile(folder / "..", "x", ReadableByAll), HostError);
}

TEST_F(ReplaceFile, ReadFileStartReadsTheStartAndRefusesWhatIsNoFile) {
    const auto folder = m_prefix.Path() / "data";
    std::filesystem::create_directories(folder / "dir");
    m_prefix.WriteFile("data/file", "0123456789");
    std::filesystem::create_symlink(folder / "file", folder / "link");
    Host::Environment& host = Host::Environment::Current();
    // The count caps the bytes read, and a shorter file is returned whole. A missing file gives
    // nullopt rather than an error.
    EXPECT_EQ(host.ReadFileStart(folder / "file", 4, false), "0123");
    EXPECT_EQ(host.ReadFileStart(folder / "file", 100, false), "0123456789");
    EXPECT_EQ(host.ReadFileStart(folder / "missing", 4, false), std::nullopt);
    // The last argument decides whether a symbolic link is followed. Without it the link is an
    // error, and a directory or FIFO is an error either way.
    EXPECT_EQ(host.ReadFileStart(folder / "link", 4, true), "0123");
    EXPECT_THROW(host.ReadFileStart(folder / "link", 4, false), HostError);
    EXPECT_THROW(host.ReadFileStart(folder / "dir", 4, true), HostError);
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    EXPECT_THROW(host.ReadFileStart(folder / "fifo", 4, true), HostError);
}

} // namespace
