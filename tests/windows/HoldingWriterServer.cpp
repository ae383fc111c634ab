// The registry writer's server as standard-regwriter.exe is, but its audit log
// holds a request whose value is named "Hold": once that line is about to be
// written, it signals the event named by --hold-event and waits for ever, so
// that a test can end the server in the middle of a call. It registers itself
// with the same class id, keeping --hold-event in its command line.
#include <windows.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "AuditLog.h"
#include "AuditSink.h"
#include "ServerLifetime.h"
#include "ServerOptions.h"
#include "ServerRegistration.h"
#include "ServerRun.h"

namespace {

namespace Writer = Halden::Qm::Standard::RegWriter;

class HoldingSink final : public Writer::AuditSink {
public:
    HoldingSink(std::unique_ptr<Writer::AuditSink> target, std::wstring event)
        : m_target(std::move(target)), m_event(std::move(event)) {}

    std::int64_t Append(std::string_view bytes) override {
        if (bytes.find("value=\"Hold\" outcome=accepted") != std::string_view::npos) {
            if (HANDLE event = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, m_event.c_str())) {
                ::SetEvent(event);
                ::CloseHandle(event);
            }
            ::Sleep(INFINITE);
        }
        return m_target->Append(bytes);
    }
    std::optional<std::uint64_t> Size() override { return m_target->Size(); }
    int TruncateTo(std::uint64_t size) override { return m_target->TruncateTo(size); }
    int Rotate() override { return m_target->Rotate(); }
    std::string Name() const override { return m_target->Name(); }

private:
    std::unique_ptr<Writer::AuditSink> m_target;
    std::wstring m_event;
};

} // namespace

int main() {
    std::vector<std::wstring> given = Writer::Windows::ProcessArguments();
    std::wstring event;
    for (std::size_t index = 0; index + 1 < given.size(); ++index) {
        if (given[index] == L"--hold-event") {
            event = given[index + 1];
            given.erase(given.begin() + static_cast<std::ptrdiff_t>(index),
                        given.begin() + static_cast<std::ptrdiff_t>(index) + 2);
            break;
        }
    }
    try {
        const auto options = Writer::Windows::ServerOptions::Parse(given);
        const auto program = Writer::Windows::OwnProgram();
        switch (options.mode) {
        case Writer::Windows::ServerMode::Register: {
            std::vector<std::wstring> kept{L"--hold-event", event};
            kept.insert(kept.end(), options.policyArguments.begin(), options.policyArguments.end());
            Writer::Windows::RegisterServer(program, kept, false);
            return 0;
        }
        case Writer::Windows::ServerMode::Serve: {
            auto audit = std::make_unique<Writer::AuditLog>(
                std::make_unique<HoldingSink>(Writer::AuditSink::OpenFile(options.audit.value()), event),
                Writer::AuditLimits{});
            Writer::Windows::ServerLifetime lifetime(16, 128);
            return Writer::Windows::RunServer(
                options, lifetime, [] {}, std::move(audit));
        }
        default:
            return 2;
        }
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "holding writer server: %s\n", failure.what());
        return 1;
    }
}
