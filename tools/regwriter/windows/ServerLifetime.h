#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace Halden::Qm::Standard::RegWriter::Windows {

// How long the server stays: while a writer object lives or a client holds a
// lock on the class (IClassFactory::LockServer), and for an idle time after the
// last one went, so that a caller making one key after another finds it
// running. Also the bound on objects: each caller's user holds at most
// perUser of them and all callers together at most total, so that one user
// cannot take every place.
class ServerLifetime {
public:
    ServerLifetime(std::size_t perUser, std::size_t total) : m_perUser(perUser), m_total(total) {}

    // Takes a place for an object of user; false when the user, or the
    // server, holds as many as it may.
    bool TakePlace(const std::string& user);
    void GivePlace(const std::string& user);
    void Lock();
    void Unlock();

    // Returns once nothing has lived for idle.
    void WaitUntilIdle(std::chrono::milliseconds idle);
    // Wakes WaitUntilIdle at once (a service asked to stop).
    void Stop();

private:
    bool busy() const { return m_objects > 0 || m_locks > 0; }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_perUser;
    std::size_t m_total;
    std::map<std::string, std::size_t> m_users;
    std::size_t m_objects = 0;
    std::size_t m_locks = 0;
    bool m_stopped = false;
};

} // namespace Halden::Qm::Standard::RegWriter::Windows
