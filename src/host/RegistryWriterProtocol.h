#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "System/Win32/Types.h"
#include "host/ComTypes.h"
#include "host/RegistryHive.h"

namespace Halden::Qm::System::Host {

// Failure results of registry writer calls, with their Windows values. The
// last three are HRESULT_FROM_WIN32 of ERROR_DISK_FULL, ERROR_WRITE_FAULT and
// ERROR_BUSY; Windows names no HRESULT for them, so the names are ours. The
// others are <windows.h> macros of the same values where that is included.
#ifndef E_ACCESSDENIED
constexpr Win32::HRESULT E_ACCESSDENIED = static_cast<Win32::HRESULT>(0x80070005U);
#endif
#ifndef E_INVALIDARG
constexpr Win32::HRESULT E_INVALIDARG = static_cast<Win32::HRESULT>(0x80070057U);
#endif
constexpr Win32::HRESULT E_DISK_FULL = static_cast<Win32::HRESULT>(0x80070070U);
constexpr Win32::HRESULT E_WRITE_FAULT = static_cast<Win32::HRESULT>(0x8007001DU);
constexpr Win32::HRESULT E_BUSY = static_cast<Win32::HRESULT>(0x800700AAU);
#ifndef RPC_E_DISCONNECTED
constexpr Win32::HRESULT RPC_E_DISCONNECTED = static_cast<Win32::HRESULT>(0x80010108U);
#endif
#ifndef RPC_E_TIMEOUT
constexpr Win32::HRESULT RPC_E_TIMEOUT = static_cast<Win32::HRESULT>(0x8001011FU);
#endif

// The wire format between the registry writer client and its service.
//
// A frame is a u32 body length (not counting itself), then the body: a u8
// version, a u8 message kind, then the message's fields. Integers are
// little-endian. A text is a u32 count of UTF-16 code units, then the units, so
// names travel exactly as given (unpaired surrogates included).
//
//   request  (kind = operation 1..4): text keyPath
//                                      [set-value only: text valueName, variant value]
//   variant: u16 vt, then  VT_BSTR: text | VT_UI4: u32 | VT_ERROR: i32 scode
//                        | VT_ARRAY|VT_BSTR: u32 count, count texts
//                        | VT_ARRAY|VT_UI1:  u32 count, count bytes
//   reply    (kind = 0x80): i32 HRESULT, u8 error kind, text message
//
// Decoding is strict: every length is checked against what remains and against
// the limits below, unknown versions, kinds and variant types are refused, and
// trailing bytes are an error.
namespace WriterProtocol {

// The registry's own limits (host/RegistryHive.h), which the service checks
// before it touches the hive: a key name (one segment of a path), the depth of
// a key below the hive's root, a value name, and a value's data as the hive
// stores it (see ValueDataSize).
constexpr std::size_t kMaxKeyNameUnits = Host::kMaxKeyNameUnits;
constexpr std::size_t kMaxKeyDepth = Host::kMaxKeyDepth;
constexpr std::size_t kMaxNameUnits = Host::kMaxValueNameUnits;
constexpr std::size_t kMaxValueDataBytes = Host::kMaxValueBytes;

constexpr std::uint8_t kVersion = 1;
constexpr std::size_t kHeaderSize = 4;
// A key path may hold the deepest key of the longest names with their
// separators.
constexpr std::size_t kMaxKeyPathUnits = kMaxKeyDepth * (kMaxKeyNameUnits + 1);
// Room for the largest value with the longest key path and value name.
constexpr std::uint32_t kMaxBodySize = kMaxValueDataBytes + 512 * 1024;
constexpr std::size_t kMaxMessageUnits = 1024;
constexpr std::uint8_t kReplyKind = 0x80;
// The socket's file name inside the prefix.
constexpr const char* kSocketName = "regwriter.sock";

enum class Operation : std::uint8_t {
    CreateLocalMachineKey = 1,
    SetLocalMachineValue = 2,
    CreateClassesRootKey = 3,
    SetClassesRootValue = 4,
};

// Why a request failed. Each kind but WriteFailed stands for one HRESULT
// (ResultOf); both ends ship together, so a kind may be added at the end.
enum class ErrorKind : std::uint8_t {
    None = 0,
    Malformed = 1,   // the request could not be decoded or is not well-formed: E_INVALIDARG
    Refused = 2,     // the key lies outside what the service may write: E_ACCESSDENIED
    WriteFailed = 3, // the hive could not be written for another reason: the reply's HRESULT
    NoSpace = 4,     // the disk of the hive or the audit log is full: E_DISK_FULL
    IoFailure = 5,   // the hive or the audit log failed to be written: E_WRITE_FAULT
    TooLarge = 6,    // a name, the depth or the data exceeds the registry's limits: E_INVALIDARG
    Busy = 7,        // the hive stayed locked, or the user has too many connections: E_BUSY
};
constexpr ErrorKind kLastErrorKind = ErrorKind::Busy;

struct Request {
    Operation operation = Operation::CreateLocalMachineKey;
    std::u16string keyPath;
    std::u16string valueName; // set-value operations only
    Variant value;            // set-value operations only

    bool operator==(const Request&) const = default;
};

struct Reply {
    Win32::HRESULT result = 0; // S_OK
    ErrorKind error = ErrorKind::None;
    std::u16string message;

    bool operator==(const Reply&) const = default;
};

// The outcome of decoding one body: the message, or why it was refused.
template <typename Message> struct Decoded {
    std::optional<Message> message;
    std::string error;
};

bool SetsValue(Operation operation) noexcept;
// The size of a value as the hive stores it: a text's units, each string of a
// list with its terminating NUL (two bytes a unit), bytes as they are, a
// number four; nothing for a VT_ERROR or unknown variant.
std::size_t ValueDataSize(const Variant& value) noexcept;
// The HRESULT that stands for a kind; for WriteFailed (no HRESULT of its own)
// E_FAIL.
Win32::HRESULT ResultFor(ErrorKind error) noexcept;
// What a client reports for a reply: the kind decides, so that a reply can
// never pair a failure with success; a WriteFailed reply keeps its own failure.
Win32::HRESULT ResultOf(const Reply& reply) noexcept;
bool IsClassesRoot(Operation operation) noexcept;
const char* OperationName(Operation operation) noexcept;

// Whole frames, header included. A request whose key path or value name is
// longer than kMaxKeyPathUnits or kMaxNameUnits, whose variant type is not one
// of the five forms, or whose frame would exceed the body limit gives nothing.
// A reply's message is cut to the limit.
std::optional<std::vector<std::uint8_t>> EncodeRequest(const Request& request);
std::vector<std::uint8_t> EncodeReply(const Reply& reply);

// The body length a header announces, or nothing when it is out of bounds
// (shorter than version and kind, or over the body limit).
std::optional<std::uint32_t> BodyLength(std::span<const std::uint8_t, kHeaderSize> header) noexcept;

Decoded<Request> DecodeRequest(std::span<const std::uint8_t> body);
Decoded<Reply> DecodeReply(std::span<const std::uint8_t> body);

} // namespace WriterProtocol

} // namespace Halden::Qm::System::Host
