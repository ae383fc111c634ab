// The Windows host's files through a link on the way: every call that acts
// on a file refuses a folder on the way that is a link, junction or mount
// point (a host symbolic link, which Wine shows as a reparse point), and the
// error-info log is not written through one.

#include <windows.h>
// The environment's members carry the names of the Windows macros.
#undef CreateFile

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "host/Environment.h"
#include "host/HostError.h"
#include "host/windows/WineHost.h"
#include "tests/windows/WineHostLinks.h"
#include "utility/RecordErrorInfoImpl.h"

namespace {

namespace fs = std::filesystem;
using Halden::Qm::System::Host::Environment;
using Halden::Qm::System::Host::FileSharing;
using Halden::Qm::System::Host::HostError;
using Halden::Qm::System::Host::HostErrorKind;
using Halden::Qm::System::Host::Windows::IsRunningUnderWine;

// Runs the call and returns no value if it returns normally, or the kind of the HostError it
// throws; any other exception passes on to the test.
std::optional<HostErrorKind> failureOf(const std::function<void()>& call) {
    try {
        call();
        return std::nullopt;
    } catch (const HostError& error) {
        return error.Kind();
    }
}

class WindowsFilesLinkTest : public ::testing::Test {
protected:
    // Setting up the links needs Wine's host file system, so on Windows the test is skipped before
    // its body runs.
    void SetUp() override {
        if (!IsRunningUnderWine()) {
            GTEST_SKIP() << "host links are made only under Wine";
        }
        wchar_t temp[MAX_PATH + 1] = {};
        GetTempPathW(MAX_PATH + 1, temp);
        m_folder = fs::path(temp) / (L"hq-links-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                     std::to_wstring(GetTickCount()));
        // Both link targets hold kept.log, so the read, attribute and remove calls have a real
        // file behind each link to act on.
        fs::create_directories(m_folder / "real");
        fs::create_directories(m_folder / "elsewhere");
        std::ofstream(m_folder / "elsewhere" / "kept.log") << "kept";
        std::ofstream(m_folder / "real" / "kept.log") << "kept";
        const auto host = WineHostLinks::HostPathOf(m_folder.native());
        ASSERT_TRUE(host.has_value());
        // One link stays beside its target, one names it by its host path.
        ASSERT_TRUE(WineHostLinks::StartLink(L"real", *host + L"/inside"));
        ASSERT_TRUE(WineHostLinks::StartLink(*host + L"/elsewhere", *host + L"/outside"));
        // The links are made by a process started on the host, so the test waits until Windows
        // sees each one as a reparse point before going on.
        for (const wchar_t* name : {L"inside", L"outside"}) {
            const fs::path link = m_folder / name;
            ASSERT_TRUE(WineHostLinks::WaitFor([&] {
                const DWORD attributes = GetFileAttributesW(link.c_str());
                return attributes != INVALID_FILE_ATTRIBUTES &&
                       (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
            })) << "ln made no link "
                << link.string();
        }
    }
    void TearDown() override {
        // Removal goes through the host path, so the links themselves are removed rather than
        // followed through Windows.
        if (const auto host = WineHostLinks::HostPathOf(m_folder.native())) {
            WineHostLinks::StartRemove(*host);
        }
    }

    fs::path m_folder;
};

TEST_F(WindowsFilesLinkTest, EveryCallThatActsRefusesALinkOnTheWay) {
    Environment& host = Environment::Current();
    struct Case {
        const char* call;
        std::function<void(const fs::path& folder)> act;
    };
    const Case cases[] = {
        {"ReplaceFile",
         [&](const fs::path& folder) {
             host.ReplaceFile(folder / "new.log", "x", FileSharing::ReadableByAll);
         }},
        {"MakeDirectory",
         [&](const fs::path& folder) { host.MakeDirectory(folder / "made", FileSharing::ReadableByAll); }},
        {"CreateFile",
         [&](const fs::path& folder) { host.CreateFile(folder / "made.log", FileSharing::ReadableByAll); }},
        {"ReadFile", [&](const fs::path& folder) { host.ReadFile(folder / "kept.log", 100); }},
        {"ReadFileEnd", [&](const fs::path& folder) { host.ReadFileEnd(folder / "kept.log", 100, false); }},
        {"SetDosAttributes",
         [&](const fs::path& folder) { host.SetDosAttributes(folder / "kept.log", FILE_ATTRIBUTE_HIDDEN); }},
        // Last: the file is gone once the call is done.
        {"RemoveFile", [&](const fs::path& folder) { host.RemoveFile(folder / "kept.log"); }},
    };
    for (const Case& c : cases) {
        for (const wchar_t* link : {L"inside", L"outside"}) {
            // Each call through each link must fail with AccessDenied; a call that succeeds or
            // fails another way shows up as a different value.
            EXPECT_EQ(failureOf([&] { c.act(m_folder / link); }), HostErrorKind::AccessDenied)
                << c.call << " through " << fs::path(link).string();
        }
    }
    // Behind both links nothing changed: kept.log is still there and not hidden, and none of the
    // files or folders the calls would make exist.
    for (const char* folder : {"elsewhere", "real"}) {
        EXPECT_TRUE(fs::exists(m_folder / folder / "kept.log")) << folder;
        EXPECT_EQ(GetFileAttributesW((m_folder / folder / "kept.log").c_str()) & FILE_ATTRIBUTE_HIDDEN, 0U);
        for (const char* made : {"new.log", "made", "made.log"}) {
            EXPECT_FALSE(fs::exists(m_folder / folder / made)) << folder << "\\" << made;
        }
    }
    // The same calls on the folder the link names are done.
    for (const Case& c : cases) {
        // The same calls succeed on the real folder, so the refusals above come from the link and
        // not from the calls themselves. RemoveFile runs last here as well, after the other calls
        // have used kept.log.
        EXPECT_EQ(failureOf([&] { c.act(m_folder / "real"); }), std::nullopt) << c.call;
    }
}

TEST_F(WindowsFilesLinkTest, TheErrorInfoLogIsNotWrittenThroughALinkOnTheWay) {
    using namespace Halden::Qm::Standard;
    const ErrorInfoLog::LineTime time{2024, 5, 1, 10, 0, 0};
    const fs::path log = m_folder / "outside" / "Lumen" / "ErrorInfo.log";
    // The target's Lumen folder exists, so a refusal cannot come from a missing folder, only from
    // the link on the way.
    fs::create_directories(m_folder / "elsewhere" / "Lumen");
    const auto result = RecordIntoLogFile(log, u"hq-links-test-mutex", u"a trouble", 30, time);
    EXPECT_FALSE(result.written);
    // The reason text names the link, which tells this refusal apart from other write failures.
    EXPECT_NE(result.problem.find("is a link, junction or mount point"), std::string::npos) << result.problem;
    EXPECT_FALSE(fs::exists(m_folder / "elsewhere" / "Lumen" / "ErrorInfo.log"));

    fs::create_directories(m_folder / "real" / "Lumen");
    // The same call through a folder with no link on the way writes the log.
    EXPECT_TRUE(RecordIntoLogFile(m_folder / "real" / "Lumen" / "ErrorInfo.log", u"hq-links-test-mutex",
                                  u"a trouble", 30, time)
                    .written);
}

} // namespace
