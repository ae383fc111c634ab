#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

namespace Halden::Qm::Standard::RegWriter {

// How much of something each user (a Peer's user text) may take per window
// of time: bytes written to the hive, bytes of audit lines. A window begins
// with the user's first take after the last one ended. An allowance of 0
// means no limit.
// Not thread-safe: its owner calls it under its own lock.
class UserAllowance {
public:
    using Clock = std::chrono::steady_clock;

    UserAllowance(std::uint64_t perWindow, std::chrono::milliseconds window)
        : m_perWindow(perWindow), m_window(window) {}

    // Takes amount from the user's window: false, taking nothing, when it
    // does not fit in what is left.
    bool Take(const std::string& user, std::uint64_t amount, Clock::time_point now);
    // Takes amount whether it fits or not (what has to happen anyway).
    void Charge(const std::string& user, std::uint64_t amount, Clock::time_point now);
    // Gives back what was taken for something that then did not happen.
    void GiveBack(const std::string& user, std::uint64_t amount);

    std::uint64_t PerWindow() const noexcept { return m_perWindow; }
    std::chrono::milliseconds Window() const noexcept { return m_window; }

private:
    struct Used {
        Clock::time_point start;
        std::uint64_t amount = 0;
    };
    // The user's current window, begun anew when the last one ended.
    Used& windowOf(const std::string& user, Clock::time_point now);

    std::uint64_t m_perWindow;
    std::chrono::milliseconds m_window;
    std::map<std::string, Used> m_users;
};

} // namespace Halden::Qm::Standard::RegWriter
