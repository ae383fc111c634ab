/*
 * The Linux forms of the environment's file operations: removing a file and finding the running
 * program's executable.
 */
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "host/HostError.h"
#include "host/LinuxEnvironment.h"

namespace Halden::Qm::System::Host {

void LinuxEnvironment::ReplaceFile(const std::filesystem::path& file, std::string_view, std::uint32_t) {
    throw HostError(HostErrorKind::IoFailure, "cannot replace " + file.string() + ": not available yet");
}

bool LinuxEnvironment::RemoveFile(const std::filesystem::path& file) {
    if (::unlink(file.c_str()) == 0) {
        return true;
    }
    // A file that was already absent is not an error; the caller learns of it from the false
    // result.
    if (errno == ENOENT) {
        return false;
    }
    // errno is copied before the message is built, because the string work could change it.
    const int error = errno;
    throw HostError(KindOfErrno(error), "cannot remove " + file.string() + ": " + std::strerror(error));
}

std::filesystem::path LinuxEnvironment::ProgramFile() {
    std::string buffer(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    // readlink adds no terminator and fills at most the buffer, so a length equal to the buffer
    // size may be cut short and is refused like a failure.
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) {
        throw HostError(HostErrorKind::IoFailure, "cannot find the program's executable file");
    }
    buffer.resize(static_cast<std::size_t>(length));
    return buffer;
}

} // namespace Halden::Qm::System::Host
