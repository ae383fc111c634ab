// The real service under a local attacker: many connections of one user,
// frames that announce the most and send little, and two services started at
// once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "WriterService.h"
#include "host/RegistryWriterClient.h"
#include "host/RegistryWriterProtocol.h"
#include "host/linux/FileDescriptor.h"
#include "host/linux/FrameSocket.h"
#include "support/BackgroundProcess.h"
#include "support/ChildProcess.h"
#include "support/RegistryWriterFixture.h"
#include "support/Sanitizers.h"

namespace {

namespace Host = Halden::Qm::System::Host;
namespace Protocol = Host::WriterProtocol;
namespace Win32 = Halden::Qm::System::Win32;
using namespace std::chrono_literals;
using Halden::Qm::Standard::RegWriter::ServiceLimits;
using Halden::Qm::Testing::BackgroundProcess;
using Halden::Qm::Testing::kLumen;
using Halden::Qm::Testing::numberVariant;
using Host::FileDescriptor;
using Host::FrameSocket;

// The bound on the service's resident memory while 100 connections each hold
// a stalled frame that announced the largest body (docs/registry-writer.md).
constexpr std::uint64_t kStalledFramesRssBound = 32 * 1024 * 1024;

// A well-framed request of an unknown kind: the cheapest way to keep a connection busy.
const std::vector<std::uint8_t> kJunk{8, 0, 0, 0, 1, 7, 1, 0, 0, 0, 'K', 0};

// Forked children, killed and waited for when the object goes.
class Children {
public:
    Children() = default;
    Children(const Children&) = delete;
    Children& operator=(const Children&) = delete;
    // Sends SIGKILL before waiting, because most children here loop or pause forever and waiting
    // first would block. This also runs when an ASSERT leaves the test early, so no child outlives
    // it.
    ~Children() {
        for (const pid_t child : m_children) {
            kill(child, SIGKILL);
            Halden::Qm::Testing::WaitChild(child);
        }
    }
    // Records only a positive pid, so the destructor never passes a failure value such as -1 to
    // kill, which would signal every process the caller may reach. Callers check the returned pid
    // themselves.
    pid_t Start(const std::function<int()>& body) {
        const pid_t child = Halden::Qm::Testing::StartChild(body);
        if (child > 0) {
            m_children.push_back(child);
        }
        return child;
    }

private:
    std::vector<pid_t> m_children;
};

struct Pipe {
    FileDescriptor read;
    FileDescriptor write;
    // Both ends are close-on-exec. If pipe2 fails, both members stay unopened, which a caller can
    // see through IsOpen.
    Pipe() {
        int ends[2] = {-1, -1};
        if (pipe2(ends, O_CLOEXEC) == 0) {
            read = FileDescriptor(ends[0]);
            write = FileDescriptor(ends[1]);
        }
    }
};

// Reads exactly size bytes within the bound; false when they did not come.
bool readWithin(int fd, void* data, std::size_t size, std::chrono::seconds bound) {
    // Collects partial reads until size bytes are in. For example, an 8-byte record that arrives
    // as 4 and then 4 bytes returns true.
    auto* bytes = static_cast<std::uint8_t*>(data);
    const auto giveUp = std::chrono::steady_clock::now() + bound;
    std::size_t done = 0;
    // The bound is checked only between polls, so the call can run at most one 100 ms poll, plus
    // one read, past it.
    while (done < size && std::chrono::steady_clock::now() < giveUp) {
        pollfd entry{fd, POLLIN, 0};
        // A timeout or an interrupted poll just loops again, and only the deadline ends the wait.
        // A read of 0 or less below (the writer closed, or an error) gives up at once.
        if (poll(&entry, 1, 100) <= 0) {
            continue;
        }
        const ssize_t n = ::read(fd, bytes + done, size - done);
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return done == size;
}

bool becomeUser(std::uint32_t uid) {
    // Groups and gids are dropped before the uid. Once setresuid leaves root, the process can no
    // longer change its groups or gids, so the other order would fail.
    return setgroups(0, nullptr) == 0 && setresgid(uid, uid, uid) == 0 && setresuid(uid, uid, uid) == 0;
}

// A number of /proc/<pid>/status ("VmRSS" in KiB, "Threads").
std::optional<std::uint64_t> statusNumber(pid_t pid, const std::string& field) {
    // Matches only a line that begins with the field and a colon. stoull skips the spaces and
    // stops at " kB", so "VmRSS:   1234 kB" yields 1234. A missing file or field gives nullopt.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::stoull(line.substr(field.size() + 1));
        }
    }
    return std::nullopt;
}

class RegistryWriterAttackTest : public Halden::Qm::Testing::RegistryWriterFixture {
protected:
    // Tests skip unless run as root. The prefix is opened to 0755 so that children running as
    // other uids can enter it.
    void SetUp() override {
        if (geteuid() != 0) {
            GTEST_SKIP() << "needs root to connect as other users";
        }
        std::filesystem::permissions(m_prefix.Path(), std::filesystem::perms(0755));
    }
};

// One user opens 200 connections and keeps them busy with junk; the service
// serves only its share, and another user's write still goes through at once
// and is audited.
TEST_F(RegistryWriterAttackTest, AUserHoldingManyConnectionsDoesNotStarveAnother) {
    StartService();
    Children children;
    Pipe report;
    ASSERT_TRUE(report.read.IsOpen());
    const std::string socketPath = SocketPath().string();
    // The child runs as nobody, opens 200 connections, and sends the junk frame on each. A
    // Malformed reply shows the service read the frame, so the connection was taken; Busy shows it
    // was refused. It then reports both counts through the pipe.
    const pid_t attacker = children.Start([&] {
        if (!Halden::Qm::Testing::BecomeNobody()) {
            return 10;
        }
        std::vector<FrameSocket> served;
        std::array<std::uint32_t, 2> counts{}; // served, turned away
        for (int i = 0; i < 200; ++i) {
            auto socket = FrameSocket::Connect(socketPath, 10s);
            if (!socket) {
                continue;
            }
            const auto deadline = FrameSocket::Clock::now() + 10s;
            socket->Send(kJunk, deadline);
            const auto received = socket->Receive(deadline, 10s);
            // A missing or undecodable reply falls in neither count, which makes the sum check
            // below fail.
            const auto reply = received.status == FrameSocket::Status::Frame
                                   ? Protocol::DecodeReply(received.body).message
                                   : std::nullopt;
            if (reply && reply->error == Protocol::ErrorKind::Malformed) {
                ++counts[0];
                served.push_back(std::move(*socket));
            } else if (reply && reply->error == Protocol::ErrorKind::Busy) {
                ++counts[1];
            }
        }
        // The whole two-counter array must go through in one write, or the child ends with 11.
        if (write(report.write.Get(), counts.data(), sizeof counts) != sizeof counts) {
            return 11;
        }
        // Keeps its connections busy until the test ends it.
        for (;;) {
            // The child never returns. The Children destructor kills it when the test ends.
            std::this_thread::sleep_for(200ms);
            for (auto& socket : served) {
                const auto deadline = FrameSocket::Clock::now() + 10s;
                socket.Send(kJunk, deadline);
                socket.Receive(deadline, 10s);
            }
        }
    });
    ASSERT_GT(attacker, 0);
    std::array<std::uint32_t, 2> counts{};
    // The child may need up to 10 s per connection, hence the long bound.
    ASSERT_TRUE(readWithin(report.read.Get(), counts.data(), sizeof counts, 120s))
        << "the attacker never reported";
    // Served connections must equal exactly the default per-user connection limit, and every other
    // connection must have been answered Busy.
    EXPECT_EQ(counts[0], ServiceLimits{}.maxConnectionsPerUser);
    EXPECT_EQ(counts[0] + counts[1], 200U);

    // The write from root is timed from creating the client, so a queue behind the busy
    // connections would push it past 1 s.
    const auto start = std::chrono::steady_clock::now();
    const auto writer = Host::CreateRegistryWriter();
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(writer->SetLocalMachineValue(kLumen, u"Another user", numberVariant(1)), Win32::S_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "the write had to wait for the attacker";

    EXPECT_EQ(AuditLines({"uid=0 ", R"(value="Another user")", "outcome=accepted"}).size(), 1U) << Audit();
    // The busy lines for nobody must exist, but at most 30 of them, even though far more frames
    // were refused.
    const auto turnedAway = AuditLines({"uid=65534 ", "outcome=busy hresult=0x800700AA"}).size();
    EXPECT_GE(turnedAway, 1U) << Audit();
    EXPECT_LE(turnedAway, 30U) << "the attacker's lines are limited\n" << Audit();
    EXPECT_TRUE(m_service->Running());
}

// Frames that announce the largest body and stall cost the service what
// arrived, not what was announced.
TEST_F(RegistryWriterAttackTest, StalledLargeFramesCostWhatArrived) {
    // The address sanitizer's shadow memory inflates resident size, so the bound would not hold
    // under it.
    if (Halden::Qm::Testing::kAddressSanitizer) {
        GTEST_SKIP() << "resident memory is measured without the address sanitizer";
    }
    StartService();
    constexpr int kUsers = 7;
    constexpr int kPerUser = 15; // below the cap of one user
    std::vector<std::uint8_t> start{0, 0, 0, 0, 1, 2};
    // Writes kMaxBodySize little-endian into the header bytes. The resize then pads the frame to
    // 4096 'x' body bytes, so each frame announces the largest body but delivers only 4 KiB.
    for (std::size_t i = 0; i < Protocol::kHeaderSize; ++i) {
        start[i] = static_cast<std::uint8_t>(Protocol::kMaxBodySize >> (8 * i));
    }
    start.resize(Protocol::kHeaderSize + 4096, 'x');

    Children children;
    Pipe ready;
    const std::string socketPath = SocketPath().string();
    // 7 users × 15 connections = 105 stalled frames, with each user under its own connection cap.
    for (int user = 0; user < kUsers; ++user) {
        const std::uint32_t uid = 61001 + static_cast<std::uint32_t>(user);
        // uid is captured by value so that each child becomes its own user.
        ASSERT_GT(children.Start([&, uid] {
            if (!becomeUser(uid)) {
                return 10;
            }
            std::vector<FrameSocket> stalled;
            for (int i = 0; i < kPerUser; ++i) {
                auto socket = FrameSocket::Connect(socketPath, 10s);
                if (!socket || !socket->Send(start, FrameSocket::Clock::now() + 10s)) {
                    return 11;
                }
                stalled.push_back(std::move(*socket));
            }
            // One byte signals that all 15 frames were sent. pause then keeps the sockets open
            // until the destructor kills the child.
            const char done = 'r';
            (void)!write(ready.write.Get(), &done, 1);
            pause();
            return 0;
        }),
                  0);
    }
    for (int user = 0; user < kUsers; ++user) {
        // One byte is expected per user, so a child that failed leaves this read waiting until its
        // 60 s bound.
        char done = 0;
        ASSERT_TRUE(readWithin(ready.read.Get(), &done, 1, 60s)) << "a user could not connect";
    }
    // Every connection has its thread once the service took them all in.
    const pid_t service = m_service->Pid();
    const auto giveUp = std::chrono::steady_clock::now() + 30s;
    // Polls every 10 ms, for up to 30 s. A status that cannot be read counts as 0 threads and
    // keeps the loop waiting.
    while (statusNumber(service, "Threads").value_or(0) < 1 + kUsers * kPerUser) {
        ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the service did not take the connections";
        std::this_thread::sleep_for(10ms);
    }
    // Keeps the largest of 20 samples taken 25 ms apart. VmRSS is in KiB, hence the × 1024 before
    // comparing with the byte bound.
    std::uint64_t largestKiB = 0;
    for (int sample = 0; sample < 20; ++sample) {
        largestKiB = std::max(largestKiB, statusNumber(service, "VmRSS").value_or(0));
        std::this_thread::sleep_for(25ms);
    }
    EXPECT_LT(largestKiB * 1024, kStalledFramesRssBound) << largestKiB << " KiB resident";

    // And the service still serves.
    const auto writer = Host::CreateRegistryWriter();
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(writer->SetLocalMachineValue(kLumen, u"Meanwhile", numberVariant(1)), Win32::S_OK);
}

// The service's options set each user's share of the hive and of its
// connections: a user past its share of bytes is answered busy, with a line
// that says so, and what it asked is not written, while another user and the
// service's own user still write; a user's connection beyond its share is
// turned away.
TEST_F(RegistryWriterAttackTest, AUserPastItsShareIsTurnedBackWhileOthersWrite) {
    // Each user gets 200000 bytes of writes and 2 connections. The limit only takes effect through
    // these options.
    StartService({"--user-write-bytes", "200000", "--user-connections", "2"});
    constexpr std::uint32_t kFiller = 62401;
    constexpr std::uint32_t kOther = 62402;
    constexpr std::uint32_t kConnector = 62403;
    Host::Variant bytes;
    bytes.vt = Host::VT_ARRAY | Host::VT_UI1;
    bytes.bytes.assign(64 * 1024, 0x3C);
    // Each write stores 64 KiB and its names: three fit in 200000 bytes.
    const auto writeAll = [&](Host::IQmRsRegistryWriter* writer, const std::u16string& prefix, int count) {
        std::vector<Win32::HRESULT> results;
        for (int i = 0; writer && i < count; ++i) {
            results.push_back(
                writer->SetLocalMachineValue(kLumen, prefix + static_cast<char16_t>(u'0' + i), bytes));
        }
        return results;
    };
    const auto busy = static_cast<Win32::HRESULT>(0x800700AAU);
    // 3 × 65536 = 196608 bytes, plus the names, still fits in 200000. A fourth write would reach
    // 262144, so only that one is answered busy.
    const int filler = Halden::Qm::Testing::RunInChild([&] {
        if (!becomeUser(kFiller)) {
            return 100;
        }
        const auto writer = Host::CreateRegistryWriter();
        const auto results = writeAll(writer.get(), u"Filler", 4);
        return results == std::vector<Win32::HRESULT>{Win32::S_OK, Win32::S_OK, Win32::S_OK, busy} ? 0 : 101;
    });
    EXPECT_EQ(filler, 0);
    // A user's two connections are served; its third is not.
    const int connector = Halden::Qm::Testing::RunInChild([&] {
        if (!becomeUser(kConnector)) {
            return 100;
        }
        std::vector<FrameSocket> sockets;
        std::vector<Protocol::ErrorKind> kinds;
        for (int i = 0; i < 3; ++i) {
            auto socket = FrameSocket::Connect(SocketPath(), 10s);
            if (!socket) {
                return 103;
            }
            const auto deadline = FrameSocket::Clock::now() + 10s;
            socket->Send(kJunk, deadline);
            const auto received = socket->Receive(deadline, 10s);
            const auto reply = received.status == FrameSocket::Status::Frame
                                   ? Protocol::DecodeReply(received.body).message
                                   : std::nullopt;
            // A missing reply is recorded as None, so it cannot match the expected list.
            kinds.push_back(reply ? reply->error : Protocol::ErrorKind::None);
            sockets.push_back(std::move(*socket));
        }
        return kinds == std::vector<Protocol::ErrorKind>{Protocol::ErrorKind::Malformed,
                                                         Protocol::ErrorKind::Malformed,
                                                         Protocol::ErrorKind::Busy}
                   ? 0
                   : 104;
    });
    EXPECT_EQ(connector, 0);

    const int other = Halden::Qm::Testing::RunInChild([&] {
        if (!becomeUser(kOther)) {
            return 100;
        }
        const auto writer = Host::CreateRegistryWriter();
        return writeAll(writer.get(), u"Other", 3) == std::vector<Win32::HRESULT>(3, Win32::S_OK) ? 0 : 101;
    });
    EXPECT_EQ(other, 0) << "another user has a share of its own";
    // 5 × 65536 = 327680 bytes, well past 200000, and all writes still succeed for root.
    const auto writer = Host::CreateRegistryWriter();
    EXPECT_EQ(writeAll(writer.get(), u"Owner", 5), std::vector<Win32::HRESULT>(5, Win32::S_OK))
        << "the service's own user has none";

    // Filler2 is the last accepted write. Filler3 was answered busy and must not be stored.
    EXPECT_TRUE(MachineValue(kLumen, u"Filler2").has_value());
    EXPECT_FALSE(MachineValue(kLumen, u"Filler3").has_value());
    EXPECT_EQ(
        AuditLines(
            {"uid=62401 ", R"(value="Filler3")", "outcome=busy hresult=0x800700AA",
             "reason=\"this user's writes have reached its share of the hive, 200000 bytes per 3600 s\""})
            .size(),
        1U)
        << Audit();
    EXPECT_EQ(AuditLines({"uid=62401 ", "outcome=accepted"}).size(), 3U) << Audit();
}

// Two services started at once on one prefix: one listens, the other says so
// and ends, and the socket that stays is the live one's.
TEST_F(RegistryWriterAttackTest, TwoServicesStartedAtOnceLeaveOneListening) {
    // Every round starts both processes on the same prefix, with separate output files, so the
    // loser's message can be read alone.
    const std::vector<std::string> arguments{"--foreground", "--prefix", m_prefix.Path().string()};
    for (int round = 0; round < 5; ++round) {
        std::array<std::unique_ptr<BackgroundProcess>, 2> services;
        for (std::size_t i = 0; i < services.size(); ++i) {
            services[i] = std::make_unique<BackgroundProcess>(
                STANDARD_REGWRITER, arguments, m_prefix.Path() / ("service" + std::to_string(i) + ".out"));
        }
        const auto giveUp = std::chrono::steady_clock::now() + 30s;
        // Waits for either process to end. If both end, the winner chosen below is not running,
        // and the ASSERT after it fails.
        while (services[0]->Running() && services[1]->Running()) {
            ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "neither service gave way";
            std::this_thread::sleep_for(10ms);
        }
        auto& loser = services[0]->Running() ? services[1] : services[0];
        auto& winner = services[0]->Running() ? services[0] : services[1];
        // The loser must exit with status 1 and name the reason in its output.
        EXPECT_EQ(loser->Stop(), 1) << loser->Output();
        EXPECT_NE(loser->Output().find("another service already listens"), std::string::npos)
            << loser->Output();
        ASSERT_TRUE(winner->Running()) << winner->Output();
        // Retries every 10 ms until the winner accepts. The limit is 30 s past the first deadline.
        while (!FrameSocket::Connect(SocketPath(), 1s)) {
            ASSERT_TRUE(winner->Running()) << winner->Output();
            ASSERT_LT(std::chrono::steady_clock::now(), giveUp + 30s) << "the winner never listened";
            std::this_thread::sleep_for(10ms);
        }

        // A non-null writer shows the socket path still reaches the winner, so the loser did not
        // remove or replace it.
        const auto writer = Host::CreateRegistryWriter();
        ASSERT_NE(writer, nullptr) << "round " << round << ": the live service's socket was taken away";
        EXPECT_EQ(writer->SetLocalMachineValue(kLumen, u"Round", numberVariant(round)), Win32::S_OK);
        // A clean stop exits 0 and removes the socket, so the next round starts with none.
        EXPECT_EQ(winner->Stop(), 0) << winner->Output();
        EXPECT_FALSE(std::filesystem::exists(SocketPath()));
    }
}

} // namespace
