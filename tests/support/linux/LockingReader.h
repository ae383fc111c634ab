#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace Halden::Qm::Testing {

// Another user (nobody) who opens every file of a folder it can and holds
// every lock a reader can take on it: a read lock on the bytes SQLite locks
// with, and on a database an open read transaction. It holds them for the
// object's life. The report says, a line a file, "<name> held" or
// "<name> refused: <why>".
class LockingReader {
public:
    explicit LockingReader(const std::filesystem::path& folder);
    ~LockingReader();
    LockingReader(const LockingReader&) = delete;
    LockingReader& operator=(const LockingReader&) = delete;

    const std::string& Report() const noexcept { return m_report; }

private:
    pid_t m_child = -1;
    int m_release = -1; // closed to let the reader go
    std::string m_report;
};

} // namespace Halden::Qm::Testing
