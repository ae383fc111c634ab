/*
 * Gives each test its own registry writer service on the test's prefix. StartService launches it
 * as a background process and polls its socket until a connection succeeds. Audit and AuditLines
 * read the audit log in the prefix, and MachineValue reads machine values back for checks. The
 * service lives in m_service and is stopped with the fixture or at the next StartService.
 */
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/ComTypes.h"
#include "host/RegistryHive.h"
#include "host/RegistryWriterProtocol.h"
#include "host/linux/FrameSocket.h"
#include "support/BackgroundProcess.h"
#include "support/TestPrefix.h"

namespace Halden::Qm::Testing {

inline constexpr std::u16string_view kLumen = u"Software\\Halden Corporation\\Lumen";

// A 32-bit unsigned variant, with only its type and number set.
inline System::Host::Variant numberVariant(std::uint32_t value) {
    System::Host::Variant variant;
    variant.vt = System::Host::VT_UI4;
    variant.number = value;
    return variant;
}

// A test's prefix with the real registry writer service on it, and its audit log.
class RegistryWriterFixture : public PrefixTest {
protected:
    std::filesystem::path SocketPath() const {
        return m_prefix.Path() / System::Host::WriterProtocol::kSocketName;
    }

    // Starts the real service on this test's prefix and waits until it accepts.
    void StartService(std::vector<std::string> arguments = {}) {
        // Resetting first stops any earlier service and waits for it before a new one is started
        // on the same socket.
        m_service.reset();
        // The fixed arguments go in front, so a caller's own come after them.
        arguments.insert(arguments.begin(), {"--foreground", "--prefix", m_prefix.Path().string()});
        m_service = std::make_unique<BackgroundProcess>(STANDARD_REGWRITER, arguments,
                                                        m_prefix.Path() / "service.out");
        // Readiness only; the bound keeps a broken service from hanging the suite.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!System::Host::FrameSocket::Connect(SocketPath(), std::chrono::milliseconds(1000))) {
            // ASSERT_ ends only StartService, so a test that calls it should check for a fatal
            // failure before going on.
            ASSERT_TRUE(m_service->Running()) << "the service ended: " << m_service->Output();
            ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the service never listened";
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // Empty when the log does not exist yet.
    std::string Audit() const {
        std::ifstream file(m_prefix.Path() / "regwriter-audit.log", std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

    // The audit lines that contain every one of the parts.
    std::vector<std::string> AuditLines(const std::vector<std::string>& parts) const {
        // An empty parts list keeps every line.
        std::vector<std::string> lines;
        std::istringstream text(Audit());
        for (std::string line; std::getline(text, line);) {
            bool all = true;
            for (const auto& part : parts) {
                all = all && line.find(part) != std::string::npos;
            }
            if (all) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    static std::optional<System::Host::RegistryData> MachineValue(std::u16string_view key,
                                                                  std::u16string_view name) {
        return System::Host::RegistryHive::OpenMachine(false)->GetValue(key, name);
    }

    // Destroying it sends SIGTERM and waits for the service to end.
    std::unique_ptr<BackgroundProcess> m_service;
};

} // namespace Halden::Qm::Testing
