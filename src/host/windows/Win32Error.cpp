/*
 * Turns Win32 error codes into the library's HostError. A switch sorts each code into a
 * HostErrorKind, and FormatMessageW supplies the system's text. The throw helpers join the
 * caller's description, an optional path and that text into one message.
 */
#include "host/windows/Win32Error.h"

#include <windows.h>

#include "host/windows/WideText.h"

namespace Halden::Qm::System::Host::Windows {

// Sharing and lock violations count as AccessDenied alongside missing rights; WAIT_TIMEOUT is
// sorted with the error codes although it is a wait result.
HostErrorKind KindOfWin32Error(std::uint32_t error) noexcept {
    switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_WRITE_PROTECT:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return HostErrorKind::AccessDenied;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_MOD_NOT_FOUND:
    case ERROR_NONE_MAPPED:
    case ERROR_NO_SUCH_USER:
    case ERROR_SERVICE_DOES_NOT_EXIST:
        return HostErrorKind::NotFound;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_NOT_ENOUGH_QUOTA:
        return HostErrorKind::NoSpace;
    case ERROR_FILE_CORRUPT:
    case ERROR_DISK_CORRUPT:
    case ERROR_BADDB:
    case ERROR_REGISTRY_CORRUPT:
    case ERROR_BAD_EXE_FORMAT:
        return HostErrorKind::Corrupt;
    case ERROR_BUSY:
    case ERROR_PIPE_BUSY:
        return HostErrorKind::Busy;
    case WAIT_TIMEOUT:
    case ERROR_TIMEOUT:
    case ERROR_SEM_TIMEOUT:
        return HostErrorKind::TimedOut;
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DATA:
        return HostErrorKind::InvalidArgument;
    // Every unlisted code, 0 included, is reported as IoFailure.
    default:
        return HostErrorKind::IoFailure;
    }
}

std::string Win32ErrorText(std::uint32_t error) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through the buffer
    // argument, hence &buffer cast to the string type; language 0 lets the system pick the
    // language.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // Both the length and the pointer are checked, so a failed lookup gives empty text rather than
    // reading an unset buffer.
    std::wstring text = length > 0 && buffer != nullptr ? std::wstring(buffer, length) : std::wstring();
    if (buffer != nullptr) {
        // The buffer is freed whether or not its text was taken, since ALLOCATE_BUFFER hands
        // ownership to the caller.
        LocalFree(buffer);
    }
    // System messages end in a carriage return and line feed; trimming them lets the code follow
    // on the same line.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
        text.pop_back();
    }
    // For a code the system has no text for, say 1234567, the result is "system error (1234567)".
    std::string message = text.empty() ? std::string("system error") : Utf8(text);
    return message + " (" + std::to_string(error) + ")";
}

void ThrowWin32Error(std::uint32_t error, const std::string& what, const std::filesystem::path& path) {
    std::string message = what;
    if (!path.empty()) {
        // The path's native UTF-16 form goes through Utf8, so non-ASCII names keep their
        // characters in the message.
        message += " " + Utf8(path.native());
    }
    throw HostError(KindOfWin32Error(error), message + ": " + Win32ErrorText(error));
}

void ThrowLastError(const std::string& what, const std::filesystem::path& path) {
    // The error is read once here, and that one code picks both the kind and the message text.
    ThrowWin32Error(GetLastError(), what, path);
}

} // namespace Halden::Qm::System::Host::Windows
