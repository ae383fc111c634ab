/*
 * Counts live writer objects per user and in total, plus class locks, all under one mutex; every
 * change notifies m_changed so that WaitUntilIdle checks again. Each TakePlace that returned true
 * is undone by one GivePlace for the same user.
 */
#include "ServerLifetime.h"

namespace Halden::Qm::Standard::RegWriter::Windows {

bool ServerLifetime::TakePlace(const std::string& user) {
    const std::lock_guard lock(m_mutex);
    // operator[] adds a zero count for a new user, so a refusal erases it again and a refused user
    // leaves no entry behind.
    std::size_t& held = m_users[user];
    if (held >= m_perUser || m_objects >= m_total) {
        if (held == 0) {
            m_users.erase(user);
        }
        return false;
    }
    ++held;
    ++m_objects;
    m_changed.notify_all();
    return true;
}

void ServerLifetime::GivePlace(const std::string& user) {
    const std::lock_guard lock(m_mutex);
    if (const auto found = m_users.find(user); found != m_users.end() && --found->second == 0) {
        m_users.erase(found);
    }
    --m_objects;
    m_changed.notify_all();
}

void ServerLifetime::Lock() {
    const std::lock_guard lock(m_mutex);
    ++m_locks;
    m_changed.notify_all();
}

void ServerLifetime::Unlock() {
    const std::lock_guard lock(m_mutex);
    if (m_locks > 0) {
        --m_locks;
    }
    m_changed.notify_all();
}

void ServerLifetime::WaitUntilIdle(std::chrono::milliseconds idle) {
    std::unique_lock lock(m_mutex);
    while (!m_stopped) {
        m_changed.wait(lock, [&] { return m_stopped || !busy(); });
        // Idle now: leave unless something arrives within the idle time.
        if (!m_changed.wait_for(lock, idle, [&] { return m_stopped || busy(); })) {
            return;
        }
    }
}

void ServerLifetime::Stop() {
    const std::lock_guard lock(m_mutex);
    m_stopped = true;
    m_changed.notify_all();
}

} // namespace Halden::Qm::Standard::RegWriter::Windows
