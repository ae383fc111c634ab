// Linux only: the command's registry is the machine's on Windows, shared by every test.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/RegistryWriterProtocol.h"
#include "host/linux/FileDescriptor.h"
#include "host/linux/FrameSocket.h"
#include "support/Subprocess.h"
#include "support/TestPrefix.h"

namespace {

namespace Host = Halden::Qm::System::Host;
namespace Protocol = Host::WriterProtocol;
using Halden::Qm::Testing::ProcessResult;
using Halden::Qm::Testing::RunProcess;

const std::string kKey = "Software\\Halden Corporation\\Test";

// Stands in for the registry writer service on the prefix's socket so that the
// command meets every answer the service or its client may give: each request
// gets the one reply, or none (closed at once, or left waiting).
class ScriptedService {
public:
    enum class Answer { Reply, Close, Silence };

    ScriptedService(const std::filesystem::path& socketPath, Answer answer, Protocol::Reply reply = {})
        : m_socketPath(socketPath), m_answer(answer), m_reply(std::move(reply)) {
        m_listening = Host::FileDescriptor(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        if (!m_listening.IsOpen() ||
            ::bind(m_listening.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listening.Get(), 8) != 0) {
            ADD_FAILURE() << "cannot listen at " << socketPath;
            return;
        }
        m_thread = std::thread([this] { serve(); });
    }
    ~ScriptedService() {
        m_stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
        std::error_code ignored;
        std::filesystem::remove(m_socketPath, ignored); // a bound socket's file outlives it
    }
    ScriptedService(const ScriptedService&) = delete;
    ScriptedService& operator=(const ScriptedService&) = delete;

private:
    void serve() {
        while (!m_stop) {
            pollfd ready{m_listening.Get(), POLLIN, 0};
            if (::poll(&ready, 1, 50) != 1) {
                continue;
            }
            Host::FrameSocket connection(
                Host::FileDescriptor(::accept4(m_listening.Get(), nullptr, nullptr, SOCK_CLOEXEC)));
            answer(connection);
        }
    }

    // Serves one connection until the command closes it.
    void answer(Host::FrameSocket& connection) {
        const auto wait = std::chrono::seconds(60);
        while (!m_stop) {
            const auto received = connection.Receive(Host::FrameSocket::Clock::now() + wait, wait);
            if (received.status != Host::FrameSocket::Status::Frame || m_answer == Answer::Close) {
                return;
            }
            if (m_answer == Answer::Reply) {
                connection.Send(Protocol::EncodeReply(m_reply), Host::FrameSocket::Clock::now() + wait);
            }
        }
    }

    std::filesystem::path m_socketPath;
    Answer m_answer;
    Protocol::Reply m_reply;
    Host::FileDescriptor m_listening;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class RegWriteOutcome : public Halden::Qm::Testing::PrefixTest {
protected:
    // Not elevated, on a current system: machine writes go to the writer.
    void SetUp() override { m_prefix.WriteFile("machine.toml", "[token]\nelevated = false\n"); }

    std::filesystem::path SocketPath() const { return m_prefix.Path() / Protocol::kSocketName; }

    static ProcessResult Set(const std::string& root = "HKLM") {
        return RunProcess(STANDARD_COMMAND, {"reg", "set", root, kKey, "Count", "dword", "5"});
    }
};

// Each answer of the writer, as the service and its client give it, becomes
// its own message; only success exits 0.
TEST_F(RegWriteOutcome, EachWriterResultIsReportedAsItIs) {
    using Protocol::ErrorKind;
    struct Case {
        std::uint32_t result;
        ErrorKind kind;
        std::string message; // empty: the write was made
    };
    const std::vector<Case> cases{
        {0x00000000U, ErrorKind::None, ""},
        {0x80070005U, ErrorKind::Refused, "refused by the registry writer service"},
        {0x80070057U, ErrorKind::Malformed,
         "not written: the registry writer service refused it as too large"},
        {0x80070070U, ErrorKind::WriteFailed, "not written: the disk is full"},
        {0x8007001DU, ErrorKind::WriteFailed, "not written: an I/O failure"},
        {0x800700AAU, ErrorKind::WriteFailed, "not written: the registry writer service is busy"},
        {0x80004005U, ErrorKind::WriteFailed, "not written: the registry writer service answered 0x80004005"},
    };
    for (const auto& c : cases) {
        const auto result = [&] {
            ScriptedService service(SocketPath(), ScriptedService::Answer::Reply,
                                    {static_cast<std::int32_t>(c.result), c.kind, u"scripted"});
            return Set();
        }();
        if (c.message.empty()) {
            EXPECT_EQ(result.exitCode, 0) << result.err;
            EXPECT_TRUE(result.err.empty()) << result.err;
        } else {
            EXPECT_EQ(result.exitCode, 1) << c.message;
            EXPECT_NE(result.err.find("value 'Count' under HKLM\\" + kKey + ": " + c.message),
                      std::string::npos)
                << result.err;
        }
    }
}

TEST_F(RegWriteOutcome, AServiceThatNeverAnswersIsASkippedOrTimedOutWrite) {
    {
        // The client opens the connection again once, then gives up.
        ScriptedService service(SocketPath(), ScriptedService::Answer::Close);
        const auto closed = Set();
        EXPECT_EQ(closed.exitCode, 1);
        EXPECT_NE(closed.err.find("skipped: no registry writer service answers"), std::string::npos)
            << closed.err;
    }
    {
        // Takes the client's own bound on a reply (10 s).
        ScriptedService service(SocketPath(), ScriptedService::Answer::Silence);
        const auto silent = Set();
        EXPECT_EQ(silent.exitCode, 1);
        EXPECT_NE(silent.err.find("timed out"), std::string::npos) << silent.err;
    }
}

// Without the writer: a direct write reports what the key threw, and a write
// that reached neither the writer nor the hive is skipped.
TEST_F(RegWriteOutcome, WritesWithoutTheWriterTellWhatHappened) {
    // The current user's keys are written directly, with or without rights.
    const auto own = Set("HKCU");
    EXPECT_EQ(own.exitCode, 0) << own.err;

    m_prefix.WriteFile("machine.toml", "[token]\nelevated = false\n[os]\nmajor = 5\n");
    const auto beforeVista = Set();
    EXPECT_EQ(beforeVista.exitCode, 1);
    EXPECT_NE(beforeVista.err.find("skipped: before Vista"), std::string::npos) << beforeVista.err;

    m_prefix.WriteFile("machine.toml", "[token]\nelevated = true\n");
    m_prefix.WriteFile("registry/machine.db", std::string(4096, 'x')); // no SQLite database
    const auto broken = Set();
    EXPECT_EQ(broken.exitCode, 1);
    EXPECT_NE(broken.err.find("not written: "), std::string::npos) << broken.err;
    EXPECT_NE(broken.err.find("machine.db"), std::string::npos) << broken.err;
}

} // namespace
