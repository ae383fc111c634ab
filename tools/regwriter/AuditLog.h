#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "host/FileDescriptor.h"

namespace Halden::Qm::Standard::RegWriter {

// The process on the other end of a connection, as the kernel reports it.
struct Peer {
    std::uint32_t uid = 0;
    std::int32_t pid = 0;
};

// One request as the audit log records it. Value data is never recorded.
struct AuditRecord {
    Peer peer;
    std::string operation;               // "-" when the request could not be read
    std::string root;                    // "HKLM", "HKCR" or "-"
    std::u16string key;                  // as the client sent it
    std::optional<std::u16string> value; // the value name of a set-value request
    std::string outcome;                 // accepted, refused, invalid or failed
    std::int32_t result = 0;             // the HRESULT replied
    std::string reason;                  // why, when not accepted
};

// One line per request, appended with a single write so that lines of
// concurrent connections never interleave:
//   time=2024-05-01T10:00:00.123Z uid=1000 pid=4242 op=SetLocalMachineValue root=HKLM
//   key="Software\\Halden Corporation\\Lumen" value="Volume" outcome=accepted hresult=0x00000000
// Names are quoted with backslash, quote and control characters escaped.
class AuditLog {
public:
    // Appends to file, created with mode 0640 when missing; never follows a
    // symbolic link. Throws HostError naming the file.
    static std::unique_ptr<AuditLog> OpenFile(const std::filesystem::path& file);
    // Standard error, for the journal when systemd runs the service.
    static std::unique_ptr<AuditLog> ToStandardError();

    // Writes to file, open for appending.
    explicit AuditLog(System::Host::FileDescriptor file) noexcept : m_file(std::move(file)) {}
    AuditLog(const AuditLog&) = delete;
    AuditLog& operator=(const AuditLog&) = delete;

    void Write(const AuditRecord& record);

    static std::string FormatLine(const AuditRecord& record, std::chrono::system_clock::time_point time);

private:
    std::mutex m_mutex;
    System::Host::FileDescriptor m_file;
};

} // namespace Halden::Qm::Standard::RegWriter
