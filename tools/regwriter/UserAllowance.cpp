/*
 * Tracks the bytes each user has used in its current window. Take refuses an amount that would
 * pass the allowance, Charge adds one unconditionally, and GiveBack returns one. An allowance of 0
 * turns the limit off.
 */
#include "UserAllowance.h"

#include <algorithm>

namespace Halden::Qm::Standard::RegWriter {

namespace {

// Users whose window ended are forgotten once this many are known, so that
// the map holds about as many users as are active.
constexpr std::size_t kUsersBeforeSweep = 256;

} // namespace

UserAllowance::Used& UserAllowance::windowOf(const std::string& user, Clock::time_point now) {
    // Only a user not yet known triggers the sweep, and only once kUsersBeforeSweep users are
    // held.
    if (m_users.size() >= kUsersBeforeSweep && m_users.find(user) == m_users.end()) {
        std::erase_if(m_users, [&](const auto& entry) { return now - entry.second.start >= m_window; });
    }
    auto [entry, fresh] = m_users.try_emplace(user, Used{now});
    if (!fresh && now - entry->second.start >= m_window) {
        entry->second = Used{now};
    }
    return entry->second;
}

bool UserAllowance::Take(const std::string& user, std::uint64_t amount, Clock::time_point now) {
    if (m_perWindow == 0) {
        return true;
    }
    Used& used = windowOf(user, now);
    // The room left is clamped at zero because Charge may push the amount past the allowance. For
    // example, with allowance 100, used 70 and amount 40, the room is 30, so the amount is
    // refused.
    if (amount > m_perWindow - std::min(used.amount, m_perWindow)) {
        return false;
    }
    used.amount += amount;
    return true;
}

void UserAllowance::Charge(const std::string& user, std::uint64_t amount, Clock::time_point now) {
    if (m_perWindow != 0) {
        windowOf(user, now).amount += amount;
    }
}

void UserAllowance::GiveBack(const std::string& user, std::uint64_t amount) {
    const auto entry = m_users.find(user);
    if (entry != m_users.end()) {
        // Clamped at zero; a user already forgotten is left alone.
        entry->second.amount -= std::min(entry->second.amount, amount);
    }
}

} // namespace Halden::Qm::Standard::RegWriter
