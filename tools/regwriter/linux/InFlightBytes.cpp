#include "InFlightBytes.h"

#include <algorithm>

namespace Halden::Qm::Standard::RegWriter {

bool InFlightBytes::Holding::GrowTo(std::size_t size, Clock::time_point deadline) {
    if (size <= m_held) {
        return true;
    }
    if (!m_bytes.take(m_uid, m_held, size - m_held, deadline, m_shortage)) {
        return false;
    }
    m_held = size;
    return true;
}

void InFlightBytes::Holding::Reset() noexcept {
    if (m_held > 0) {
        m_bytes.giveBack(m_uid, m_held);
        m_held = 0;
    }
}

bool InFlightBytes::take(std::uint32_t uid, std::size_t held, std::size_t amount, Clock::time_point deadline,
                         std::string& shortage) {
    // What can never fit is refused at once rather than at the deadline.
    if (held + amount > m_perUser || held + amount > m_total) {
        shortage = "the request is larger than the memory the service gives one user's requests";
        return false;
    }
    std::unique_lock lock(m_mutex);
    for (;;) {
        std::size_t& ofUser = m_users[uid];
        const bool userRoom = ofUser + amount <= m_perUser;
        const bool totalRoom = m_held + amount <= m_total;
        if (userRoom && totalRoom && !m_stopping) {
            ofUser += amount;
            m_held += amount;
            return true;
        }
        if (ofUser == 0) {
            m_users.erase(uid);
        }
        if (m_stopping || m_freed.wait_until(lock, deadline) == std::cv_status::timeout) {
            // Asked once more at the deadline: room may have come just then.
            std::size_t& again = m_users[uid];
            if (!m_stopping && again + amount <= m_perUser && m_held + amount <= m_total) {
                again += amount;
                m_held += amount;
                return true;
            }
            const bool userShort = again + amount > m_perUser;
            if (again == 0) {
                m_users.erase(uid);
            }
            shortage =
                userShort ? "this user's requests in flight hold as much memory as the service gives one user"
                          : "the requests in flight hold as much memory as the service gives them";
            return false;
        }
    }
}

void InFlightBytes::giveBack(std::uint32_t uid, std::size_t amount) noexcept {
    {
        std::lock_guard lock(m_mutex);
        const auto entry = m_users.find(uid);
        if (entry != m_users.end()) {
            entry->second -= std::min(entry->second, amount);
            if (entry->second == 0) {
                m_users.erase(entry);
            }
        }
        m_held -= std::min(m_held, amount);
    }
    m_freed.notify_all();
}

void InFlightBytes::Stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_freed.notify_all();
}

std::size_t InFlightBytes::HeldBy(std::uint32_t uid) const {
    std::lock_guard lock(m_mutex);
    const auto entry = m_users.find(uid);
    return entry == m_users.end() ? 0 : entry->second;
}

std::size_t InFlightBytes::Held() const {
    std::lock_guard lock(m_mutex);
    return m_held;
}

} // namespace Halden::Qm::Standard::RegWriter
