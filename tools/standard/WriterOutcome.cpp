#include "WriterOutcome.h"

#include <cstdint>
#include <cstdio>

namespace Halden::Qm::Standard::Cli {

namespace {

// The results the registry writer client and service return, by their Windows
// values (the last three are HRESULT_FROM_WIN32 of the disk, I/O and busy errors).
constexpr std::uint32_t kDisconnected = 0x80010108U;
constexpr std::uint32_t kTimedOut = 0x8001011FU;
constexpr std::uint32_t kAccessDenied = 0x80070005U;
constexpr std::uint32_t kInvalidArgument = 0x80070057U;
constexpr std::uint32_t kDiskFull = 0x80070070U;
constexpr std::uint32_t kWriteFault = 0x8007001DU;
constexpr std::uint32_t kBusy = 0x800700AAU;

} // namespace

std::optional<std::string> WriterFailure(System::Win32::HRESULT result) {
    const auto code = static_cast<std::uint32_t>(result);
    switch (code) {
    case 0:
        return std::nullopt;
    case kDisconnected:
        return "skipped: no registry writer service answers";
    case kTimedOut:
        return "timed out: the registry writer service did not answer in time (it may still make the write)";
    case kAccessDenied:
        return "refused by the registry writer service: the key is outside the keys it may write";
    case kDiskFull:
        return "not written: the disk is full (registry writer service)";
    case kWriteFault:
        return "not written: an I/O failure (registry writer service)";
    case kInvalidArgument:
        return "not written: the registry writer service refused it as too large or invalid";
    case kBusy:
        return "not written: the registry writer service is busy; try again";
    default:
        break;
    }
    char hex[11];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
    // Only failure codes say for sure that nothing was written.
    return std::string(result < 0 ? "not written" : "unclear") + ": the registry writer service answered " +
           hex;
}

} // namespace Halden::Qm::Standard::Cli
