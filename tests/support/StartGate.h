#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace Halden::Qm::Testing {

// Holds threads until the last of count has arrived, then lets them all go at
// once, as std::latch's arrive_and_wait does. Built on a mutex and a condition
// variable: the MinGW-w64 C++ runtime of the Windows build (GCC 12) waits for
// a std::latch through its atomic-wait pool (there is no futex), and a test
// that released eight threads 200 times so hung under Wine until its timeout.
class StartGate {
public:
    explicit StartGate(std::size_t count) : m_left(count) {}
    StartGate(const StartGate&) = delete;
    StartGate& operator=(const StartGate&) = delete;

    void ArriveAndWait() {
        std::unique_lock lock(m_mutex);
        if (--m_left == 0) {
            m_open.notify_all();
            return;
        }
        m_open.wait(lock, [this] { return m_left == 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_open;
    std::size_t m_left;
};

} // namespace Halden::Qm::Testing
