#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "System/Win32/Types.h"
#include "host/ComTypes.h"

namespace Halden::Qm::System::Host {

// Failure results of registry writer calls, with their Windows values.
constexpr Win32::HRESULT E_ACCESSDENIED = static_cast<Win32::HRESULT>(0x80070005U);
constexpr Win32::HRESULT E_INVALIDARG = static_cast<Win32::HRESULT>(0x80070057U);
constexpr Win32::HRESULT RPC_E_DISCONNECTED = static_cast<Win32::HRESULT>(0x80010108U);
constexpr Win32::HRESULT RPC_E_TIMEOUT = static_cast<Win32::HRESULT>(0x8001011FU);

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

constexpr std::uint8_t kVersion = 1;
constexpr std::size_t kHeaderSize = 4;
constexpr std::uint32_t kMaxBodySize = 1024 * 1024;
// Key paths and value names; the registry's own limit for a value name.
constexpr std::size_t kMaxNameUnits = 16383;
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

enum class ErrorKind : std::uint8_t {
    None = 0,
    Malformed = 1,   // the request could not be decoded or is not well-formed
    Refused = 2,     // the key lies outside what the service may write
    WriteFailed = 3, // the machine hive could not be written
};

struct Request {
    Operation operation = Operation::CreateLocalMachineKey;
    std::u16string keyPath;
    std::u16string valueName; // set-value operations only
    Variant value;            // set-value operations only

    bool operator==(const Request&) const = default;
};

struct Reply {
    Win32::HRESULT result = Win32::S_OK;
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
bool IsClassesRoot(Operation operation) noexcept;
const char* OperationName(Operation operation) noexcept;

// Whole frames, header included. A request whose names exceed the limits, whose
// variant type is not one of the five forms, or whose frame would exceed the
// body limit gives nothing. A reply's message is cut to the limit.
std::optional<std::vector<std::uint8_t>> EncodeRequest(const Request& request);
std::vector<std::uint8_t> EncodeReply(const Reply& reply);

// The body length a header announces, or nothing when it is out of bounds
// (shorter than version and kind, or over the body limit).
std::optional<std::uint32_t> BodyLength(std::span<const std::uint8_t, kHeaderSize> header) noexcept;

Decoded<Request> DecodeRequest(std::span<const std::uint8_t> body);
Decoded<Reply> DecodeReply(std::span<const std::uint8_t> body);

} // namespace WriterProtocol

} // namespace Halden::Qm::System::Host
