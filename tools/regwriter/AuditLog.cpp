#include "AuditLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "System/String.h"
#include "host/HostError.h"

namespace Halden::Qm::Standard::RegWriter {

namespace {

std::string escapedText(std::u16string_view text) {
    const std::string utf8 = System::String(text).ToUtf8();
    std::string out = "\"";
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

std::string utcTime(std::chrono::system_clock::time_point time) {
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(milliseconds / 1000);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    char withFraction[40];
    std::snprintf(withFraction, sizeof withFraction, "%s.%03dZ", text, static_cast<int>(milliseconds % 1000));
    return withFraction;
}

} // namespace

std::unique_ptr<AuditLog> AuditLog::OpenFile(const std::filesystem::path& file) {
    System::Host::FileDescriptor opened(
        open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0640));
    if (!opened.IsOpen()) {
        System::Host::ThrowErrno(errno, "cannot open the audit log", file);
    }
    return std::make_unique<AuditLog>(std::move(opened));
}

std::unique_ptr<AuditLog> AuditLog::ToStandardError() {
    // A copy of our own, so that the log owns what it writes to like any other.
    System::Host::FileDescriptor copy(fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0));
    if (!copy.IsOpen()) {
        System::Host::ThrowErrno(errno, "cannot open the audit log", "standard error");
    }
    return std::make_unique<AuditLog>(std::move(copy));
}

std::string AuditLog::FormatLine(const AuditRecord& record, std::chrono::system_clock::time_point time) {
    char result[16];
    std::snprintf(result, sizeof result, "0x%08X", static_cast<unsigned>(record.result));
    std::string line = "time=" + utcTime(time) + " uid=" + std::to_string(record.peer.uid) +
                       " pid=" + std::to_string(record.peer.pid) + " op=" + record.operation +
                       " root=" + record.root + " key=" + escapedText(record.key);
    if (record.value) {
        line += " value=" + escapedText(*record.value);
    }
    line += " outcome=" + record.outcome + " hresult=" + result;
    if (!record.reason.empty()) {
        line += " reason=" + escapedText(System::String::FromUtf8(record.reason).Str());
    }
    line += '\n';
    return line;
}

void AuditLog::Write(const AuditRecord& record) {
    const std::string line = FormatLine(record, std::chrono::system_clock::now());
    std::lock_guard lock(m_mutex);
    std::size_t written = 0;
    while (written < line.size()) {
        const ssize_t n = write(m_file.Get(), line.data() + written, line.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return; // a full disk must not stop the service; stderr says nothing more useful
        }
        written += static_cast<std::size_t>(n);
    }
}

} // namespace Halden::Qm::Standard::RegWriter
