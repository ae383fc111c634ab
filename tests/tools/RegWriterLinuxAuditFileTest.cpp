// The Linux audit file (linux/AuditSinks.cpp): what it is created as and what
// it refuses to open. The shared behaviour: RegWriterAuditLogTest.cpp.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "AuditLog.h"
#include "host/HostError.h"
#include "support/TestPrefix.h"

namespace {

using namespace Halden::Qm::Standard::RegWriter;
using Halden::Qm::System::Host::HostError;

// A file that cannot be opened reads as empty text.
std::string contentOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class RegWriterLinuxAuditFile : public Halden::Qm::Testing::PrefixTest {
protected:
    std::filesystem::path File() const { return m_prefix.Path() / "audit.log"; }
};

// Readable by the service's group only, and so is every file after rotation.
TEST_F(RegWriterLinuxAuditFile, FilesAreCreatedWithMode0640) {
    // Rotation at 512 bytes, so ten records leave an audit.log.1 to check beside the current file.
    AuditLimits limits;
    limits.rotateBytes = 512;
    const auto log = AuditLog::OpenFile(File(), limits);
    AuditRecord record{ProcessPeer(1000, 4242),
                       "SetLocalMachineValue",
                       "HKLM",
                       u"Software",
                       u"Volume",
                       AuditOutcome::Accepted,
                       0,
                       ""};
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(log->Write(record));
    }
    for (const auto& file : {File(), std::filesystem::path(File().string() + ".1")}) {
        struct stat status {};
        ASSERT_EQ(stat(file.c_str(), &status), 0) << file;
        // The mask drops the file-type bits, so the file must have owner read and write and group
        // read, with no other permission or special bits.
        EXPECT_EQ(status.st_mode & 07777, 0640U) << file;
    }
}

TEST_F(RegWriterLinuxAuditFile, OnlyARegularFileIsOpened) {
    const auto target = m_prefix.Path() / "target.log";
    // One newline, so the check at the end shows whether anything was written through the link.
    std::ofstream(target).put('\n');
    const auto link = m_prefix.Path() / "link.log";
    std::filesystem::create_symlink(target, link);
    const auto directory = m_prefix.Path() / "directory.log";
    std::filesystem::create_directory(directory);
    const auto fifo = m_prefix.Path() / "fifo.log";
    // A symbolic link, a directory and a FIFO, plus a file in a missing directory below, each have
    // to be refused.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    const struct {
        std::filesystem::path file;
        const char* said;
    } cases[] = {
        {link, "it is a symbolic link"},
        {directory, "it is not a regular file"},
        {fifo, "it is not a regular file"}, // and the open does not wait for a reader
        {m_prefix.Path() / "missing" / "audit.log", "No such file or directory"},
    };
    // Each open must throw a HostError whose message names both the reason and the path; an open
    // that returns is a failure.
    for (const auto& c : cases) {
        try {
            AuditLog::OpenFile(c.file);
            ADD_FAILURE() << c.file << " was opened";
        } catch (const HostError& error) {
            EXPECT_NE(std::string(error.what()).find(c.said), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find(c.file.string()), std::string::npos) << error.what();
        }
    }
    EXPECT_EQ(contentOf(target), "\n") << "nothing was written through the link";
}

} // namespace
