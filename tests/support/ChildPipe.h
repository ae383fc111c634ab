#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>

#include "support/ChildProcess.h"

namespace Halden::Qm::Testing {

// A pipe on which forked children report to the test: fixed-size records (a
// write acknowledged, say), each sent whole, since a record is smaller than
// PIPE_BUF. A child killed at any moment leaves only whole records behind.
template <typename Record> class RecordPipe {
    static_assert(std::is_trivially_copyable_v<Record> && sizeof(Record) <= 512);

public:
    RecordPipe() {
        if (::pipe2(m_ends, O_CLOEXEC) != 0) {
            m_ends[0] = m_ends[1] = -1;
        }
    }
    ~RecordPipe() {
        closeEnd(0);
        closeEnd(1);
    }
    RecordPipe(const RecordPipe&) = delete;
    RecordPipe& operator=(const RecordPipe&) = delete;

    bool IsOpen() const noexcept { return m_ends[0] >= 0; }

    // In a child: one record. False when the test no longer listens.
    bool Send(const Record& record) const {
        ssize_t written = 0;
        do {
            written = ::write(m_ends[1], &record, sizeof record);
        } while (written < 0 && errno == EINTR);
        return written == static_cast<ssize_t>(sizeof record);
    }

    // In the test, once no more children are to be started: from then on
    // Receive ends when the last child is gone.
    void CloseSending() { closeEnd(1); }

    // The next record, waiting at most timeout (a negative one waits without
    // end); nothing on timeout or once every sender is gone.
    std::optional<Record> Receive(std::chrono::milliseconds timeout) {
        pollfd ready{m_ends[0], POLLIN, 0};
        int count = 0;
        do {
            count = ::poll(&ready, 1, static_cast<int>(timeout.count()));
        } while (count < 0 && errno == EINTR);
        if (count <= 0) {
            return std::nullopt;
        }
        Record record;
        std::size_t got = 0;
        while (got < sizeof record) {
            const ssize_t read =
                ::read(m_ends[0], reinterpret_cast<char*>(&record) + got, sizeof record - got);
            if (read < 0 && errno == EINTR) {
                continue;
            }
            if (read <= 0) {
                return std::nullopt;
            }
            got += static_cast<std::size_t>(read);
        }
        return record;
    }

private:
    void closeEnd(int end) {
        if (m_ends[end] >= 0) {
            ::close(m_ends[end]);
            m_ends[end] = -1;
        }
    }

    int m_ends[2];
};

// Runs body in a forked child and returns the text it gives back (a test
// that acts as another user reports what it saw this way).
inline std::string ReportFromChild(const std::function<std::string()>& body) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return "no pipe";
    }
    const pid_t child = StartChild([&] {
        ::close(ends[0]);
        const std::string report = body();
        std::size_t sent = 0;
        while (sent < report.size()) {
            const ssize_t written = ::write(ends[1], report.data() + sent, report.size() - sent);
            if (written <= 0) {
                return 1;
            }
            sent += static_cast<std::size_t>(written);
        }
        return 0;
    });
    ::close(ends[1]);
    std::string report;
    char buffer[4096];
    for (;;) {
        const ssize_t read = ::read(ends[0], buffer, sizeof buffer);
        if (read < 0 && errno == EINTR) {
            continue;
        }
        if (read <= 0) {
            break;
        }
        report.append(buffer, static_cast<std::size_t>(read));
    }
    ::close(ends[0]);
    const int code = WaitChild(child);
    return code == 0 ? report : report + " (child ended with " + std::to_string(code) + ")";
}

} // namespace Halden::Qm::Testing
