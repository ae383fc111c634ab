/*
 * Talks to systemd-logind over the system bus through sd-bus. Each call opens its own connection,
 * owned by Bus, makes one method call, and holds the reply in Message and any error in BusError
 * until it returns, so calls share no state. IsLoginManagerReachable asks the bus daemon whether
 * the login1 name has an owner. TakeShutdownDelayLock calls Inhibit and returns a private copy of
 * the descriptor in the reply.
 */
#include "host/linux/Logind.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>

#include <memory>
#include <string>

namespace Halden::Qm::System::Host {

namespace {

constexpr const char* kLoginService = "org.freedesktop.login1";
constexpr const char* kLoginPath = "/org/freedesktop/login1";
constexpr const char* kLoginManager = "org.freedesktop.login1.Manager";
// Descriptors below this stay free for the standard streams.
constexpr int kLowestDescriptor = 3;

struct BusCloser {
    void operator()(sd_bus* bus) const noexcept { sd_bus_flush_close_unref(bus); }
};
struct MessageReleaser {
    void operator()(sd_bus_message* message) const noexcept { sd_bus_message_unref(message); }
};
using Bus = std::unique_ptr<sd_bus, BusCloser>;
using Message = std::unique_ptr<sd_bus_message, MessageReleaser>;

// Frees the error's name and message on scope exit; copying is deleted since two copies would free
// them twice.
class BusError {
public:
    BusError() = default;
    ~BusError() { sd_bus_error_free(&m_error); }
    BusError(const BusError&) = delete;
    BusError& operator=(const BusError&) = delete;
    sd_bus_error* Get() noexcept { return &m_error; }

private:
    sd_bus_error m_error = SD_BUS_ERROR_NULL;
};

// A null Bus makes both callers report failure, false or -1.
Bus openSystemBus() {
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) < 0) {
        return nullptr;
    }
    return Bus(bus);
}

} // namespace

bool IsLoginManagerReachable() noexcept {
    const Bus bus = openSystemBus();
    if (!bus) {
        return false;
    }
    BusError error;
    sd_bus_message* raw = nullptr;
    // Asked of the bus daemon, not of logind, so an unowned name gives false instead of a failed
    // call.
    if (sd_bus_call_method(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "NameHasOwner", error.Get(), &raw, "s", kLoginService) < 0) {
        return false;
    }
    const Message reply(raw);
    int hasOwner = 0;
    // sd-bus reads a "b" into an int; any nonzero value means an owner exists.
    return sd_bus_message_read(reply.get(), "b", &hasOwner) >= 0 && hasOwner != 0;
}

int TakeShutdownDelayLock(std::string_view who, std::string_view why) noexcept {
    // The string copies can throw; without the catch, the noexcept would end the process.
    try {
        const Bus bus = openSystemBus();
        if (!bus) {
            return -1;
        }
        const std::string whoText(who);
        const std::string whyText(why);
        BusError error;
        sd_bus_message* raw = nullptr;
        // The four strings are what (shutdown), who, why and mode (delay).
        if (sd_bus_call_method(bus.get(), kLoginService, kLoginPath, kLoginManager, "Inhibit", error.Get(),
                               &raw, "ssss", "shutdown", whoText.c_str(), whyText.c_str(), "delay") < 0) {
            return -1;
        }
        const Message reply(raw);
        int received = -1;
        if (sd_bus_message_read(reply.get(), "h", &received) < 0) {
            return -1;
        }
        // The reply owns the descriptor it carries: keep a copy of our own.
        return fcntl(received, F_DUPFD_CLOEXEC, kLowestDescriptor);
    } catch (const std::exception&) {
        return -1;
    }
}

} // namespace Halden::Qm::System::Host
