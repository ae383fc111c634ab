// The Windows audit file (tools/regwriter/windows/AuditSinks.cpp): what it
// refuses to open, and its cut-back and rotation through the handle it holds.
// The shared behaviour of the log: tests/tools/RegWriterAuditLogTest.cpp.

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "AuditSink.h"
#include "host/HostError.h"
#include "host/windows/Handles.h"
#include "host/windows/WineHost.h"
#include "support/TestPrefix.h"
#include "windows/WineHostLinks.h"

namespace {

using namespace Halden::Qm::Standard::RegWriter;
using Halden::Qm::System::Host::HostError;
using Halden::Qm::System::Host::HostErrorKind;
using Halden::Qm::System::Host::Windows::IsRunningUnderWine;
using Halden::Qm::System::Host::Windows::UniqueFile;

std::string contentOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class RegWriterWindowsAuditFile : public Halden::Qm::Testing::PrefixTest {
protected:
    std::filesystem::path File() const { return m_prefix.Path() / "audit.log"; }

    // A host symbolic link name -> target (relative) in the prefix, made by
    // the host's ln: a program cannot make one under Wine.
    std::filesystem::path HostLink(const std::wstring& name, const std::wstring& target) {
        const auto link = m_prefix.Path() / name;
        const auto hostFolder = WineHostLinks::HostPathOf(m_prefix.Path().native());
        EXPECT_TRUE(hostFolder.has_value());
        if (hostFolder && WineHostLinks::StartLink(target, *hostFolder + L"/" + name)) {
            EXPECT_TRUE(WineHostLinks::WaitFor([&] {
                return GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES;
            })) << "ln made no link "
                << link.string();
        }
        m_links.push_back(link);
        return link;
    }

    // The links go before the prefix does: its removal would follow them.
    void TearDown() override {
        for (const auto& link : m_links) {
            const auto host = WineHostLinks::HostPathOf(link.native());
            if (host && WineHostLinks::StartRemove(*host)) {
                EXPECT_TRUE(WineHostLinks::WaitFor([&] {
                    return GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES;
                })) << "rm left "
                    << link.string();
            }
        }
    }

    void ExpectRefused(const std::filesystem::path& file, const char* said) {
        try {
            AuditSink::OpenFile(file);
            ADD_FAILURE() << file.string() << " was opened";
        } catch (const HostError& error) {
            EXPECT_NE(std::string(error.what()).find(said), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find(file.string()), std::string::npos) << error.what();
        }
    }

    std::vector<std::filesystem::path> m_links;
};

TEST_F(RegWriterWindowsAuditFile, OnlyARegularFileIsOpened) {
    const auto directory = m_prefix.Path() / "directory.log";
    std::filesystem::create_directory(directory);
    ExpectRefused(directory, "it is not a regular file");
    ExpectRefused(m_prefix.Path() / "missing" / "audit.log", "cannot open the audit log");
    if (IsRunningUnderWine()) {
        ExpectRefused(HostLink(L"folder-link.log", L"directory.log"), "it is a link (a reparse point)");
    }
}

TEST_F(RegWriterWindowsAuditFile, ALinkToAFileIsRefused) {
    if (!IsRunningUnderWine()) {
        GTEST_SKIP() << "host links are made only under Wine";
    }
    const auto target = m_prefix.Path() / "target.log";
    std::ofstream(target, std::ios::binary).put('\n');
    const auto link = HostLink(L"link.log", L"target.log");
    const DWORD byName = GetFileAttributesW(link.c_str());
    if (byName != INVALID_FILE_ATTRIBUTES && (byName & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        GTEST_SKIP() << "Wine shows a host link to a file as the file itself, to a query by name and by the "
                        "handle (attributes 0x"
                     << std::hex << byName << "): the link cannot be told from the file here";
    }
    ExpectRefused(link, "it is a link (a reparse point)");
    EXPECT_EQ(contentOf(target), "\n") << "nothing was written through the link";
}

// Others may read the open file but not write it; a cut-back and an append
// after it meet at the new end; a rotation keeps one old file.
TEST_F(RegWriterWindowsAuditFile, CutsBackAndRotatesThroughItsHandle) {
    const auto sink = AuditSink::OpenFile(File());
    ASSERT_EQ(sink->Append("first line\n"), 11);
    ASSERT_EQ(sink->Size(), std::optional<std::uint64_t>(11));
    UniqueFile writer(CreateFileW(File().c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(writer) << "another writer opened the audit file";

    ASSERT_EQ(sink->Append("half a li"), 9);
    ASSERT_EQ(sink->TruncateTo(11), 0);
    ASSERT_EQ(sink->Append("second\n"), 7);
    EXPECT_EQ(contentOf(File()), "first line\nsecond\n");

    const auto old = std::filesystem::path(File().native() + L".1");
    for (const char* line : {"third\n", "fourth\n"}) {
        ASSERT_EQ(sink->Rotate(), 0);
        EXPECT_EQ(sink->Size(), std::optional<std::uint64_t>(0));
        ASSERT_EQ(sink->Append(line), static_cast<std::int64_t>(std::string(line).size()));
    }
    EXPECT_EQ(contentOf(old), "third\n") << "the old file was replaced by the second rotation";
    EXPECT_EQ(contentOf(File()), "fourth\n");
    EXPECT_FALSE(std::filesystem::exists(File().native() + L".2"));
}

// The folders on the way are opened as the library opens them: a link among
// them is refused, never followed.
TEST_F(RegWriterWindowsAuditFile, ALinkedFolderOnTheWayIsRefused) {
    if (!IsRunningUnderWine()) {
        GTEST_SKIP() << "host links are made only under Wine";
    }
    std::filesystem::create_directory(m_prefix.Path() / "real");
    const auto link = HostLink(L"linked", L"real");
    ExpectRefused(link / "audit.log", "is a link, junction or mount point");
    EXPECT_FALSE(std::filesystem::exists(m_prefix.Path() / "real" / "audit.log"));
    EXPECT_TRUE(AuditSink::OpenFile(m_prefix.Path() / "real" / "audit.log"));
}

// A folder that others may add to or empty holds no audit log. Wine keeps no
// access lists: it shows one made from the host mode, so a folder made
// writable for all on the host shows Everyone with the rights to write.
TEST_F(RegWriterWindowsAuditFile, AFolderOthersCanWriteIsRefused) {
    if (!IsRunningUnderWine()) {
        GTEST_SKIP() << "the folder is opened to others through the host's mode, only under Wine";
    }
    const auto open = m_prefix.Path() / "open";
    std::filesystem::create_directory(open);
    const auto host = WineHostLinks::HostPathOf(open.native());
    ASSERT_TRUE(host.has_value());
    ASSERT_TRUE(WineHostLinks::RunHost(L"Z:\\bin\\chmod 0777 " + WineHostLinks::Quoted(*host)));
    const bool shown = WineHostLinks::WaitFor([&] {
        try {
            AuditSink::OpenFile(open / "probe.log");
            return false;
        } catch (const HostError&) {
            return true;
        }
    });
    ASSERT_TRUE(shown) << "a folder of mode 0777 was taken for the audit log";
    ExpectRefused(open / "audit.log", "may write it");
    EXPECT_FALSE(std::filesystem::exists(open / "audit.log"));
}

} // namespace
