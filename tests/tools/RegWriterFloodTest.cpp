// The service in-process under one user's flood, as real other users: the
// audit trail keeps earlier decisions, and the bytes of requests held at once
// stay within the service's bounds.
#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AuditLog.h"
#include "System/String.h"
#include "WriterService.h"
#include "host/RegistryHive.h"
#include "host/RegistryWriterClient.h"
#include "host/RegistryWriterProtocol.h"
#include "host/linux/FileDescriptor.h"
#include "host/linux/FrameSocket.h"
#include "support/ChildProcess.h"
#include "support/RegistryWriterFixture.h"
#include "support/TestPrefix.h"
#include "support/linux/InProcessWriterService.h"

namespace {

using namespace Halden::Qm::Standard::RegWriter;
using namespace std::chrono_literals;
namespace Host = Halden::Qm::System::Host;
namespace Protocol = Host::WriterProtocol;
namespace Win32 = Halden::Qm::System::Win32;
using Halden::Qm::Testing::InProcessWriterService;
using Halden::Qm::Testing::kLumen;
using Halden::Qm::Testing::numberVariant;
using Host::FileDescriptor;
using Host::FrameSocket;
using Protocol::ErrorKind;

// A byte-array variant of size bytes, all set to one filler value; only its length matters to the
// bound test.
Host::Variant bytesVariant(std::size_t size) {
    Host::Variant variant;
    variant.vt = Host::VT_ARRAY | Host::VT_UI1;
    variant.bytes.assign(size, 0x5A);
    return variant;
}

// Builds the raw request frame directly, so the flooder chooses key and name itself, at lengths
// near the wire's limits.
std::vector<std::uint8_t> setFrame(std::u16string_view key, std::u16string_view name,
                                   const Host::Variant& value) {
    return *Protocol::EncodeRequest(
        {Protocol::Operation::SetLocalMachineValue, std::u16string(key), std::u16string(name), value});
}

// Waits for one reply under a single 30 s deadline. Any status other than a frame, such as a
// closed connection, gives nullopt, which the flooder counts as other before it reconnects.
std::optional<Protocol::Reply> roundTrip(FrameSocket& socket, const std::vector<std::uint8_t>& frame) {
    const auto deadline = FrameSocket::Clock::now() + 30s;
    socket.Send(frame, deadline); // a closed connection shows in the receive
    const auto received = socket.Receive(deadline, 30s);
    if (received.status != FrameSocket::Status::Frame) {
        return std::nullopt;
    }
    return Protocol::DecodeReply(received.body).message;
}

// Supplementary groups go first, then the group ids, then the user ids. Once setresuid gives up
// root, the other two calls would fail. The && stops at the first failure and yields false.
bool becomeUser(std::uint32_t uid) {
    return setgroups(0, nullptr) == 0 && setresgid(uid, uid, uid) == 0 && setresuid(uid, uid, uid) == 0;
}

// A file that cannot be opened, such as a .1 file that was never rotated into, reads as empty
// text.
std::string contentOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// If pipe2 fails, both ends stay default, and the test stops at the IsOpen check on the read end.
struct Pipe {
    FileDescriptor read;
    FileDescriptor write;
    Pipe() {
        int ends[2] = {-1, -1};
        if (pipe2(ends, O_CLOEXEC) == 0) {
            read = FileDescriptor(ends[0]);
            write = FileDescriptor(ends[1]);
        }
    }
};

// The service runs in this process and its clients run as other uids in children. That needs root,
// and the prefix is opened to 0755 so those uids can reach the socket inside it.
class RegWriterFloodTest : public Halden::Qm::Testing::PrefixTest {
protected:
    void SetUp() override {
        if (geteuid() != 0) {
            GTEST_SKIP() << "needs root to connect as other users";
        }
        std::filesystem::permissions(m_prefix.Path(), std::filesystem::perms(0755));
    }
    std::filesystem::path SocketPath() const { return m_prefix.Path() / Protocol::kSocketName; }
    std::filesystem::path AuditFile() const { return m_prefix.Path() / "audit.log"; }

    // body run in a child as uid: its result, or 100 when it could not become uid.
    static int AsUser(std::uint32_t uid, const std::function<int()>& body) {
        // The uid switch happens only in the child, so the test process keeps root for the next
        // child.
        return Halden::Qm::Testing::RunInChild([&] { return becomeUser(uid) ? body() : 100; });
    }
    // One write through the library's own client: 0 when it was written.
    static int WriteNumber(std::u16string_view name, std::uint32_t number) {
        const auto writer = Host::CreateRegistryWriter();
        return writer && writer->SetLocalMachineValue(kLumen, name, numberVariant(number)) == Win32::S_OK ? 0
                                                                                                          : 1;
    }
};

// One user floods the service with requests whose names are as long as the
// wire allows and made of characters the log escapes (six bytes each),
// accepted and refused ones. Without bounds its lines would fill both files
// many times over; with them its lines stay short, it is answered busy once
// its share of the log is used up, and another user's earlier decision is
// still in the log, while that user goes on writing.
TEST_F(RegWriterFloodTest, AnEarlierDecisionOutlivesAUsersFlood) {
    // The log rotates at 16 KiB into audit.log.1, and one user's share is 4 KiB. Of the 300
    // requests, at least 140 (300 / 2 - 10) must be answered busy, so the flooder's share has to
    // run out early.
    AuditLimits limits;
    limits.rotateBytes = 16 * 1024;
    limits.userBytes = 4 * 1024;
    limits.refusalLines = 5;
    const auto audit = AuditLog::OpenFile(AuditFile(), limits);
    const InProcessWriterService service(SocketPath(), *audit);
    constexpr std::uint32_t kWriter = 62201;
    constexpr std::uint32_t kFlooder = 62202;
    constexpr int kRequests = 300;

    // The decision that must survive, written before the flood by a uid other than the flooder's.
    ASSERT_EQ(AsUser(kWriter, [] { return WriteNumber(u"Earlier", 1); }), 0);

    // Carries the flooder's four counts back to the test; the child's exit status only says
    // whether it passed.
    Pipe report;
    ASSERT_TRUE(report.read.IsOpen());
    const std::string socketPath = SocketPath().string();
    const int flooded = AsUser(kFlooder, [&] {
        // Keys made of escaped characters at the wire's key limit. Even requests go under kLumen
        // and odd ones under Software\Elsewhere.
        const std::u16string hidden(Protocol::kMaxKeyNameUnits, u'\u200B');
        const std::u16string inside = std::u16string(kLumen) + u"\\" + hidden;
        const std::u16string outside = u"Software\\Elsewhere\\" + hidden;
        std::array<std::uint32_t, 4> counts{}; // written, busy, refused, other
        // One connection is reused and reopened only after a failed round trip; a failed connect
        // ends the child with 11.
        std::optional<FrameSocket> socket;
        std::u16string busyMessage;
        for (int i = 0; i < kRequests; ++i) {
            if (!socket) {
                socket = FrameSocket::Connect(socketPath, 10s);
                if (!socket) {
                    return 11;
                }
            }
            // kMaxNameUnits - 4 escaped characters and the digit i % 10, so request 23 ends in '3'
            // and names repeat every ten requests.
            const std::u16string name =
                std::u16string(Protocol::kMaxNameUnits - 4, u'\u200B') + static_cast<char16_t>(u'0' + i % 10);
            const auto reply = roundTrip(*socket, setFrame(i % 2 ? outside : inside, name, numberVariant(i)));
            // A missing reply counts as other, which must stay 0; the reset makes the next request
            // connect again.
            if (!reply) {
                socket.reset();
                ++counts[3];
                continue;
            }
            // Each request lands in exactly one slot, and any kind other than None, Busy or
            // Refused goes in the last.
            const std::size_t slot = reply->error == ErrorKind::None      ? 0
                                     : reply->error == ErrorKind::Busy    ? 1
                                     : reply->error == ErrorKind::Refused ? 2
                                                                          : 3;
            ++counts[slot];
            if (slot == 1) {
                busyMessage = reply->message;
            }
        }
        // With no busy reply at all the message stays empty, and the child returns 12.
        const bool toldWhy = busyMessage.find(u"share of the audit log") != std::u16string::npos;
        return write(report.write.Get(), counts.data(), sizeof counts) == sizeof counts && toldWhy ? 0 : 12;
    });
    ASSERT_EQ(flooded, 0) << "the flooder was not told why it was turned back";
    std::array<std::uint32_t, 4> counts{};
    // The child wrote these 16 bytes before it exited, and the pipe keeps them.
    ASSERT_EQ(read(report.read.Get(), counts.data(), sizeof counts), static_cast<ssize_t>(sizeof counts));
    EXPECT_GE(counts[0], 1U) << "the flooder's first writes went through";
    EXPECT_GE(counts[1], static_cast<std::uint32_t>(kRequests / 2 - 10))
        << "it was turned back once its share ran out";
    EXPECT_EQ(counts[0] + counts[1] + counts[2] + counts[3], static_cast<std::uint32_t>(kRequests));
    EXPECT_EQ(counts[3], 0U);

    ASSERT_EQ(AsUser(kWriter, [] { return WriteNumber(u"Later", 2); }), 0) << "another user still writes";

    // The rotated file holds the older lines, so it comes first; the earlier decision may be in
    // either file.
    const std::string log =
        contentOf(std::filesystem::path(AuditFile().string() + ".1")) + contentOf(AuditFile());
    std::size_t earlier = 0;
    for (const auto& line : linesOf(log)) {
        EXPECT_LT(line.size(), 2048U) << line.substr(0, 200);
        // The space after 62201 keeps a longer uid such as 622010 from matching.
        if (line.find(" uid=62201 ") != std::string::npos &&
            line.find("value=\"Earlier\" outcome=accepted") != std::string::npos) {
            ++earlier;
        }
    }
    EXPECT_EQ(earlier, 1U) << "the earlier decision was pushed out of the log";
    EXPECT_NE(log.find("uid=62201 pid="), std::string::npos);
    EXPECT_NE(log.find("value=\"Later\" outcome=accepted"), std::string::npos);
}

// The bytes of requests held at once: one user's frame that stalls half-way
// holds what arrived; the same user's next frame beyond its bound, or any
// user's frame beyond the service's, is answered busy, while what fits is
// served. Once the stalled frame is gone, its user writes again.
TEST_F(RegWriterFloodTest, RequestBytesHeldAtOnceStayWithinTheirBounds) {
    // The holder announces a body of 204800 bytes and sends 153600 of them.
    constexpr std::uint32_t kHolder = 62301;
    constexpr std::uint32_t kOther = 62302;
    constexpr std::size_t kStalledBody = 200 * 1024;
    // Case one: the holder's 200 KiB plus its own 150 KiB frame passes its 256 KiB share. Case
    // two: another user's 150 KiB frame pushes the total past 300 KiB.
    const struct {
        const char* name;
        std::size_t perUser;
        std::size_t total;
        std::uint32_t largeFrom; // who sends the frame that finds no room
        const char* said;
    } cases[] = {
        {"one user's bound", 256 * 1024, 1024 * 1024, kHolder, "this user's requests in flight"},
        {"the service's bound", 256 * 1024, 300 * 1024, kOther, "the requests in flight hold"},
    };
    for (const auto& c : cases) {
        // A fresh log for each case, so the busy line checked at the end is this case's own.
        std::filesystem::remove(AuditFile());
        const auto audit = AuditLog::OpenFile(AuditFile());
        ServiceLimits limits;
        limits.maxRequestBytesPerUser = c.perUser;
        limits.maxRequestBytes = c.total;
        // Built inside the loop, so each case has its own service, destroyed before its audit log.
        const InProcessWriterService service(SocketPath(), *audit, limits);
        const std::string socketPath = SocketPath().string();

        // The holder announces a frame, sends three quarters of it and stalls.
        const pid_t holder = Halden::Qm::Testing::StartChild([&] {
            if (!becomeUser(kHolder)) {
                return 100;
            }
            auto socket = FrameSocket::Connect(socketPath, 10s);
            // Byte i of the header holds bits 8i to 8i + 7 of kStalledBody, least significant
            // first; zero body bytes follow.
            std::vector<std::uint8_t> start(Protocol::kHeaderSize + kStalledBody * 3 / 4, 0);
            for (std::size_t i = 0; i < Protocol::kHeaderSize; ++i) {
                start[i] = static_cast<std::uint8_t>(kStalledBody >> (8 * i));
            }
            if (!socket || !socket->Send(start, FrameSocket::Clock::now() + 10s)) {
                return 11;
            }
            pause(); // until the test ends it
            return 0;
        });
        ASSERT_GT(holder, 0) << c.name;
        const auto giveUp = std::chrono::steady_clock::now() + 30s; // bounds a broken service only
        // The check below expects the announced 204800 bytes, not the 153600 that arrived.
        while (service.RequestBytesHeldBy(kHolder) < kStalledBody) {
            ASSERT_LT(std::chrono::steady_clock::now(), giveUp)
                << c.name << ": the stalled frame was not taken";
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_EQ(service.RequestBytesHeldBy(kHolder), kStalledBody) << c.name;

        // Returns the reply's ErrorKind as an int, or 101, 102 or 103 when it cannot connect, gets
        // no reply, or the message lacks expected.
        const auto sendAs = [&](std::uint32_t uid, std::size_t size, const char* expected) {
            return AsUser(uid, [&, size, expected] {
                auto socket = FrameSocket::Connect(socketPath, 10s);
                if (!socket) {
                    return 101;
                }
                const auto reply = roundTrip(*socket, setFrame(kLumen, u"Held", bytesVariant(size)));
                if (!reply) {
                    return 102;
                }
                if (expected != nullptr &&
                    reply->message.find(Halden::Qm::System::String::FromUtf8(expected).Str()) ==
                        std::u16string::npos) {
                    return 103;
                }
                return static_cast<int>(reply->error);
            });
        };
        EXPECT_EQ(sendAs(c.largeFrom, 150 * 1024, c.said), static_cast<int>(ErrorKind::Busy)) << c.name;
        // A 16-byte payload fits either bound beside the 200 KiB the holder holds.
        EXPECT_EQ(sendAs(kOther, 16, nullptr), static_cast<int>(ErrorKind::None))
            << c.name << ": what fits is served";
        // Only in case one does 200 + 150 KiB stay under the total (1 MiB); in case two it passes
        // 300 KiB.
        if (c.largeFrom == kHolder) {
            EXPECT_EQ(sendAs(kOther, 150 * 1024, nullptr), static_cast<int>(ErrorKind::None))
                << c.name << ": another user is served";
        }

        // Killing the paused holder closes its connection, so the service must give back its 200
        // KiB.
        kill(holder, SIGKILL);
        Halden::Qm::Testing::WaitChild(holder);
        while (service.RequestBytesHeldBy(kHolder) != 0) {
            ASSERT_LT(std::chrono::steady_clock::now(), giveUp + 30s)
                << c.name << ": the stalled frame kept its bytes";
            std::this_thread::sleep_for(10ms);
        }
        // With nothing held, 150 KiB fits the holder's 256 KiB share again.
        EXPECT_EQ(sendAs(kHolder, 150 * 1024, nullptr), static_cast<int>(ErrorKind::None)) << c.name;
        const auto log = contentOf(AuditFile());
        EXPECT_NE(log.find("outcome=busy hresult=0x800700AA reason=\"" + std::string(c.said)),
                  std::string::npos)
            << c.name << "\n"
            << log;
    }
}

} // namespace
