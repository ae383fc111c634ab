/*
 * Tests drive a registry-writing service, the STANDARD_REGWRITER program, through the fixture's
 * StartService, the client factory Host::CreateRegistryWriter and raw FrameSocket connections.
 * They then check what lands in the machine hive with MachineValue and RegistryHive, and what the
 * service logged with AuditLines and Audit. CreateRegistryWriter returns null whenever no service
 * accepts on the socket, so most tests start the service before asking for a writer. Tests that
 * drop to uid 65534 run only as root and skip otherwise; the hive checks afterwards run in the
 * test process itself.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "System/String.h"
#include "host/HostError.h"
#include "host/RegistryHive.h"
#include "host/RegistryWriterClient.h"
#include "host/RegistryWriterProtocol.h"
#include "host/linux/FrameSocket.h"
#include "host/linux/SqliteDatabase.h"
#include "support/BackgroundProcess.h"
#include "support/ChildProcess.h"
#include "support/RegistryWriterFixture.h"
#include "support/ScopedWriterFactory.h"
#include "support/Subprocess.h"
#include "support/TestPrefix.h"
#include "support/linux/LockingReader.h"

namespace {

namespace Host = Halden::Qm::System::Host;
namespace Protocol = Host::WriterProtocol;
namespace Win32 = Halden::Qm::System::Win32;
using Halden::Qm::Testing::BackgroundProcess;
using Halden::Qm::Testing::kLumen;
using Halden::Qm::Testing::numberVariant;
using Host::FrameSocket;
using Host::RegistryData;
using Host::RegistryHive;
using Host::Variant;

// Adds nothing: StartService, SocketPath, MachineValue, Audit, AuditLines, m_service and m_prefix
// all come from RegistryWriterFixture.
class RegistryWriterTest : public Halden::Qm::Testing::RegistryWriterFixture {};

// A writer exists only while a service accepts on the socket: before the first start, and again
// after a clean stop that exits 0 and deletes the socket file.
TEST_F(RegistryWriterTest, NoServiceGivesNoWriter) {
    EXPECT_EQ(Host::CreateRegistryWriter(), nullptr);
    StartService();
    EXPECT_EQ(m_service->Stop(), 0) << m_service->Output();
    EXPECT_FALSE(std::filesystem::exists(SocketPath())) << "a stopped service removes its socket";
    EXPECT_EQ(Host::CreateRegistryWriter(), nullptr);
}

TEST_F(RegistryWriterTest, AStaleSocketIsNoServiceAndIsReplaced) {
    StartService();
    // SIGKILL gives the service no chance to delete its socket, so the file stays behind, and Stop
    // reports 128 + 9 = 137. The client must then treat a socket file nobody accepts on as no
    // service at all.
    EXPECT_EQ(m_service->Stop(SIGKILL), 128 + SIGKILL);
    ASSERT_TRUE(std::filesystem::is_socket(SocketPath()));
    EXPECT_EQ(Host::CreateRegistryWriter(), nullptr);

    // A new service replaces the stale socket file instead of refusing to start, and a request
    // through it is accepted.
    StartService();
    const auto writer = Host::CreateRegistryWriter();
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(writer->CreateLocalMachineKey(kLumen), Win32::S_OK);
}

TEST_F(RegistryWriterTest, ASecondServiceDoesNotTakeALiveSocket) {
    StartService();
    // A second instance on the same prefix finds the socket live, exits 1 with this message, and
    // leaves the first one serving.
    const auto second = Halden::Qm::Testing::RunProcess(
        STANDARD_REGWRITER, {"--foreground", "--prefix", m_prefix.Path().string()});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_NE(second.err.find("another service already listens"), std::string::npos) << second.err;
    EXPECT_NE(Host::CreateRegistryWriter(), nullptr);
}

// Each failure of the host at start (HostError from the prefix, the socket or
// the audit log, or a std::filesystem error) is said on standard error, with
// exit status 1, and nothing is left listening.
TEST_F(RegistryWriterTest, AServiceThatCannotStartSaysWhy) {
    const std::string prefix = m_prefix.Path().string();
    const std::filesystem::path gone = m_prefix.Path() / "gone";
    struct Case {
        std::vector<std::string> arguments;
        std::string said;
        bool withoutWorkingDirectory = false;
    };
    // Each case's arguments follow --foreground, and its text must appear in the error. The audit
    // cases name paths set up just below.
    const Case cases[] = {
        {{"--prefix", "relative-prefix"}, "relative-prefix", true},
        {{"--prefix", prefix, "--audit", prefix + "/missing/audit.log"}, "cannot open the audit log"},
        {{"--prefix", prefix, "--socket", prefix + "/" + std::string(120, 's')},
         "longer than a socket address allows"},
        {{"--prefix", prefix, "--socket", prefix}, "exists and is not a socket"},
        {{"--prefix", prefix, "--audit", prefix + "/link.log"}, "is a symbolic link"},
        {{"--prefix", prefix, "--audit", prefix + "/directory.log"}, "is not a regular file"},
        {{"--prefix", prefix, "--audit", prefix + "/fifo.log"}, "is not a regular file"},
    };
    // The link points at elsewhere.log, which is never created, so it dangles; the directory and
    // the FIFO exist but are not regular files.
    std::filesystem::create_symlink(m_prefix.Path() / "elsewhere.log", m_prefix.Path() / "link.log");
    std::filesystem::create_directory(m_prefix.Path() / "directory.log");
    ASSERT_EQ(mkfifo((m_prefix.Path() / "fifo.log").c_str(), 0600), 0);
    for (const auto& c : cases) {
        std::string program = STANDARD_REGWRITER;
        std::vector<std::string> arguments{"--foreground"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        // The shell enters `gone`, removes it, shifts it off and execs the service, so the service
        // starts in a working directory that no longer exists. Its error must then name the
        // relative prefix it was given. The create_directory assert holds on each run because
        // rmdir has already removed the folder.
        if (c.withoutWorkingDirectory) {
            ASSERT_TRUE(std::filesystem::create_directory(gone));
            arguments.insert(arguments.begin(), {"-c", "cd \"$1\" && rmdir \"$1\" && shift && exec \"$@\"",
                                                 "sh", gone.string(), program});
            program = "/bin/sh";
        }
        const auto result = Halden::Qm::Testing::RunProcess(program, arguments);
        EXPECT_EQ(result.exitCode, 1) << c.said << ": " << result.err;
        // rfind from position 0 returns 0 only when the error starts with the program's name.
        EXPECT_EQ(result.err.rfind("standard-regwriter: ", 0), 0U) << result.err;
        EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
        // A service that failed to start must leave no socket file behind.
        EXPECT_FALSE(std::filesystem::exists(SocketPath())) << c.said;
    }
}

// Six cases cover the four kinds (string, 32-bit number, string list, byte array), including an
// empty list and an empty byte array. Each value is read back from the hive as the matching
// RegistryData.
TEST_F(RegistryWriterTest, TheFourValueKindsArriveInTheMachineHive) {
    StartService();
    const auto writer = Host::CreateRegistryWriter();
    ASSERT_NE(writer, nullptr);

    struct Case {
        std::u16string name;
        Variant value;
        RegistryData expected;
    };
    Variant text;
    text.vt = Host::VT_BSTR;
    // The non-ASCII letters check that UTF-16 text survives the round trip. The "secret-text"
    // marker is also what the last check looks for in the audit log.
    text.text = u"secret-text-\u00e4\u00f6";
    Variant list;
    list.vt = Host::VT_ARRAY | Host::VT_BSTR;
    list.texts = {u"one", u"", u"three"};
    // The array type is set but texts is left empty, so the service must store an empty list, not
    // refuse it.
    Variant noStrings;
    noStrings.vt = Host::VT_ARRAY | Host::VT_BSTR;
    Variant bytes;
    bytes.vt = Host::VT_ARRAY | Host::VT_UI1;
    // 0x7F and 0x80 sit on both sides of the signed/unsigned byte boundary, and 0x00 and 0xFF are
    // the extremes.
    bytes.bytes = {0x00, 0x7F, 0x80, 0xFF};
    Variant noBytes;
    noBytes.vt = Host::VT_ARRAY | Host::VT_UI1;
    const Case cases[] = {
        {u"Text", text, RegistryData(text.text)},
        {u"Number", numberVariant(0xFFFFFFFEU), RegistryData(std::uint32_t{0xFFFFFFFEU})},
        {u"List", list, RegistryData(list.texts)},
        {u"No strings", noStrings, RegistryData(std::vector<std::u16string>{})},
        {u"Bytes", bytes, RegistryData(bytes.bytes)},
        {u"No bytes", noBytes, RegistryData(std::vector<std::uint8_t>{})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(writer->SetLocalMachineValue(kLumen, c.name, c.value), Win32::S_OK);
        EXPECT_EQ(MachineValue(kLumen, c.name), c.expected) << Halden::Qm::System::String(c.name).ToUtf8();
    }
    // Expects one accepted line per case, each with the caller's effective uid and the key. In the
    // audit text each backslash appears doubled, as the raw string shows.
    const auto accepted =
        AuditLines({"uid=" + std::to_string(geteuid()), "op=SetLocalMachineValue", "root=HKLM",
                    R"(key="Software\\Halden Corporation\\Lumen")", "outcome=accepted"});
    EXPECT_EQ(accepted.size(), std::size(cases)) << Audit();
    EXPECT_EQ(Audit().find("secret-text"), std::string::npos) << "value data must stay out of the audit log";
}

TEST_F(RegistryWriterTest, KeysAreCreatedUnderTheirNormalisedPath) {
    StartService();
    const auto writer = Host::CreateRegistryWriter();
    ASSERT_NE(writer, nullptr);
    // Leading, trailing and doubled backslashes are dropped, and the letter case is changed to the
    // stored spelling, as the KeyExists check on the canonical path shows. Exactly one accepted
    // audit line follows.
    EXPECT_EQ(writer->CreateLocalMachineKey(u"\\SOFTWARE\\halden corporation\\\\Lumen\\Recorder\\"),
              Win32::S_OK);
    const auto hive = RegistryHive::OpenMachine(false);
    EXPECT_TRUE(hive->KeyExists(u"Software\\Halden Corporation\\Lumen\\Recorder"));
    EXPECT_EQ(AuditLines({"op=CreateLocalMachineKey", "outcome=accepted"}).size(), 1U) << Audit();
}

TEST_F(RegistryWriterTest, KeysOutsideTheAllowedSetAreRefused) {
    StartService();
    const auto writer = Host::CreateRegistryWriter();
    ASSERT_NE(writer, nullptr);
    struct Case {
        std::u16string key;
        Win32::HRESULT expected;
        std::string auditKey;
        std::string outcome;
    };
    // Case meanings: siblings of the allowed key, the bare parent, the empty path and the Classes
    // subtree of HKLM are refused with E_ACCESSDENIED. "." and ".." segments are invalid
    // (E_INVALIDARG) and are not resolved, so ".." cannot climb out.
    const Case cases[] = {
        {u"Software\\Other", Host::E_ACCESSDENIED, R"(key="Software\\Other")", "refused"},
        {u"Software\\Halden Corporation2\\X", Host::E_ACCESSDENIED,
         R"(key="Software\\Halden Corporation2\\X")", "refused"},
        {u"Software", Host::E_ACCESSDENIED, R"(key="Software")", "refused"},
        {u"", Host::E_ACCESSDENIED, R"(key="")", "refused"},
        {u"Software\\Classes\\CLSID", Host::E_ACCESSDENIED, R"(key="Software\\Classes\\CLSID")", "refused"},
        {u"Software\\Halden Corporation\\..\\..\\System", Host::E_INVALIDARG,
         R"(key="Software\\Halden Corporation\\..\\..\\System")", "invalid"},
        {u"Software\\Halden Corporation\\.", Host::E_INVALIDARG, R"(key="Software\\Halden Corporation\\.")",
         "invalid"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(writer->SetLocalMachineValue(c.key, u"Value", numberVariant(1)), c.expected) << c.auditKey;
        EXPECT_EQ(writer->CreateLocalMachineKey(c.key), c.expected) << c.auditKey;
        // Two lines per key, one per call. The key is logged as the client sent it, before any
        // normalisation.
        EXPECT_EQ(AuditLines({c.auditKey, "outcome=" + c.outcome}).size(), 2U) << c.auditKey << "\n"
                                                                               << Audit();
    }
    // Nothing was accepted, so the service never even opened the machine hive.
    EXPECT_FALSE(std::filesystem::exists(RegistryHive::MachineHiveFile()));
    // Not one request in this test may have been accepted.
    EXPECT_TRUE(AuditLines({"outcome=accepted"}).empty()) << Audit();
}

TEST_F(RegistryWriterTest, ErrorVariantsAreNotWritten) {
    StartService();
    const auto writer = Host::CreateRegistryWriter();
    ASSERT_NE(writer, nullptr);
    Variant failed;
    failed.vt = Host::VT_ERROR;
    failed.scode = Win32::E_OUTOFMEMORY;
    // A VT_ERROR variant carries an HRESULT in scode, not data. It is answered E_INVALIDARG and
    // audited once as invalid.
    EXPECT_EQ(writer->SetLocalMachineValue(kLumen, u"Value", failed), Host::E_INVALIDARG);
    EXPECT_EQ(AuditLines({"op=SetLocalMachineValue", "outcome=invalid"}).size(), 1U) << Audit();
}

TEST_F(RegistryWriterTest, ClassesRootIsRefusedUnlessAllowed) {
    const std::u16string clsid = u"CLSID\\{CFFF4831-546C-4FC1-BF11-EBF95970EE0F}";
    Variant server;
    server.vt = Host::VT_BSTR;
    server.text = u"/usr/lib/lumen/writer.so";

    StartService();
    auto writer = Host::CreateRegistryWriter();
    ASSERT_NE(writer, nullptr);
    // With no --allow given, both HKCR calls are refused and audited.
    EXPECT_EQ(writer->CreateClassesRootKey(clsid), Host::E_ACCESSDENIED);
    EXPECT_EQ(writer->SetClassesRootValue(clsid, u"", server), Host::E_ACCESSDENIED);
    EXPECT_EQ(AuditLines({"root=HKCR", "outcome=refused"}).size(), 2U) << Audit();

    // The HKLM key is passed together with HKCR\CLSID, and the last call of the test checks that
    // HKLM writes still work alongside the new HKCR permission.
    StartService({"--allow", "HKLM\\Software\\Halden Corporation", "--allow", "HKCR\\CLSID"});
    writer = Host::CreateRegistryWriter();
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(writer->CreateClassesRootKey(clsid + u"\\InprocServer32"), Win32::S_OK);
    EXPECT_EQ(writer->SetClassesRootValue(clsid, u"", server), Win32::S_OK);
    // HKCR keys land under Software\Classes of the machine hive, and the empty value name is the
    // key's default value.
    EXPECT_EQ(MachineValue(u"Software\\Classes\\" + clsid, u""), RegistryData(server.text));
    EXPECT_TRUE(
        RegistryHive::OpenMachine(false)->KeyExists(u"Software\\Classes\\" + clsid + u"\\InprocServer32"));
    // Interface lies outside the allowed CLSID subtree, so it is refused even though another HKCR
    // path is now allowed.
    EXPECT_EQ(writer->SetClassesRootValue(u"Interface\\{X}", u"", server), Host::E_ACCESSDENIED);
    EXPECT_EQ(writer->SetLocalMachineValue(kLumen, u"Still", numberVariant(2)), Win32::S_OK);
}

TEST_F(RegistryWriterTest, MalformedFramesAreAnsweredAndServingGoesOn) {
    StartService();
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool replyExpected; // else the service may also just close
    };
    // Each case has its own connection. Only the two cut-off frames may get a close instead of a
    // reply.
    const Case cases[] = {
        {"garbage", {'h', 'e', 'l', 'l', 'o', ',', ' ', 'g', 'a', 'r', 'b', 'a', 'g', 'e', '!', '\n'}, true},
        {"huge length", {0xFF, 0xFF, 0xFF, 0x7F, 1, 1}, true},
        {"zero length", {0, 0, 0, 0}, true},
        {"truncated", {100, 0, 0, 0, 1, 1, 4, 0, 0, 0, 'S', 0}, false},
        {"header cut", {100, 0}, false},
        {"other version", {8, 0, 0, 0, 9, 1, 1, 0, 0, 0, 'K', 0}, true},
        {"unknown operation", {8, 0, 0, 0, 1, 7, 1, 0, 0, 0, 'K', 0}, true},
        {"key count beyond the frame", {8, 0, 0, 0, 1, 1, 0xFF, 0xFF, 0, 0, 'K', 0}, true},
    };
    for (const auto& c : cases) {
        auto socket = FrameSocket::Connect(SocketPath(), std::chrono::milliseconds(10'000));
        ASSERT_TRUE(socket.has_value()) << c.name;
        const auto deadline = FrameSocket::Clock::now() + std::chrono::seconds(10);
        ASSERT_TRUE(socket->Send(c.bytes, deadline)) << c.name;
        // Shutting the write side gives the service an end of stream right after the bytes, so a
        // cut-off frame ends in a close instead of a wait for bytes that never come.
        shutdown(socket->Fd(), SHUT_WR);
        const auto received = socket->Receive(deadline, std::chrono::seconds(10));
        // Any reply must name the frame Malformed with E_INVALIDARG. Without a reply, the
        // connection must have been closed, and only for a case that allows that.
        if (received.status == FrameSocket::Status::Frame) {
            const auto reply = Protocol::DecodeReply(received.body);
            ASSERT_TRUE(reply.message.has_value()) << c.name << ": " << reply.error;
            EXPECT_EQ(reply.message->result, Host::E_INVALIDARG) << c.name;
            EXPECT_EQ(reply.message->error, Protocol::ErrorKind::Malformed) << c.name;
        } else {
            EXPECT_FALSE(c.replyExpected) << c.name;
            EXPECT_EQ(received.status, FrameSocket::Status::Closed) << c.name;
        }
        // Every other client is still served.
        const auto writer = Host::CreateRegistryWriter();
        ASSERT_NE(writer, nullptr) << c.name;
        EXPECT_EQ(writer->SetLocalMachineValue(kLumen, u"After", numberVariant(3)), Win32::S_OK) << c.name;
    }
    // Six cases expect a reply, so at least six invalid lines. They carry op "-" because no
    // operation could be taken from the frame.
    EXPECT_GE(AuditLines({"op=-", "outcome=invalid"}).size(), 6U) << Audit();
    EXPECT_TRUE(m_service->Running());
}

TEST_F(RegistryWriterTest, AConnectionOutlivesABadRequest) {
    StartService();
    auto socket = FrameSocket::Connect(SocketPath(), std::chrono::milliseconds(10'000));
    ASSERT_TRUE(socket.has_value());
    const auto deadline = FrameSocket::Clock::now() + std::chrono::seconds(10);
    // Well framed, but an unknown variant type: answered, and the frame after it read as usual.
    const std::vector<std::uint8_t> bad{14, 0, 0, 0, 1, 2, 1, 0, 0, 0, 'K', 0, 0, 0, 0, 0, 3, 0};
    ASSERT_TRUE(socket->Send(bad, deadline));
    auto received = socket->Receive(deadline, std::chrono::seconds(10));
    ASSERT_EQ(received.status, FrameSocket::Status::Frame);
    EXPECT_EQ(Protocol::DecodeReply(received.body).message->result, Host::E_INVALIDARG);

    const auto good = Protocol::EncodeRequest(
        {Protocol::Operation::SetLocalMachineValue, std::u16string(kLumen), u"Good", numberVariant(4)});
    ASSERT_TRUE(socket->Send(*good, deadline));
    received = socket->Receive(deadline, std::chrono::seconds(10));
    ASSERT_EQ(received.status, FrameSocket::Status::Frame);
    EXPECT_EQ(Protocol::DecodeReply(received.body).message->result, Win32::S_OK);
    EXPECT_EQ(MachineValue(kLumen, u"Good"), RegistryData(std::uint32_t{4}));
}

// After the service stops, a call on the old connection fails with RPC_E_DISCONNECTED and nothing
// is written. The same writer object serves again once a new service starts.
TEST_F(RegistryWriterTest, ABrokenConnectionFailsTheCallAndTheNextServiceServesAgain) {
    StartService();
    const auto writer = Host::CreateRegistryWriter();
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(writer->SetLocalMachineValue(kLumen, u"First", numberVariant(1)), Win32::S_OK);

    EXPECT_EQ(m_service->Stop(), 0) << m_service->Output();
    EXPECT_EQ(writer->SetLocalMachineValue(kLumen, u"Lost", numberVariant(2)), Host::RPC_E_DISCONNECTED);
    EXPECT_FALSE(MachineValue(kLumen, u"Lost").has_value());

    StartService();
    EXPECT_EQ(writer->SetLocalMachineValue(kLumen, u"Second", numberVariant(3)), Win32::S_OK);
    EXPECT_EQ(MachineValue(kLumen, u"Second"), RegistryData(std::uint32_t{3}));
}

TEST_F(RegistryWriterTest, ACallAfterAServiceRestartReconnects) {
    StartService();
    const auto writer = Host::CreateRegistryWriter();
    ASSERT_NE(writer, nullptr);
    // The service closes the writer's connection, and another takes its place
    // before the next call: that call finds its connection dead and opens one anew.
    EXPECT_EQ(m_service->Stop(), 0) << m_service->Output();
    StartService();
    EXPECT_EQ(writer->SetLocalMachineValue(kLumen, u"Bridged", numberVariant(6)), Win32::S_OK);
    EXPECT_EQ(MachineValue(kLumen, u"Bridged"), RegistryData(std::uint32_t{6}));
}

TEST_F(RegistryWriterTest, OversizedRequestsAreRefusedBeforeSending) {
    StartService();
    const auto writer = Host::CreateRegistryWriter();
    ASSERT_NE(writer, nullptr);
    // Both limits are checked in the client. A key one unit over kMaxKeyPathUnits is too long. A
    // byte array of kMaxBodySize bytes leaves no room for the rest of the request, so that body
    // cannot fit.
    const std::u16string tooLong(Protocol::kMaxKeyPathUnits + 1, u'k');
    EXPECT_EQ(writer->CreateLocalMachineKey(tooLong), Host::E_INVALIDARG);
    Variant huge;
    huge.vt = Host::VT_ARRAY | Host::VT_UI1;
    huge.bytes.resize(Protocol::kMaxBodySize);
    EXPECT_EQ(writer->SetLocalMachineValue(kLumen, u"Huge", huge), Host::E_INVALIDARG);
    // The refusals left the writer usable.
    EXPECT_EQ(writer->SetLocalMachineValue(kLumen, u"Small", numberVariant(5)), Win32::S_OK);
}

TEST_F(RegistryWriterTest, AnInstalledFactoryReplacesTheService) {
    StartService();
    {
        // For its scope, the installed factory decides what CreateRegistryWriter returns. Here it
        // returns null even though a service is running, and leaving the scope restores the
        // service.
        Halden::Qm::Testing::ScopedRegistryWriterFactory none(
            [] { return std::shared_ptr<Host::IQmRsRegistryWriter>(); });
        EXPECT_EQ(Host::CreateRegistryWriter(), nullptr);
    }
    EXPECT_NE(Host::CreateRegistryWriter(), nullptr);
}

TEST_F(RegistryWriterTest, ASocketPassedBySystemdIsServed) {
    // What systemd does for a socket unit: bind and listen, then start the
    // service with the socket as descriptor 3 and LISTEN_FDS/LISTEN_PID set.
    const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listening, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = SocketPath().string();
    // sun_path needs room for the terminating NUL. Because address is zero-initialised, copying
    // the path without it still leaves it terminated.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    path.copy(address.sun_path, path.size());
    ASSERT_EQ(bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listening, 8), 0);

    const std::string prefix = m_prefix.Path().string();
    // In the child, the listening socket becomes descriptor 3, and LISTEN_PID is the child's own
    // pid, which execl keeps. Exit codes 126 and 127 mean dup2 or execl failed.
    const pid_t service = Halden::Qm::Testing::StartChild([&] {
        if (dup2(listening, 3) != 3) {
            return 126;
        }
        setenv("LISTEN_FDS", "1", 1);
        setenv("LISTEN_PID", std::to_string(getpid()).c_str(), 1);
        // The --socket path is never bound, so a served request shows that the service used
        // descriptor 3.
        execl(STANDARD_REGWRITER, STANDARD_REGWRITER, "--foreground", "--prefix", prefix.c_str(), "--socket",
              "/nonexistent/not-bound.sock", static_cast<char*>(nullptr));
        return 127;
    });
    // The child now holds the only listening descriptor.
    close(listening);
    ASSERT_GT(service, 0);

    const auto writer = Host::CreateRegistryWriter();
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(writer->SetLocalMachineValue(kLumen, u"Activated", numberVariant(1)), Win32::S_OK);
    EXPECT_EQ(MachineValue(kLumen, u"Activated"), RegistryData(std::uint32_t{1}));

    // On SIGTERM the service exits 0 but leaves the socket file, which it did not create.
    kill(service, SIGTERM);
    EXPECT_EQ(Halden::Qm::Testing::WaitChild(service), 0);
    EXPECT_TRUE(std::filesystem::is_socket(SocketPath()))
        << "the socket belongs to systemd, not to the service";
}

// A process that may not write the machine hive itself has the service write
// for it, and the audit log names it.
TEST_F(RegistryWriterTest, AnUnprivilegedProcessWritesThroughTheService) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to drop to uid 65534";
    }
    // 0755 lets uid 65534 enter the prefix. The hive is then created as root with a Software key,
    // so the child's direct open below meets a hive it may not write.
    std::filesystem::permissions(m_prefix.Path(), std::filesystem::perms(0755));
    RegistryHive::OpenMachine(true)->CreateKey(u"Software");
    StartService();

    // Each exit code names the step at which the child stopped, so the parent's single check shows
    // where it failed.
    enum ChildResult {
        Wrote = 0,
        CannotDrop,
        DirectOpenAllowed,
        DirectOpenOtherError,
        NoWriter,
        WriteFailed
    };
    const pid_t child = Halden::Qm::Testing::StartChild([] {
        if (!Halden::Qm::Testing::BecomeNobody()) {
            return CannotDrop;
        }
        try {
            // Opening the hive for writing must fail with AccessDenied. A success, or any other
            // error, ends the child at once.
            RegistryHive::OpenMachine(true)->SetValue(kLumen, u"Direct", RegistryData(std::uint32_t{1}));
            return DirectOpenAllowed;
        } catch (const Host::HostError& error) {
            if (error.Kind() != Host::HostErrorKind::AccessDenied) {
                return DirectOpenOtherError;
            }
        } catch (...) {
            return DirectOpenOtherError;
        }
        const auto writer = Host::CreateRegistryWriter();
        if (!writer) {
            return NoWriter;
        }
        return writer->SetLocalMachineValue(kLumen, u"FromNobody", numberVariant(65534)) == Win32::S_OK
                   ? Wrote
                   : WriteFailed;
    });
    ASSERT_GT(child, 0);
    EXPECT_EQ(Halden::Qm::Testing::WaitChild(child), Wrote) << m_service->Output();

    EXPECT_FALSE(MachineValue(kLumen, u"Direct").has_value());
    EXPECT_EQ(MachineValue(kLumen, u"FromNobody"), RegistryData(std::uint32_t{65534}));
    // The audit line names the caller's uid and the pid of the process that connected. Here that
    // is the forked child itself, because it never execs.
    EXPECT_EQ(AuditLines({"uid=65534", "pid=" + std::to_string(child), "op=SetLocalMachineValue",
                          R"(value="FromNobody")", "outcome=accepted"})
                  .size(),
              1U)
        << Audit();
}

// A writer killed inside a transaction leaves a journal that only a process
// allowed to write the hive can roll back; unprivileged readers read the copy
// published with the last acknowledged write. The service rolls the journal
// back as it starts.
TEST_F(RegistryWriterTest, TheServiceRecoversAnInterruptedWriteAtStart) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to read as uid 65534";
    }
    std::filesystem::permissions(m_prefix.Path(), std::filesystem::perms(0755));
    // "Before" = 7 is the last acknowledged state that unprivileged readers must keep seeing.
    RegistryHive::OpenMachine(true)->SetValue(kLumen, u"Before", RegistryData(std::uint32_t{7}));
    // A transaction larger than the page cache spills into the hive, then its
    // process ends without committing: a hot journal stays behind.
    const int died = Halden::Qm::Testing::RunInChild([] {
        auto database = Host::SqliteDatabase::Open(RegistryHive::MachineHiveFile(), 1000);
        // With a one-page cache, 500 rows of 4000-byte blobs force dirty pages into the database
        // file before any commit. _exit then ends the process without running destructors, so
        // nothing rolls the transaction back.
        database.Execute(
            "PRAGMA cache_size = 1; BEGIN;"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) "
            "INSERT INTO registry_values SELECT 0, 'x' || i, 'x' || i, 3, zeroblob(4000) FROM n;");
        _exit(0);
        // Never reached after _exit; it only gives the lambda its int return type.
        return 0;
    });
    ASSERT_EQ(died, 0);
    const auto journal = RegistryHive::MachineHiveFile().string() + "-journal";
    ASSERT_GT(std::filesystem::file_size(journal), 0U) << "no interrupted write to recover";
    // Runs a reader as uid 65534. It returns 0 if "Before" reads 7, 12 for an IoFailure and 13 for
    // another HostError; 10 and 11 mean it could not drop privileges or read a wrong value.
    const auto readAsNobody = [] {
        return Halden::Qm::Testing::RunInChild([] {
            if (!Halden::Qm::Testing::BecomeNobody()) {
                return 10;
            }
            try {
                const auto before = RegistryHive::OpenMachine(false)->GetValue(kLumen, u"Before");
                return before == RegistryData(std::uint32_t{7}) ? 0 : 11;
            } catch (const Host::HostError& error) {
                // The hive waits for a process that may roll the write back.
                return error.Kind() == Host::HostErrorKind::IoFailure ? 12 : 13;
            }
        });
    };
    // Other users read the copy of the last acknowledged state meanwhile.
    EXPECT_EQ(readAsNobody(), 0);
    // A hive left readable by all by an older version is read directly, and
    // waits for the service.
    const auto hive = RegistryHive::MachineHiveFile();
    // The hive and journal are made readable by all and the snapshot is removed, so the reader
    // must open the hive itself. It then meets a hot journal it may not roll back.
    std::filesystem::permissions(hive, std::filesystem::perms(0644));
    std::filesystem::permissions(journal, std::filesystem::perms(0644));
    std::filesystem::remove(hive.string() + "-snapshot");
    ASSERT_EQ(readAsNobody(), 12) << "no interrupted write to recover";
    StartService();
    // The socket listens before the hive is recovered; the service says it
    // listens once it has.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Waits up to 30 s, polling every 10 ms, for the "listening at" line, which the service prints
    // only once recovery is done.
    while (m_service->Output().find("listening at") == std::string::npos) {
        ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << m_service->Output();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Starting has tightened the hive back to owner-only, and uid 65534 reads "Before" again.
    EXPECT_EQ(std::filesystem::status(hive).permissions(), std::filesystem::perms(0600));
    EXPECT_EQ(readAsNobody(), 0) << m_service->Output();
    // The uncommitted rows were rolled back, so no value shows at the root key.
    EXPECT_TRUE(RegistryHive::OpenMachine(false)->ValueNames(u"").empty());
}

// Another user holding every lock it can take in the registry folder holds up
// no write of the service, and the writer reads each acknowledged write back
// at once through a reader it opened before.
TEST_F(RegistryWriterTest, AnotherUsersLocksHoldUpNoWriteOfTheService) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as other users";
    }
    std::filesystem::permissions(m_prefix.Path(), std::filesystem::perms(0755));
    // Count starts at 0 so that each write below changes it.
    RegistryHive::OpenMachine(true)->SetValue(kLumen, u"Count", RegistryData(std::uint32_t{0}));
    StartService();
    const Halden::Qm::Testing::LockingReader locking(m_prefix.Path() / "registry");
    // Before the writes begin, the locking reader must report that it holds the snapshot lock.
    ASSERT_NE(locking.Report().find("machine.db-snapshot held"), std::string::npos) << locking.Report();

    // As uid 65534, the child opens a reader before the writer. Each of five writes must succeed
    // and be visible through that already-open reader at once. Codes 12 and 13 mark a failed write
    // or a stale read.
    const int writer = Halden::Qm::Testing::RunInChild([] {
        if (!Halden::Qm::Testing::BecomeNobody()) {
            return 10;
        }
        const auto reader = RegistryHive::OpenMachine(false);
        const auto writer = Host::CreateRegistryWriter();
        if (!writer) {
            return 11;
        }
        for (std::uint32_t count = 1; count <= 5; ++count) {
            // The client gives up after its 10 s wait: success is within the bound.
            if (writer->SetLocalMachineValue(kLumen, u"Count", numberVariant(count)) != Win32::S_OK) {
                return 12;
            }
            if (reader->GetValue(kLumen, u"Count") != RegistryData(count)) {
                return 13;
            }
        }
        return 0;
    });
    EXPECT_EQ(writer, 0) << m_service->Output();
    EXPECT_EQ(MachineValue(kLumen, u"Count"), RegistryData(std::uint32_t{5}));
}

} // namespace
