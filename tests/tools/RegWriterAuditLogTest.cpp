// The audit log as both systems share it: its lines, their escaping, the
// per-user limit and whole lines over the system's own file sink (Linux-only
// checks of the file: RegWriterLinuxAuditFileTest.cpp).

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "AuditLog.h"
#include "AuditSink.h"
#include "AuditText.h"
#include "RefusalLimiter.h"
#include "Sha256.h"
#include "host/HostError.h"
#include "support/FaultyAuditSink.h"
#include "support/TestPrefix.h"

namespace {

using namespace Halden::Qm::Standard::RegWriter;
using Halden::Qm::System::Host::HostError;
using Halden::Qm::System::Host::HostErrorKind;
using namespace std::chrono_literals;

// 1,700,000,000,123 milliseconds after the epoch; the .123 in the expected lines shows that
// milliseconds are kept.
const auto kSomeTime = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'123));

// Builds a SetLocalMachineValue record for pid 4242 under HKLM. Accepted records carry result 0
// and an empty reason; any other outcome carries 0x80070005 and the reason "outside".
AuditRecord recordOf(std::uint32_t uid, AuditOutcome outcome, std::u16string value = u"Volume") {
    return AuditRecord{ProcessPeer(uid, 4242),
                       "SetLocalMachineValue",
                       "HKLM",
                       u"Software\\Halden Corporation\\Lumen",
                       std::move(value),
                       outcome,
                       outcome == AuditOutcome::Accepted ? 0 : static_cast<std::int32_t>(0x80070005U),
                       outcome == AuditOutcome::Accepted ? "" : "outside"};
}

std::string contentOf(const std::filesystem::path& file) {
    // Binary mode keeps the bytes as written, so a missing trailing newline or a merged line stays
    // visible to the checks.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Splits on newlines with the newline dropped; a trailing newline adds no empty line, so "a\nb\n"
// gives two lines.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Every line is whole: it ends with a newline and starts as a line does.
void expectWholeLines(const std::string& text) {
    // An empty file passes; otherwise the last byte must end a line, so a half-written final line
    // fails here.
    EXPECT_TRUE(text.empty() || text.back() == '\n') << text;
    for (const auto& line : linesOf(text)) {
        EXPECT_EQ(line.rfind("time=", 0), 0U) << line;
        // A second "time=" inside one line means two lines ran together, as a write that stopped
        // partway and was followed by another would leave them.
        EXPECT_EQ(line.find("time=", 1), std::string::npos) << "merged: " << line;
    }
}

TEST(RegWriterAuditLog, LinesNameThePeerAndEscapeNames) {
    AuditRecord record;
    record.peer = ProcessPeer(65534, 4242);
    record.operation = "SetLocalMachineValue";
    record.root = "HKLM";
    record.key = u"Software\\Halden Corporation\\\"quoted\"\nnext";
    record.value = u"Na\u00efve\x01";
    record.outcome = AuditOutcome::Refused;
    record.result = static_cast<std::int32_t>(0x80070005U);
    record.reason = "outside";
    // Backslashes are doubled, the quote is escaped, the newline shows as \x0A and the control
    // character as \x01, while the accented letter passes through as its UTF-8 bytes.
    EXPECT_EQ(AuditLog::FormatLine(record, kSomeTime),
              "time=2023-11-14T22:13:20.123Z uid=65534 pid=4242 op=SetLocalMachineValue root=HKLM "
              "key=\"Software\\\\Halden Corporation\\\\\\\"quoted\\\"\\x0Anext\" value=\"Na\xC3\xAFve\\x01\" "
              "outcome=refused hresult=0x80070005 reason=\"outside\"\n");
}

// A Windows caller is named by its SID, and what else is said of it (already
// quoted by the server) follows; without a detail the user stands alone.
TEST(RegWriterAuditLog, LinesNameAnyPeerByItsUserAndDetail) {
    const struct {
        Peer peer;
        std::string named;
    } cases[] = {
        {Peer{"sid=S-1-5-21-1-2-3-1001", "name=\"HOST\\\\user\""},
         " sid=S-1-5-21-1-2-3-1001 name=\"HOST\\\\user\" op="},
        {Peer{"sid=S-1-5-18", ""}, " sid=S-1-5-18 op="},
    };
    // Every record here gets the same fixed time, so the part after the timestamp's length can be
    // compared directly; with an empty detail the user is followed at once by " op=".
    for (const auto& c : cases) {
        auto record = recordOf(0, AuditOutcome::Refused);
        record.peer = c.peer;
        const auto line = AuditLog::FormatLine(record, kSomeTime);
        EXPECT_EQ(line.substr(std::string("time=2023-11-14T22:13:20.123Z").size(), c.named.size()), c.named)
            << line;
    }
    // A summary carries op=- and outcome=dropped, and it repeats the count both as count= and in
    // the reason text.
    EXPECT_EQ(AuditLog::FormatSummary("sid=S-1-5-18", 2, kSomeTime),
              "time=2023-11-14T22:13:20.123Z sid=S-1-5-18 op=- outcome=dropped count=2 reason=\"2 lines of "
              "this user's failed requests were left out\"\n");
}

// Names that differ only in characters that show as nothing (or as something
// else) must never look alike in the log.
TEST(RegWriterAuditLog, HiddenCharactersAreEscapedDistinctly) {
    const struct {
        std::u16string name;
        std::string shown;
    } cases[] = {
        {u"a", "\"a\""},
        {std::u16string{u'a', char16_t(0xD800)}, "\"a\\uD800\""},
        {std::u16string{u'a', char16_t(0xDC00)}, "\"a\\uDC00\""},
        {std::u16string{char16_t(0xDC00), char16_t(0xD800)}, "\"\\uDC00\\uD800\""}, // reversed pair: two lone
        {u"a\uFFFD", "\"a\xEF\xBF\xBD\""},
        {u"a\U0001F600", "\"a\xF0\x9F\x98\x80\""},
        {std::u16string(u"a\0", 2), "\"a\\x00\""},
        {u"a\x01", "\"a\\x01\""},
        {u"a\x7F", "\"a\\x7F\""},
        {u"a\u0085", "\"a\\u0085\""},
        {u"a\u00A0", "\"a\\u00A0\""},
        {u"a\u200B", "\"a\\u200B\""},
        {u"a\u202E", "\"a\\u202E\""},
        {u"a\u2028", "\"a\\u2028\""},
        {u"a\uFEFF", "\"a\\uFEFF\""},
        {u"a\U000E0001", "\"a\\U000E0001\""},
        {u"a b", "\"a b\""},
        {u"a\\uD800", "\"a\\\\uD800\""}, // the text itself, not the escape
        {u"a\"", "\"a\\\"\""},
        {u"\u00e4rger", "\"\xC3\xA4rger\""},
    };
    // Collects every quoted form; an insert that finds its text already present means two
    // different names print alike.
    std::set<std::string> seen;
    for (const auto& c : cases) {
        const auto shown = QuotedName(c.name, 512);
        EXPECT_EQ(shown, c.shown);
        EXPECT_TRUE(seen.insert(shown).second) << shown << " looks like another name";
    }
}

TEST(RegWriterAuditLog, LongNamesAreCutAndTheCutIsMarked) {
    const struct {
        std::u16string name;
        std::size_t maxBytes;
        std::string shown;
    } cases[] = {
        {std::u16string(4, u'k'), 512, "\"kkkk\""},
        {std::u16string(5, u'k'), 512, "\"kkkk\"(cut, 5 units, sha256 7a107e6196b63bd8e76c26a861a9b623)"},
        // The pair is not split.
        {u"kkk\U0001F600", 512, "\"kkk\"(cut, 5 units, sha256 95b24735102d56f95e42b40f3a1b5cc4)"},
        {u"kk\U0001F600", 512, "\"kk\xF0\x9F\x98\x80\""},
        // Escapes count against the bytes: a name of hidden characters is cut sooner.
        {std::u16string(10, u'\u200B'), 12,
         "\"\\u200B\\u200B\"(cut, 10 units, sha256 360dfe7cda2791dd14e475bf30df3264)"},
        {std::u16string(2, u'\u200B'), 12, "\"\\u200B\\u200B\""},
        {std::u16string(4, u'\u00e4'), 7,
         "\"\xC3\xA4\xC3\xA4\xC3\xA4\"(cut, 4 units, sha256 cf8ceb442514c17afddf6851c71d3ba8)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QuotedName(c.name, 4, c.maxBytes), c.shown);
    }
    // The 20,000-unit value and the 16,383-unit key are each kept as 512 bytes and marked with
    // their full lengths, which keeps the whole line under 1300 bytes.
    auto record = recordOf(1000, AuditOutcome::Accepted, std::u16string(20'000, u'v'));
    record.key = std::u16string(16'383, u'k');
    const auto line = AuditLog::FormatLine(record, kSomeTime);
    EXPECT_NE(line.find("key=\"" + std::string(512, 'k') +
                        "\"(cut, 16383 units, sha256 a428770d33e320c945fe1bce1e6a4f90) "),
              std::string::npos)
        << line;
    EXPECT_NE(line.find("value=\"" + std::string(512, 'v') +
                        "\"(cut, 20000 units, sha256 49acae412cbb0b51fa9502f3d13c8e54) "),
              std::string::npos)
        << line;
    EXPECT_LT(line.size(), 1300U); // two names of 512 bytes and their marks
}

// Whatever names a request carries, its line stays short, and names that
// differ only past the cut still give lines of their own.
TEST(RegWriterAuditLog, LinesStayBoundedAndDistinctWhateverTheNames) {
    const char16_t hidden[] = {u'\u200B', u'\u202E', char16_t(0xD800), u'\x01', u'"'};
    std::set<std::string> seen;
    // Five units, each escaped or quoted, times two final units give ten records whose keys and
    // values differ only in their last unit, far past the cut; only the digest in the mark can
    // tell them apart, and the set checks that it does.
    for (const char16_t unit : hidden) {
        for (const char16_t last : {u'a', u'b'}) {
            AuditRecord record = recordOf(4294967294U, AuditOutcome::Invalid);
            record.operation = "SetClassesRootValue";
            record.key = std::u16string(131'072, unit);
            record.key.back() = last;
            record.value = std::u16string(16'383, unit) + last;
            record.reason = std::string(200, 'r'); // the service's own reasons are shorter
            const auto line = AuditLog::FormatLine(record, kSomeTime);
            EXPECT_LT(line.size(), 2048U) << static_cast<unsigned>(unit);
            // The only newline must be the one that ends the line, so no unit in the key or value
            // produced a raw line break.
            EXPECT_EQ(line.find('\n'), line.size() - 1);
            EXPECT_TRUE(seen.insert(line).second) << "two names look alike: " << line;
        }
    }
}

// Digests of the standard's test messages, and of lengths at the padding's edges.
TEST(RegWriterAuditLog, Sha256MatchesKnownDigests) {
    const struct {
        std::string message;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
    };
    // 55 bytes is the longest message whose padding and 8-byte length still fit one 64-byte block;
    // 56 needs a second block, and 64 fills one exactly.
    for (const auto& c : cases) {
        const auto digest =
            Sha256(std::span(reinterpret_cast<const std::uint8_t*>(c.message.data()), c.message.size()));
        std::string hex;
        for (const auto byte : digest) {
            char pair[3];
            // Three bytes hold the two hex digits and the terminating null.
            std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned>(byte));
            hex += pair;
        }
        EXPECT_EQ(hex, c.digest) << c.message.size() << " bytes";
    }
}

TEST(RegWriterRefusalLimiter, EachUserGetsItsShareAndTheRestIsSummedUp) {
    // Three lines per user in each 60-second window.
    RefusalLimiter limiter(3, 60s);
    const auto start = RefusalLimiter::Clock::time_point{} + 1h;
    int admitted = 0;
    // Ten attempts at seconds 0 to 9 fall in one window: three are admitted, seven are left out,
    // and none of them reports a dropped count yet.
    for (int i = 0; i < 10; ++i) {
        const auto admission = limiter.Admit("uid=65534", start + std::chrono::seconds(i));
        admitted += admission.admitted ? 1 : 0;
        EXPECT_EQ(admission.droppedBefore, 0U);
    }
    EXPECT_EQ(admitted, 3);
    EXPECT_TRUE(limiter.Admit("uid=1000", start + 10s).admitted) << "another user has a share of its own";
    EXPECT_TRUE(limiter.TakeEnded(start + 59s).empty()) << "the window has not ended";

    // The first line after the window tells what was left out.
    const auto next = limiter.Admit("uid=65534", start + 61s);
    EXPECT_TRUE(next.admitted);
    EXPECT_EQ(next.droppedBefore, 7U);

    // Or, when the user stays away, the service asks for the ended windows.
    for (int i = 0; i < 5; ++i) {
        limiter.Admit("uid=65534", start + 62s);
    }
    const auto ended = limiter.TakeEnded(start + 200s);
    ASSERT_EQ(ended.size(), 1U);
    EXPECT_EQ(ended[0], std::make_pair(std::string("uid=65534"), std::uint64_t{3}));
    EXPECT_TRUE(limiter.TakeEnded(start + 400s).empty()) << "ended windows are forgotten";

    // Three handed back at 400 s are reported by TakeEnded at 500 s, after that window has ended.
    limiter.GiveBack("uid=65534", 3, start + 400s);
    EXPECT_EQ(limiter.TakeEnded(start + 500s),
              (std::vector<std::pair<std::string, std::uint64_t>>{{"uid=65534", 3}}));
}

using FaultySink = Halden::Qm::Testing::FaultyAuditSink;

class RegWriterAuditFile : public Halden::Qm::Testing::PrefixTest {
protected:
    // audit.log sits inside the test's own prefix.
    std::filesystem::path File() const { return m_prefix.Path() / "audit.log"; }
};

// A line is there whole or not at all, whatever the disk does; the failure is
// a HostError of the disk's kind, and the next line after the fault is fine.
TEST_F(RegWriterAuditFile, AFailedWriteLeavesNoPartOfItsLine) {
    using Fault = FaultySink::Fault;
    const struct {
        const char* name;
        Fault fault;
        bool truncateFailsOnce;
        HostErrorKind kind;
    } cases[] = {
        {"full disk", Fault::NoSpace, false, HostErrorKind::NoSpace},
        {"I/O error", Fault::IoError, false, HostErrorKind::IoFailure},
        {"half a line, then the disk filled", Fault::ShortWrite, false, HostErrorKind::NoSpace},
        {"half a line that cannot be cut off at once", Fault::ShortWrite, true, HostErrorKind::NoSpace},
    };
    for (const auto& c : cases) {
        // Each case starts with no file, so the count of two lines below belongs to that case
        // alone.
        std::filesystem::remove(File());
        auto owned = std::make_unique<FaultySink>(AuditSink::OpenFile(File()));
        // A reference is kept before ownership moves into AuditLog, so faults can still be armed
        // on the sink afterwards.
        FaultySink& sink = *owned;
        AuditLog log(std::move(owned), AuditLimits{});
        EXPECT_TRUE(log.Write(recordOf(1000, AuditOutcome::Accepted, u"Before")));

        sink.Arm(c.fault, c.truncateFailsOnce);
        try {
            log.Write(recordOf(1000, AuditOutcome::Accepted, u"Lost"));
            ADD_FAILURE() << c.name << ": the write did not fail";
        } catch (const HostError& error) {
            EXPECT_EQ(error.Kind(), c.kind) << c.name;
            // The error text must name the file that failed.
            EXPECT_NE(std::string(error.what()).find(File().string()), std::string::npos) << error.what();
        }
        // With the fault cleared, the next write must succeed, and the file must hold only Before
        // and After: nothing of Lost may remain.
        sink.Arm(Fault::None);
        EXPECT_TRUE(log.Write(recordOf(1000, AuditOutcome::Accepted, u"After")));

        const auto text = contentOf(File());
        expectWholeLines(text);
        const auto lines = linesOf(text);
        ASSERT_EQ(lines.size(), 2U) << c.name << "\n" << text;
        EXPECT_NE(lines[0].find("value=\"Before\""), std::string::npos);
        EXPECT_NE(lines[1].find("value=\"After\""), std::string::npos);
    }
}

TEST_F(RegWriterAuditFile, TheFileRotatesAtItsSizeKeepingOneOldFile) {
    AuditLimits limits;
    limits.rotateBytes = 2048;
    const auto log = AuditLog::OpenFile(File(), limits);
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(log->Write(recordOf(1000, AuditOutcome::Accepted,
                                        u"V" + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)))));
    }
    const auto old = std::filesystem::path(File().string() + ".1");
    ASSERT_TRUE(std::filesystem::exists(old));
    EXPECT_FALSE(std::filesystem::exists(File().string() + ".2"));
    for (const auto& file : {File(), old}) {
        EXPECT_LE(std::filesystem::file_size(file), limits.rotateBytes) << file;
        expectWholeLines(contentOf(file));
    }
    EXPECT_NE(linesOf(contentOf(File())).back().find("value=\"V9\""), std::string::npos)
        << "the newest line is in the current file";
}

// An entry planted where the old file goes cannot stop the log: the lines go
// on in the file, the log says once that it could not rotate, and it rotates
// again once the entry is gone.
TEST_F(RegWriterAuditFile, APlantedEntryNeverStopsTheLog) {
    AuditLimits limits;
    limits.rotateBytes = 400;
    const auto old = std::filesystem::path(File().string() + ".1");
    // A directory with an entry inside sits where the rotated file would go, so the rotation
    // cannot move the log there.
    std::filesystem::create_directories(old / "inside");
    const auto log = AuditLog::OpenFile(File(), limits);
    for (int line = 0; line < 8; ++line) {
        EXPECT_TRUE(log->Write(recordOf(1000, AuditOutcome::Accepted, u"V"))) << line;
    }
    const std::string content = contentOf(File());
    const std::string said = "outcome=failed reason=\"cannot rotate the audit log";
    EXPECT_NE(content.find(said), std::string::npos) << content;
    EXPECT_EQ(content.find(said), content.rfind(said)) << "said more than once:\n" << content;
    // Eight record lines plus a single notice that rotation failed.
    EXPECT_EQ(linesOf(content).size(), 9U) << content;
    expectWholeLines(content);
    EXPECT_TRUE(std::filesystem::is_directory(old / "inside")) << "the planted folder is left as it was";

    // Once the entry is gone, the next write rotates again: .1 becomes a regular file and the
    // current file is back within 400 bytes.
    std::filesystem::remove_all(old);
    EXPECT_TRUE(log->Write(recordOf(1000, AuditOutcome::Accepted, u"V")));
    EXPECT_TRUE(std::filesystem::is_regular_file(old));
    EXPECT_LE(std::filesystem::file_size(File()), limits.rotateBytes);
}

TEST_F(RegWriterAuditFile, FailedRequestsOfOneUserAreLimitedAndSummedUp) {
    AuditLimits limits;
    limits.refusalLines = 3;
    limits.refusalWindow = 1h;
    const auto log = AuditLog::OpenFile(File(), limits);
    int written = 0;
    // Refused and Invalid alternate; both count as failed requests, so three of the ten are
    // written and seven are left out.
    for (int i = 0; i < 10; ++i) {
        written += log->Write(recordOf(65534, i % 2 ? AuditOutcome::Refused : AuditOutcome::Invalid)) ? 1 : 0;
    }
    EXPECT_EQ(written, 3);
    EXPECT_TRUE(log->Write(recordOf(65534, AuditOutcome::Accepted)))
        << "accepted requests are never left out";
    EXPECT_TRUE(log->Write(recordOf(65534, AuditOutcome::Failed))) << "nor failed writes";
    EXPECT_TRUE(log->Write(recordOf(1000, AuditOutcome::Refused))) << "another user has a share of its own";
    // A plain Flush writes no summary while the one-hour window is still open; Flush(true) writes
    // it anyway.
    log->Flush();
    EXPECT_EQ(contentOf(File()).find("outcome=dropped"), std::string::npos) << "the window has not ended";
    log->Flush(true);

    const auto text = contentOf(File());
    expectWholeLines(text);
    const auto lines = linesOf(text);
    // Three limited lines, the accepted, failed and other user's lines, and the summary: seven.
    ASSERT_EQ(lines.size(), 7U) << text;
    EXPECT_EQ(
        lines.back().substr(lines.back().find(" uid=")),
        " uid=65534 op=- outcome=dropped count=7 reason=\"7 lines of this user's failed requests were left "
        "out\"");
}

// Each user's lines take at most its share of the log per window, whatever
// their outcome: past it an accepted request is turned back (Write answers
// false) and the other lines are left out and summed up. A failed write, which
// follows an accepted line, is always recorded; the service's own user and the
// other users keep their lines.
TEST_F(RegWriterAuditFile, EachUsersLinesTakeAtMostItsShare) {
    AuditLimits limits;
    limits.userBytes = 2000;
    limits.userWindow = 1h;
    // The refusal limit is set high so that only the byte share limits this user.
    limits.refusalLines = 1000;
    const auto log = AuditLog::OpenFile(File(), limits);
    int accepted = 0;
    while (log->Write(recordOf(65534, AuditOutcome::Accepted, u"V" + std::u16string(accepted, u'\u200B')))) {
        ASSERT_LT(++accepted, 100) << "the share never ran out";
    }
    EXPECT_GE(accepted, 2);
    EXPECT_FALSE(log->Write(recordOf(65534, AuditOutcome::Accepted, u"Small")));
    // Refused and Busy alternate; all five are left out and later summed up as count=5.
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(log->Write(recordOf(65534, i % 2 ? AuditOutcome::Busy : AuditOutcome::Refused)));
    }
    EXPECT_TRUE(log->Write(recordOf(65534, AuditOutcome::Failed))) << "a failed write is always recorded";
    EXPECT_TRUE(log->Write(recordOf(1000, AuditOutcome::Accepted))) << "another user has a share of its own";
    // Twenty lines of 400 hidden characters each would exceed a 2000-byte share many times over,
    // so every one of them being written shows that the owner is not limited.
    auto owners = recordOf(0, AuditOutcome::Accepted, std::u16string(400, u'\u200B'));
    owners.peer.owner = true;
    for (int i = 0; i < 20; ++i) {
        EXPECT_TRUE(log->Write(owners)) << "the service's own user has no share";
    }
    log->Flush(true);

    const auto text = contentOf(File());
    expectWholeLines(text);
    std::size_t flooded = 0;
    // Adds up the bytes, newline included, of this user's lines that count against its share,
    // which leaves out the failed line and the summary.
    for (const auto& line : linesOf(text)) {
        if (line.find(" uid=65534 ") != std::string::npos &&
            line.find("outcome=failed") == std::string::npos &&
            line.find("outcome=dropped") == std::string::npos) {
            flooded += line.size() + 1;
        }
    }
    EXPECT_LE(flooded, limits.userBytes) << text;
    // The share is nearly used up: less than 400 bytes of it were left unused.
    EXPECT_GT(flooded + 400, limits.userBytes) << "the share was used up\n" << text;
    EXPECT_NE(text.find(" uid=65534 op=- outcome=dropped count=5 "), std::string::npos) << text;
    // The accepted lines, the failed line, the other user's line, the twenty owner lines and the
    // summary.
    EXPECT_EQ(linesOf(text).size(), static_cast<std::size_t>(accepted) + 1 + 1 + 20 + 1) << text;
}

} // namespace
