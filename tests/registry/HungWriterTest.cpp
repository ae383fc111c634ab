/*
 * Tests that a limited user's registry write is dropped without an exception while the writer
 * service hangs, and that earlier and later writes are kept. A real writer service runs in the
 * background. SilentService listens on a second socket and never answers it. HungWriterEnvironment
 * wraps the test's environment and, after SetHung(true), sends the writer connection to that
 * silent socket with a 300 ms call timeout. The test makes the machine key with owner rights
 * first, then pins a non-elevated token, starts the service and installs the wrapper. It then
 * writes once before, once during and once after the hang.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "Standard/VistaSupportRegistryKey.h"
#include "host/Environment.h"
#include "host/RegistryHive.h"
#include "host/RegistryWriterClient.h"
#include "host/RegistryWriterProtocol.h"
#include "host/linux/FileDescriptor.h"
#include "host/linux/FrameSocket.h"
#include "support/BackgroundProcess.h"
#include "support/TestPrefix.h"

namespace {

using namespace Halden::Qm;
using namespace std::chrono_literals;
using Standard::VistaSupportRegistryKey;
using System::String;
using System::Host::Environment;
using System::Host::EnvironmentWrapper;
using System::Host::FileDescriptor;
using System::Host::RegistryData;
using System::Host::ScopedEnvironment;

// One path in two forms: the String for the key class and the u16string for reading the hive
// directly.
const String kPath(u"Software\\Halden Corporation\\Hung");
const std::u16string kHivePath = u"Software\\Halden Corporation\\Hung";

// A service that takes connections into its backlog and never answers them.
class SilentService {
public:
    // The socket is made in the initializer. The constructor then binds it and listens with a
    // backlog of 16, so a client's connect is queued and succeeds, but no reply ever comes.
    explicit SilentService(const std::filesystem::path& path) : m_socket(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address is zero-filled and strncpy copies at most size-1 bytes, so the last byte
        // stays zero and sun_path is always terminated.
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        const bool listening =
            m_socket.IsOpen() &&
            ::bind(m_socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
            ::listen(m_socket.Get(), 16) == 0;
        // EXPECT does not stop the test, so a failed listen is reported with errno and the test
        // goes on.
        EXPECT_TRUE(listening) << std::strerror(errno);
    }

private:
    FileDescriptor m_socket;
};

// The test's environment, whose writer connection can be sent to the silent
// service, with a short call timeout so that a hung call ends quickly.
class HungWriterEnvironment final : public EnvironmentWrapper {
public:
    HungWriterEnvironment(Environment& target, std::filesystem::path silentSocket)
        : EnvironmentWrapper(target), m_silentSocket(std::move(silentSocket)) {}

    void SetHung(bool hung) noexcept { m_hung = hung; }

    // While hung, the client is pointed at the silent socket; otherwise it gets the wrapped
    // environment's socket, which is the real service.
    std::filesystem::path RegistryWriterSocket() override {
        return m_hung ? m_silentSocket : Target().RegistryWriterSocket();
    }
    // The timeout holds in both states, so the real service must also answer within 300 ms.
    std::chrono::milliseconds RegistryWriterTimeout() override { return 300ms; }

private:
    std::filesystem::path m_silentSocket;
    bool m_hung = false;
};

class HungWriterTest : public Testing::PrefixTest {
protected:
    // The service runs in the foreground over the test prefix. The loop retries a connect, with a
    // 1 s timeout each, until one succeeds. Between tries it checks that the process still runs,
    // prints its output if not, gives up after 30 s and waits 10 ms. A failed ASSERT here returns
    // only from this helper, not from the test.
    void StartService() {
        m_service = std::make_unique<Testing::BackgroundProcess>(
            STANDARD_REGWRITER,
            std::vector<std::string>{"--foreground", "--prefix", m_prefix.Path().string()},
            m_prefix.Path() / "service.out");
        const auto socket = m_prefix.Path() / System::Host::WriterProtocol::kSocketName;
        const auto giveUp = std::chrono::steady_clock::now() + 30s;
        while (!System::Host::FrameSocket::Connect(socket, 1000ms)) {
            ASSERT_TRUE(m_service->Running()) << m_service->Output();
            ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the service never listened";
            std::this_thread::sleep_for(10ms);
        }
    }

    // Reads the machine hive directly, bypassing the key class, so the test sees what really
    // landed; nullopt when the value is absent.
    static std::optional<RegistryData> MachineValue(std::u16string_view name) {
        return System::Host::RegistryHive::OpenMachine(false)->GetValue(kHivePath, name);
    }

    // Writes through a writable VistaSupportRegistryKey, as library callers do; with the
    // non-elevated pin this goes through the writer connection.
    static void Write(const char16_t* name, std::uint32_t value) {
        VistaSupportRegistryKey key(System::Win32::HKEY_LOCAL_MACHINE, kPath, true);
        key.SetValue(String(name), value);
    }

    std::unique_ptr<Testing::BackgroundProcess> m_service;
};

TEST_F(HungWriterTest, AHungServiceSkipsTheWriteAndLosesNothing) {
    // The machine hive is made by its owner; this process then writes as a limited user would.
    System::Host::RegistryHive::OpenMachine(true)->CreateKey(kHivePath);
    // The pin is written after the key exists, so only the key's creation used owner rights.
    m_prefix.WriteFile("machine.toml", "[token]\nelevated = false\n");
    StartService();
    const SilentService silent(m_prefix.Path() / "silent.sock");
    HungWriterEnvironment environment(m_prefix.Environment(), m_prefix.Path() / "silent.sock");
    // `installed` is declared after `environment` and `silent`, so the wrapper is removed before
    // either of them is destroyed.
    const ScopedEnvironment installed(environment);

    Write(u"Before", 1);
    ASSERT_EQ(MachineValue(u"Before"), RegistryData(std::uint32_t{1}));

    environment.SetHung(true);
    EXPECT_NO_THROW(Write(u"During", 2)) << "a write the writer cannot make is skipped without a report";
    EXPECT_EQ(MachineValue(u"During"), std::nullopt);
    // Calling the writer directly shows why the value is missing: the silent service lets the call
    // run out its 300 ms and end with RPC_E_TIMEOUT.
    EXPECT_EQ(System::Host::CreateRegistryWriter()->SetLocalMachineValue(kHivePath, u"During", {}),
              System::Host::RPC_E_TIMEOUT);
    EXPECT_EQ(MachineValue(u"Before"), RegistryData(std::uint32_t{1}));

    // Clearing the flag sends the next connection back to the real service, so the hang leaves no
    // lasting effect.
    environment.SetHung(false);
    Write(u"After", 3);
    EXPECT_EQ(MachineValue(u"After"), RegistryData(std::uint32_t{3}));
    EXPECT_EQ(MachineValue(u"Before"), RegistryData(std::uint32_t{1}));
}

} // namespace
