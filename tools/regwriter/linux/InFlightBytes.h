#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace Halden::Qm::Standard::RegWriter {

// The bytes of requests the service holds at once: frames arriving, and what
// each becomes while it is served (its decoded value, the hive's copy), which
// bounds the service's memory. One user holds at most perUser of them, all
// users together at most total; a frame that would go beyond is turned away
// at once (waiting would let the holders, whose frames end first, decide).
class InFlightBytes {
public:
    InFlightBytes(std::size_t perUser, std::size_t total) : m_perUser(perUser), m_total(total) {}
    InFlightBytes(const InFlightBytes&) = delete;
    InFlightBytes& operator=(const InFlightBytes&) = delete;

    // What one connection holds for its request under way; given back when
    // the request has been answered (Reset) or the holding goes.
    class Holding {
    public:
        Holding(InFlightBytes& bytes, std::uint32_t uid) noexcept : m_bytes(bytes), m_uid(uid) {}
        ~Holding() { Reset(); }
        Holding(const Holding&) = delete;
        Holding& operator=(const Holding&) = delete;

        // Holds size bytes in all: false when there is no room for them,
        // with Shortage saying whose.
        bool GrowTo(std::size_t size);
        void Reset() noexcept;
        // Why the last growth failed, for the busy reply.
        const std::string& Shortage() const noexcept { return m_shortage; }

    private:
        InFlightBytes& m_bytes;
        std::uint32_t m_uid;
        std::size_t m_held = 0;
        std::string m_shortage;
    };

    // What the user, or every user, holds now.
    std::size_t HeldBy(std::uint32_t uid) const;
    std::size_t Held() const;

private:
    // Takes amount more for a connection of uid that holds held already;
    // false (and why) when there is no room.
    bool take(std::uint32_t uid, std::size_t held, std::size_t amount, std::string& shortage);
    void giveBack(std::uint32_t uid, std::size_t amount) noexcept;

    const std::size_t m_perUser;
    const std::size_t m_total;
    mutable std::mutex m_mutex;
    std::map<std::uint32_t, std::size_t> m_users; // users holding any
    std::size_t m_held = 0;
};

} // namespace Halden::Qm::Standard::RegWriter
