// The service run in-process: its handler and connections over a real socket
// in the test's prefix, the real client, and a host environment or audit sink
// that fails on demand.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AuditLog.h"
#include "AuditSink.h"
#include "KeyPolicy.h"
#include "ListenSocket.h"
#include "RequestHandler.h"
#include "System/String.h"
#include "WriterService.h"
#include "host/Environment.h"
#include "host/RegistryHive.h"
#include "host/RegistryWriterClient.h"
#include "host/RegistryWriterProtocol.h"
#include "host/linux/FileDescriptor.h"
#include "host/linux/FrameSocket.h"
#include "support/ChildProcess.h"
#include "support/FaultyAuditSink.h"
#include "support/TestPrefix.h"
#include "support/linux/InProcessWriterService.h"

namespace {

using namespace Halden::Qm::Standard::RegWriter;
using namespace std::chrono_literals;
namespace Host = Halden::Qm::System::Host;
namespace Protocol = Host::WriterProtocol;
namespace Win32 = Halden::Qm::System::Win32;
using Host::FileDescriptor;
using Host::FrameSocket;
using Host::RegistryData;
using Host::RegistryHive;
using Host::StorageOperation;
using StorageFailure = Halden::Qm::System::Host::StorageFailure;
using Protocol::ErrorKind;

constexpr std::u16string_view kLumen = u"Software\\Halden Corporation\\Lumen";

constexpr Win32::HRESULT hresult(std::uint32_t value) { return static_cast<Win32::HRESULT>(value); }

Host::Variant numberVariant(std::uint32_t value) {
    Host::Variant variant;
    variant.vt = Host::VT_UI4;
    variant.number = value;
    return variant;
}

Host::Variant bytesVariant(std::size_t size) {
    Host::Variant variant;
    variant.vt = Host::VT_ARRAY | Host::VT_UI1;
    variant.bytes.assign(size, 0xA5);
    return variant;
}

std::string contentOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

using InProcessService = Halden::Qm::Testing::InProcessWriterService;

// Standard error into a file for the life of the object.
class CapturedStandardError {
public:
    explicit CapturedStandardError(const std::filesystem::path& file) : m_file(file) {
        std::fflush(stderr);
        m_saved = FileDescriptor(dup(STDERR_FILENO));
        const FileDescriptor capture(open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        dup2(capture.Get(), STDERR_FILENO);
    }
    ~CapturedStandardError() {
        std::fflush(stderr);
        dup2(m_saved.Get(), STDERR_FILENO);
    }
    CapturedStandardError(const CapturedStandardError&) = delete;
    CapturedStandardError& operator=(const CapturedStandardError&) = delete;

    std::string Text() const {
        std::fflush(stderr);
        return contentOf(m_file);
    }

private:
    std::filesystem::path m_file;
    FileDescriptor m_saved;
};

// A storage that fails one kind of operation with one errno value while armed.
class FaultyStorage final : public Host::EnvironmentWrapper {
public:
    using EnvironmentWrapper::EnvironmentWrapper;

    void Arm(StorageOperation operation, int error) {
        m_operation = operation;
        m_error = error;
        m_armed = true;
    }
    void Disarm() { m_armed = false; }

    std::optional<StorageFailure>
    RunStorageOperation(StorageOperation operation, const std::filesystem::path& file,
                        const std::function<std::optional<StorageFailure>()>& perform) override {
        if (m_armed && operation == m_operation) {
            return StorageFailure{Halden::Qm::System::Host::KindOfErrno(m_error), m_error};
        }
        return Target().RunStorageOperation(operation, file, perform);
    }

private:
    std::atomic<bool> m_armed{false};
    std::atomic<StorageOperation> m_operation{StorageOperation::Write};
    std::atomic<int> m_error{0};
};

using Halden::Qm::Testing::FaultyAuditSink;

// One request over a connection of its own: the reply, or nothing when the
// service closed the connection without one.
std::optional<Protocol::Reply> roundTrip(FrameSocket& socket, const std::vector<std::uint8_t>& frame) {
    const auto deadline = FrameSocket::Clock::now() + 10s;
    socket.Send(frame, deadline); // a closed connection shows in the receive
    const auto received = socket.Receive(deadline, 10s);
    if (received.status != FrameSocket::Status::Frame) {
        return std::nullopt;
    }
    return Protocol::DecodeReply(received.body).message;
}

std::vector<std::uint8_t> setFrame(std::u16string_view name, const Host::Variant& value) {
    return *Protocol::EncodeRequest(
        {Protocol::Operation::SetLocalMachineValue, std::u16string(kLumen), std::u16string(name), value});
}

// A well-framed request of an unknown kind: what keeps a connection busy for free.
const std::vector<std::uint8_t> kJunk{8, 0, 0, 0, 1, 7, 1, 0, 0, 0, 'K', 0};

class RegWriterServiceTest : public Halden::Qm::Testing::PrefixTest {
protected:
    std::filesystem::path SocketPath() const { return m_prefix.Path() / Protocol::kSocketName; }
    std::filesystem::path AuditFile() const { return m_prefix.Path() / "audit.log"; }

    FrameSocket Connect() const {
        auto socket = FrameSocket::Connect(SocketPath(), 10s);
        EXPECT_TRUE(socket.has_value());
        return std::move(*socket);
    }
};

// The host reports a failure of the hive's storage by its kind; the service
// passes the kind on and the client turns it into its own HRESULT. What was
// acknowledged before stays, and the next write succeeds once the fault is gone.
TEST_F(RegWriterServiceTest, StorageFaultsReachTheClientAsTheirOwnResults) {
    const struct {
        const char* name;
        StorageOperation operation;
        int error;
        ErrorKind kind;
        Win32::HRESULT result;
    } cases[] = {
        {"full disk", StorageOperation::Write, ENOSPC, ErrorKind::NoSpace, hresult(0x80070070U)},
        {"I/O error", StorageOperation::Write, EIO, ErrorKind::IoFailure, hresult(0x8007001DU)},
        {"failed sync", StorageOperation::Sync, EIO, ErrorKind::IoFailure, hresult(0x8007001DU)},
        {"failed commit", StorageOperation::Truncate, EIO, ErrorKind::IoFailure, hresult(0x8007001DU)},
        {"read-only file system", StorageOperation::Write, EROFS, ErrorKind::WriteFailed,
         hresult(0x80070005U)},
    };
    FaultyStorage storage(m_prefix.Environment());
    const Host::ScopedEnvironment installed(storage);
    const auto audit = AuditLog::OpenFile(AuditFile());
    const CapturedStandardError said(m_prefix.Path() / "stderr.txt");
    const InProcessService service(SocketPath(), *audit);
    const auto writer = Host::CreateRegistryWriter();
    ASSERT_NE(writer, nullptr);

    std::uint32_t acknowledged = 0;
    for (const auto& c : cases) {
        const std::u16string kept = u"Kept " + Halden::Qm::System::String::FromUtf8(c.name).Str();
        ASSERT_EQ(writer->SetLocalMachineValue(kLumen, kept, numberVariant(++acknowledged)), Win32::S_OK);

        storage.Arm(c.operation, c.error);
        Host::ClearLastRegistryWriterResult();
        EXPECT_EQ(writer->SetLocalMachineValue(kLumen, u"Failed", bytesVariant(20'000)), c.result) << c.name;
        EXPECT_EQ(Host::LastRegistryWriterResult(), c.result) << c.name;
        auto socket = Connect();
        const auto reply = roundTrip(socket, setFrame(u"Failed", bytesVariant(20'000)));
        ASSERT_TRUE(reply.has_value()) << c.name;
        EXPECT_EQ(reply->error, c.kind) << c.name;
        storage.Disarm();

        // A write first: it rolls back whatever the failed one left.
        EXPECT_EQ(writer->SetLocalMachineValue(kLumen, u"After", numberVariant(acknowledged)), Win32::S_OK)
            << c.name;
        const auto hive = RegistryHive::OpenMachine(false);
        for (std::uint32_t earlier = 0; earlier < acknowledged; ++earlier) {
            const std::u16string name =
                u"Kept " + Halden::Qm::System::String::FromUtf8(cases[earlier].name).Str();
            EXPECT_EQ(hive->GetValue(kLumen, name), RegistryData(earlier + 1)) << c.name;
        }
        EXPECT_FALSE(hive->GetValue(kLumen, u"Failed").has_value()) << c.name;
    }
    const auto log = contentOf(AuditFile());
    EXPECT_NE(log.find("outcome=failed hresult=0x80070070 reason=\"the disk of the machine hive is full\""),
              std::string::npos)
        << log;
}

// The audit line of an accepted request comes before the hive write; when it
// cannot be written, the request is refused with the audit file's failure,
// standard error says why, nothing reaches the hive and no partial line stays.
TEST_F(RegWriterServiceTest, AnAuditLogThatCannotBeWrittenRefusesTheRequest) {
    using Fault = FaultyAuditSink::Fault;
    const struct {
        const char* name;
        Fault fault;
        Win32::HRESULT result;
        const char* said;
    } cases[] = {
        {"full disk", Fault::NoSpace, hresult(0x80070070U), "No space left on device"},
        {"half a line, then the disk filled", Fault::ShortWrite, hresult(0x80070070U),
         "No space left on device"},
        {"I/O error", Fault::IoError, hresult(0x8007001DU), "Input/output error"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(AuditFile());
        auto owned = std::make_unique<FaultyAuditSink>(AuditSink::OpenFile(AuditFile()));
        FaultyAuditSink& sink = *owned;
        AuditLog audit(std::move(owned), AuditLimits{});
        const CapturedStandardError said(m_prefix.Path() / "stderr.txt");
        const InProcessService service(SocketPath(), audit);
        const auto writer = Host::CreateRegistryWriter();
        ASSERT_NE(writer, nullptr) << c.name;
        ASSERT_EQ(writer->SetLocalMachineValue(kLumen, u"Before", numberVariant(1)), Win32::S_OK);

        sink.Arm(c.fault);
        EXPECT_EQ(writer->SetLocalMachineValue(kLumen, u"Unrecorded", numberVariant(2)), c.result) << c.name;
        sink.Arm(Fault::None);

        EXPECT_FALSE(RegistryHive::OpenMachine(false)->GetValue(kLumen, u"Unrecorded").has_value()) << c.name;
        const auto text = said.Text();
        EXPECT_NE(text.find("standard-regwriter: cannot write the audit log " + AuditFile().string() + ": " +
                            c.said + "; refusing the request of uid=0 pid="),
                  std::string::npos)
            << c.name << ": " << text;
        EXPECT_EQ(writer->SetLocalMachineValue(kLumen, u"After", numberVariant(3)), Win32::S_OK) << c.name;

        const auto log = contentOf(AuditFile());
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), '\n');
        EXPECT_EQ(log.find("Unrecorded"), std::string::npos) << c.name << ": a partial line stayed\n" << log;
        std::istringstream lines(log);
        int count = 0;
        for (std::string line; std::getline(lines, line); ++count) {
            EXPECT_EQ(line.rfind("time=", 0), 0U) << line;
            EXPECT_NE(line.find("outcome=accepted"), std::string::npos) << line;
        }
        EXPECT_EQ(count, 2) << log;
    }
}

// Each host failure of the hive becomes a reply kind and an HRESULT of its own.
TEST_F(RegWriterServiceTest, HostFailuresMapToReplyKinds) {
    using Host::HostErrorKind;
    const struct {
        HostErrorKind kind;
        ErrorKind error;
        Win32::HRESULT result;
    } cases[] = {
        {HostErrorKind::NoSpace, ErrorKind::NoSpace, hresult(0x80070070U)},
        {HostErrorKind::IoFailure, ErrorKind::IoFailure, hresult(0x8007001DU)},
        {HostErrorKind::Busy, ErrorKind::Busy, hresult(0x800700AAU)},
        {HostErrorKind::TimedOut, ErrorKind::Busy, hresult(0x800700AAU)},
        {HostErrorKind::InvalidArgument, ErrorKind::TooLarge, hresult(0x80070057U)},
        {HostErrorKind::AccessDenied, ErrorKind::WriteFailed, hresult(0x80070005U)},
        {HostErrorKind::Corrupt, ErrorKind::WriteFailed, Win32::E_FAIL},
        {HostErrorKind::NotFound, ErrorKind::WriteFailed, Win32::E_FAIL},
    };
    for (const auto& c : cases) {
        const auto reply = FailureReply(c.kind, "the machine hive");
        EXPECT_EQ(reply.error, c.error) << static_cast<int>(c.kind);
        EXPECT_EQ(reply.result, c.result) << static_cast<int>(c.kind);
        EXPECT_EQ(Protocol::ResultOf(reply), c.result) << static_cast<int>(c.kind);
        EXPECT_NE(reply.message.find(u"the machine hive"), std::u16string::npos);
    }
}

// Only an accepted request keeps a connection: one that sends nothing, or
// keeps sending requests that fail, is closed once the idle time has passed.
TEST_F(RegWriterServiceTest, ConnectionsWithoutAcceptedRequestsAreClosed) {
    const auto audit = AuditLog::OpenFile(AuditFile());
    ServiceLimits limits;
    limits.idleTimeout = 3s;
    const InProcessService service(SocketPath(), *audit, limits);
    auto junkOnly = Connect();
    auto silent = Connect();
    auto working = Connect();

    bool junkClosed = false;
    bool silentClosed = false;
    std::uint32_t round = 0;
    const auto giveUp = std::chrono::steady_clock::now() + 60s; // bounds a broken service only
    while (!(junkClosed && silentClosed) && std::chrono::steady_clock::now() < giveUp) {
        if (!junkClosed) {
            const auto reply = roundTrip(junkOnly, kJunk);
            junkClosed = !reply.has_value();
            EXPECT_TRUE(junkClosed || reply->error == ErrorKind::Malformed);
        }
        if (!silentClosed) {
            silentClosed =
                silent.Receive(FrameSocket::Clock::now() + 1ms, 1s).status == FrameSocket::Status::Closed;
        }
        const auto good = roundTrip(working, setFrame(u"Alive", numberVariant(++round)));
        ASSERT_TRUE(good.has_value()) << "a connection with accepted requests was closed";
        EXPECT_EQ(good->error, ErrorKind::None);
        const auto bad = roundTrip(working, kJunk);
        ASSERT_TRUE(bad.has_value());
        EXPECT_EQ(bad->error, ErrorKind::Malformed);
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(junkClosed);
    EXPECT_TRUE(silentClosed);
}

// No user takes more than its share of the connections, nor all of them
// together: a connection beyond a cap is answered busy, which the client
// reports as E_BUSY; once a connection ends, the user is served again.
TEST_F(RegWriterServiceTest, ConnectionsBeyondTheCapsAreAnsweredBusy) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to connect as other users";
    }
    std::filesystem::permissions(m_prefix.Path(), std::filesystem::perms(0755));
    const auto audit = AuditLog::OpenFile(AuditFile());
    ServiceLimits limits;
    limits.maxConnectionsPerUser = 2;
    limits.maxConnections = 3;
    const InProcessService service(SocketPath(), *audit, limits);

    std::vector<FrameSocket> held;
    for (int i = 0; i < 2; ++i) {
        held.push_back(Connect());
        const auto reply = roundTrip(held.back(), kJunk);
        ASSERT_TRUE(reply.has_value());
        ASSERT_EQ(reply->error, ErrorKind::Malformed) << "served";
    }
    const auto writer = Host::CreateRegistryWriter(); // the user's third
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(writer->SetLocalMachineValue(kLumen, u"Third", numberVariant(3)), hresult(0x800700AAU));
    EXPECT_EQ(Host::LastRegistryWriterResult(), hresult(0x800700AAU));

    // Another user takes the last place and holds it (telling the test how it
    // was answered through a pipe); a third user then finds none.
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    FileDescriptor answered(ends[0]);
    FileDescriptor answer(ends[1]);
    const auto asUser = [&](std::uint32_t uid, bool hold) {
        return Halden::Qm::Testing::StartChild([&, uid, hold] {
            if (setgroups(0, nullptr) != 0 || setresgid(uid, uid, uid) != 0 ||
                setresuid(uid, uid, uid) != 0) {
                return 100;
            }
            auto socket = FrameSocket::Connect(SocketPath(), 10s);
            const auto reply = socket ? roundTrip(*socket, kJunk) : std::nullopt;
            const int kind = reply ? static_cast<int>(reply->error) : 101;
            if (hold) {
                const char byte = static_cast<char>(kind);
                (void)!write(answer.Get(), &byte, 1);
                pause(); // until the test ends it
            }
            return kind;
        });
    };
    const pid_t holder = asUser(62001, true);
    ASSERT_GT(holder, 0);
    char holderKind = 0;
    EXPECT_EQ(read(answered.Get(), &holderKind, 1), 1);
    EXPECT_EQ(holderKind, static_cast<char>(ErrorKind::Malformed)) << "the other user was served";
    EXPECT_EQ(Halden::Qm::Testing::WaitChild(asUser(62002, false)), static_cast<int>(ErrorKind::Busy));
    kill(holder, SIGKILL);
    Halden::Qm::Testing::WaitChild(holder);

    // The test's own connection ends; the service counts it gone once its
    // thread has seen the end, so the write is tried until then.
    held.pop_back();
    Win32::HRESULT result = Win32::E_FAIL;
    const auto giveUp = std::chrono::steady_clock::now() + 30s; // bounds a broken service only
    while (std::chrono::steady_clock::now() < giveUp) {
        result = writer->SetLocalMachineValue(kLumen, u"Third", numberVariant(3));
        if (result == Win32::S_OK) {
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(result, Win32::S_OK);
    const auto log = contentOf(AuditFile());
    EXPECT_NE(log.find("uid=0 pid="), std::string::npos);
    EXPECT_NE(log.find("outcome=busy hresult=0x800700AA"), std::string::npos) << log;
}

} // namespace
