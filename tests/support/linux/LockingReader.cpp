/*
 * Starts a child that switches to nobody, takes read locks on each regular file of a folder, and
 * reports per file. The child then keeps everything until it is released. The constructor reads
 * the child's whole report to end of file, so Report is complete once construction returns. The
 * child afterwards blocks on a second pipe, and the destructor closes that pipe's write end and
 * waits for the child.
 */
#include "support/linux/LockingReader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "host/linux/FileDescriptor.h"
#include "host/linux/SqliteDatabase.h"
#include "support/ChildProcess.h"

namespace Halden::Qm::Testing {

namespace {

// SQLite's lock bytes in a database file: the pending byte, the reserved byte
// and the shared range.
constexpr off_t kLockBytes = 0x40000000;
// The lock covers the pending and reserved bytes, then the 510-byte shared range, all starting at
// kLockBytes.
constexpr off_t kLockLength = 2 + 510;

// What the reader holds; kept until the process ends.
struct Held {
    std::vector<System::Host::FileDescriptor> files;
    std::vector<System::Host::SqliteDatabase> databases;
};

// Failures become report lines, never exceptions. Each descriptor is kept in held, because closing
// it would drop its record lock.
std::string holdAll(const std::filesystem::path& folder, Held& held) {
    std::string report;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        const std::string name = entry.path().filename().string();
        System::Host::FileDescriptor file(::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (!file.IsOpen()) {
            report += name + " refused: " + std::strerror(errno) + "\n";
            continue;
        }
        struct flock lock {};
        lock.l_type = F_RDLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = kLockBytes;
        lock.l_len = kLockLength;
        // F_SETLK does not wait, so a conflicting lock shows up at once as "refused" with its
        // errno.
        if (::fcntl(file.Get(), F_SETLK, &lock) != 0) {
            report += name + " refused: " + std::strerror(errno) + "\n";
            continue;
        }
        held.files.push_back(std::move(file));
        try {
            auto database = System::Host::SqliteDatabase::Open(entry.path(), 0);
            // A plain BEGIN takes no lock, so the SELECT makes the read transaction real. It stays
            // open because no COMMIT ever follows.
            database.Execute("BEGIN; SELECT count(*) FROM sqlite_master;");
            held.databases.push_back(std::move(database));
        } catch (const std::exception&) {
            // Not a database (or a journal): the lock bytes are held all the same.
        }
        report += name + " held\n";
    }
    return report;
}

} // namespace

LockingReader::LockingReader(const std::filesystem::path& folder) {
    int report[2];
    int release[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        m_report = "no pipe";
        return;
    }
    if (::pipe2(release, O_CLOEXEC) != 0) {
        ::close(report[0]);
        ::close(report[1]);
        m_report = "no pipe";
        return;
    }
    m_child = StartChild([&] {
        ::close(report[0]);
        ::close(release[1]);
        Held held;
        const std::string text = BecomeNobody() ? holdAll(folder, held) : "not nobody\n";
        const bool sent = ::write(report[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::close(report[1]);
        char byte = 0;
        // Blocks, retrying on signals, until the parent closes release[1] and read returns 0. The
        // locks last until then.
        while (::read(release[0], &byte, 1) < 0 && errno == EINTR) {
        }
        return sent ? 0 : 1;
    });
    ::close(report[1]);
    ::close(release[0]);
    m_release = release[1];
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(report[0], buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // End of file comes only when the child closes report[1], which is why the parent's own
        // copy is closed first.
        if (count <= 0) {
            break;
        }
        m_report.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(report[0]);
}

LockingReader::~LockingReader() {
    if (m_release >= 0) {
        ::close(m_release);
    }
    // m_child stays -1 when a pipe could not be made, and then nothing is waited for.
    if (m_child > 0) {
        WaitChild(m_child);
    }
}

} // namespace Halden::Qm::Testing
