#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Halden::Qm::Standard::RegWriter {

// How many audit lines of failed requests (refused, invalid, too large, busy)
// each user (a Peer's user text) gets: at most a number per window of time;
// the rest are counted, and the count is given back once the window has
// ended, for a summary line.
// Not thread-safe: the audit log calls it under its lock.
class RefusalLimiter {
public:
    using Clock = std::chrono::steady_clock;

    RefusalLimiter(std::size_t linesPerWindow, std::chrono::milliseconds window)
        : m_linesPerWindow(linesPerWindow), m_window(window) {}

    struct Admission {
        bool admitted = false;
        // Lines left out in the user's window that had ended: to be summed up now.
        std::uint64_t droppedBefore = 0;
    };
    // A line that does not fit (room false: its user's share of the log is
    // used up) is counted as left out whatever the window's count.
    Admission Admit(const std::string& user, Clock::time_point now, bool room = true);

    // The users whose window has ended with lines left out, and how many;
    // forgotten here, together with every user whose window ended.
    std::vector<std::pair<std::string, std::uint64_t>> TakeEnded(Clock::time_point now);
    // A count taken whose summary could not be written: counted again.
    void GiveBack(const std::string& user, std::uint64_t dropped, Clock::time_point now);

private:
    struct Window {
        Clock::time_point start;
        std::size_t lines = 0;
        std::uint64_t dropped = 0;
    };

    std::size_t m_linesPerWindow;
    std::chrono::milliseconds m_window;
    std::map<std::string, Window> m_users;
};

} // namespace Halden::Qm::Standard::RegWriter
