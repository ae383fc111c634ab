/*
 * Tracks bytes held for requests under way, per uid and in total, under one mutex. A Holding
 * belongs to one connection's request. GrowTo asks take for only the increase, and Reset or the
 * destructor returns everything through giveBack. take checks both the per-user and the total
 * limit, and names the shortage in the Holding's text.
 */
#include "InFlightBytes.h"

#include <algorithm>

namespace Halden::Qm::Standard::RegWriter {

// A Holding with 4096 bytes that grows to 10000 takes 5904 more. Growing to 4096 or less takes
// nothing and succeeds.
bool InFlightBytes::Holding::GrowTo(std::size_t size) {
    if (size <= m_held) {
        return true;
    }
    // On failure m_held stays as it was and Shortage holds the reason.
    if (!m_bytes.take(m_uid, m_held, size - m_held, m_shortage)) {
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

bool InFlightBytes::take(std::uint32_t uid, std::size_t held, std::size_t amount, std::string& shortage) {
    // Checked without the lock: if this request alone would exceed a limit, no bytes freed by
    // others could ever let it pass.
    if (held + amount > m_perUser || held + amount > m_total) {
        shortage = "the request is larger than the memory the service gives one user's requests";
        return false;
    }
    std::lock_guard lock(m_mutex);
    const auto entry = m_users.find(uid);
    const std::size_t ofUser = entry == m_users.end() ? 0 : entry->second;
    // ofUser counts every connection of this uid, not only this one.
    if (ofUser + amount > m_perUser) {
        shortage = "this user's requests in flight hold as much memory as the service gives one user";
        return false;
    }
    if (m_held + amount > m_total) {
        shortage = "the requests in flight hold as much memory as the service gives them";
        return false;
    }
    // Both counts change only after both checks pass, so a refusal leaves them untouched.
    m_users[uid] = ofUser + amount;
    m_held += amount;
    return true;
}

void InFlightBytes::giveBack(std::uint32_t uid, std::size_t amount) noexcept {
    {
        const std::lock_guard lock(m_mutex);
        const auto entry = m_users.find(uid);
        if (entry != m_users.end()) {
            // The subtraction is clamped at zero. A user at zero is erased, so m_users lists only
            // users holding bytes, and HeldBy gives 0 for anyone else.
            entry->second -= std::min(entry->second, amount);
            if (entry->second == 0) {
                m_users.erase(entry);
            }
        }
        m_held -= std::min(m_held, amount);
    }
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
