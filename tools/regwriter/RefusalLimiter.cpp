/*
 * Counts, per user and per window, the audit lines of failed requests that Admit lets in or leaves
 * out. A window's count of left-out lines reaches the caller for a summary line when the window
 * ends, either through Admit or through TakeEnded.
 */
#include "RefusalLimiter.h"

namespace Halden::Qm::Standard::RegWriter {

RefusalLimiter::Admission RefusalLimiter::Admit(const std::string& user, Clock::time_point now, bool room) {
    Admission admission;
    auto [entry, fresh] = m_users.try_emplace(user, Window{now});
    Window& window = entry->second;
    // An ended window restarts at now, and what it left out is handed to the caller for its
    // summary line.
    if (!fresh && now - window.start >= m_window) {
        admission.droppedBefore = window.dropped;
        window = Window{now};
    }
    if (room && window.lines < m_linesPerWindow) {
        ++window.lines;
        admission.admitted = true;
    } else {
        ++window.dropped;
    }
    return admission;
}

std::vector<std::pair<std::string, std::uint64_t>> RefusalLimiter::TakeEnded(Clock::time_point now) {
    std::vector<std::pair<std::string, std::uint64_t>> ended;
    for (auto it = m_users.begin(); it != m_users.end();) {
        if (now - it->second.start < m_window) {
            ++it;
            continue;
        }
        if (it->second.dropped > 0) {
            ended.emplace_back(it->first, it->second.dropped);
        }
        // Every ended window is erased, whether or not it left anything out, so the map holds only
        // open windows.
        it = m_users.erase(it);
    }
    return ended;
}

void RefusalLimiter::GiveBack(const std::string& user, std::uint64_t dropped, Clock::time_point now) {
    // Summed up with what the current window leaves out, when it ends.
    m_users.try_emplace(user, Window{now}).first->second.dropped += dropped;
}

} // namespace Halden::Qm::Standard::RegWriter
