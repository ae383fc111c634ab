/*
 * Builds and parses the frames that pass between the registry writer client and its service.
 * Encoder appends little-endian fields after a header it reserves, and Finish writes the body
 * length into that header. Decoder reads fields in order and keeps its first failure, so
 * DecodeRequest and DecodeReply read every field and check once, in finish, which also rejects
 * trailing bytes. BodyLength vets a header before its body is read. ResultOf turns a decoded reply
 * into the HRESULT a caller sees.
 */
#include "host/RegistryWriterProtocol.h"

#include "System/String.h"

namespace Halden::Qm::System::Host::WriterProtocol {

namespace {

// The variant types of the two list forms: VT_ARRAY combined with the element type. They serve as
// case labels in the switches below.
constexpr std::uint16_t kTextArray = VT_ARRAY | VT_BSTR;
constexpr std::uint16_t kByteArray = VT_ARRAY | VT_UI1;
// The smallest encoding of one array element of text: its count.
constexpr std::size_t kMinTextSize = 4;

class Encoder {
public:
    // The header bytes start as zeros so that fields can be appended right away; Finish overwrites
    // them once the body size is known.
    Encoder() { m_bytes.resize(kHeaderSize); }

    void U8(std::uint8_t value) { m_bytes.push_back(value); }
    // Low byte first: U16(0x1234) appends 0x34, then 0x12.
    void U16(std::uint16_t value) {
        for (int shift = 0; shift < 16; shift += 8) {
            m_bytes.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    }
    void U32(std::uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8) {
            m_bytes.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    }
    // The count is in code units, not bytes: u"ab" becomes 02 00 00 00 61 00 62 00. Callers keep
    // every text within kMaxBodySize units first, so the u32 count is exact.
    void Text(std::u16string_view text) {
        U32(static_cast<std::uint32_t>(text.size()));
        for (const char16_t unit : text) {
            U16(static_cast<std::uint16_t>(unit));
        }
    }
    void Bytes(const std::vector<std::uint8_t>& bytes) {
        U32(static_cast<std::uint32_t>(bytes.size()));
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    }

    // The frame, with the body length filled into the header; nothing when the
    // body grew beyond the limit.
    std::optional<std::vector<std::uint8_t>> Finish() && {
        // The body is everything after the four header bytes. Fields that each fit can still add
        // up past the limit, and that case is caught here.
        const std::size_t body = m_bytes.size() - kHeaderSize;
        if (body > kMaxBodySize) {
            return std::nullopt;
        }
        // Stores the length little-endian: a 10-byte body gives the header 0A 00 00 00.
        for (std::size_t i = 0; i < kHeaderSize; ++i) {
            m_bytes[i] = static_cast<std::uint8_t>(body >> (8 * i));
        }
        return std::move(m_bytes);
    }

private:
    std::vector<std::uint8_t> m_bytes;
};

// Reads fields from a body; the first failure sticks and every later read
// yields zero values, so a decoder checks once per message.
class Decoder {
public:
    // Holds only a view, so the body's bytes must outlive the decoder.
    explicit Decoder(std::span<const std::uint8_t> body) : m_body(body) {}

    bool Failed() const noexcept { return !m_error.empty(); }
    const std::string& Error() const noexcept { return m_error; }
    std::size_t Remaining() const noexcept { return m_body.size() - m_position; }
    void Fail(std::string reason) {
        if (m_error.empty()) {
            m_error = std::move(reason);
        }
    }

    // unsignedOf reads exactly the requested number of bytes, so these narrowing casts lose
    // nothing.
    std::uint8_t U8(const char* field) { return static_cast<std::uint8_t>(unsignedOf(1, field)); }
    std::uint16_t U16(const char* field) { return static_cast<std::uint16_t>(unsignedOf(2, field)); }
    std::uint32_t U32(const char* field) { return static_cast<std::uint32_t>(unsignedOf(4, field)); }

    // The count is checked against the field's limit and against the bytes left before any units
    // are allocated. A count of 1000 with 10 bytes remaining fails without allocating.
    std::u16string Text(const char* field, std::size_t maxUnits) {
        const std::uint32_t count = U32(field);
        if (Failed()) {
            return {};
        }
        if (count > maxUnits) {
            Fail(std::string(field) + " is longer than " + std::to_string(maxUnits) + " units");
            return {};
        }
        // Each unit takes two bytes, and the division rounds down: with 5 bytes left, at most 2
        // units fit.
        if (count > Remaining() / 2) {
            Fail(std::string(field) + " runs past the end of the frame");
            return {};
        }
        std::u16string text(count, u'\0');
        for (char16_t& unit : text) {
            unit = static_cast<char16_t>(U16(field));
        }
        return text;
    }

    // There is no separate limit here; the remaining bytes bound the count, and the body itself is
    // at most kMaxBodySize.
    std::vector<std::uint8_t> Bytes(const char* field) {
        const std::uint32_t count = U32(field);
        if (Failed()) {
            return {};
        }
        if (count > Remaining()) {
            Fail(std::string(field) + " runs past the end of the frame");
            return {};
        }
        const auto begin = m_body.begin() + static_cast<std::ptrdiff_t>(m_position);
        m_position += count;
        return {begin, begin + static_cast<std::ptrdiff_t>(count)};
    }

    // Every element costs at least its 4-byte count, so a count above Remaining()/4 cannot fit.
    // This keeps reserve from allocating more than the frame could fill.
    std::vector<std::u16string> Texts(const char* field) {
        const std::uint32_t count = U32(field);
        if (Failed()) {
            return {};
        }
        if (count > Remaining() / kMinTextSize) {
            Fail(std::string(field) + " has more elements than the frame can hold");
            return {};
        }
        std::vector<std::u16string> texts;
        texts.reserve(count);
        // Stops at the first failed element; the partial list is dropped later by finish.
        for (std::uint32_t i = 0; i < count && !Failed(); ++i) {
            texts.push_back(Text(field, kMaxBodySize));
        }
        return texts;
    }

    void ExpectEnd() {
        if (!Failed() && Remaining() != 0) {
            Fail(std::to_string(Remaining()) + " bytes follow the message");
        }
    }

private:
    // Assembles the value little-endian. After a failure it returns 0 and leaves the position
    // unchanged, so later reads also fail or yield zeros.
    std::uint32_t unsignedOf(std::size_t size, const char* field) {
        if (Failed()) {
            return 0;
        }
        if (Remaining() < size) {
            Fail(std::string(field) + " runs past the end of the frame");
            return 0;
        }
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < size; ++i) {
            value |= static_cast<std::uint32_t>(m_body[m_position + i]) << (8 * i);
        }
        m_position += size;
        return value;
    }

    std::span<const std::uint8_t> m_body;
    std::size_t m_position = 0;
    std::string m_error;
};

// vt is written before the checks. A false return means the caller drops the whole Encoder, so
// partial bytes never reach a frame.
bool encodeVariant(Encoder& out, const Variant& value) {
    out.U16(value.vt);
    switch (value.vt) {
    case VT_BSTR:
        if (value.text.size() > kMaxBodySize) {
            return false;
        }
        out.Text(value.text);
        return true;
    case VT_UI4:
        out.U32(value.number);
        return true;
    case VT_ERROR:
        out.U32(static_cast<std::uint32_t>(value.scode));
        return true;
    // An oversized element aborts the list midway, with the same result as an oversized list.
    case kTextArray:
        if (value.texts.size() > kMaxBodySize) {
            return false;
        }
        out.U32(static_cast<std::uint32_t>(value.texts.size()));
        for (const auto& text : value.texts) {
            if (text.size() > kMaxBodySize) {
                return false;
            }
            out.Text(text);
        }
        return true;
    case kByteArray:
        if (value.bytes.size() > kMaxBodySize) {
            return false;
        }
        out.Bytes(value.bytes);
        return true;
    default:
        return false;
    }
}

// An unknown type fails the decoder but still returns a Variant carrying that vt and default
// fields; finish discards it.
Variant decodeVariant(Decoder& in) {
    Variant value;
    value.vt = in.U16("variant type");
    if (in.Failed()) {
        return value;
    }
    switch (value.vt) {
    case VT_BSTR:
        value.text = in.Text("text value", kMaxBodySize);
        break;
    case VT_UI4:
        value.number = in.U32("number value");
        break;
    case VT_ERROR:
        value.scode = static_cast<Win32::HRESULT>(in.U32("error value"));
        break;
    case kTextArray:
        value.texts = in.Texts("text list value");
        break;
    case kByteArray:
        value.bytes = in.Bytes("byte value");
        break;
    default:
        in.Fail("unsupported variant type " + std::to_string(value.vt));
        break;
    }
    return value;
}

// Only version 1 (kVersion) is accepted. A missing version byte is already a failure, so it is not
// reported twice.
void readVersion(Decoder& in) {
    const std::uint8_t version = in.U8("version");
    if (!in.Failed() && version != kVersion) {
        in.Fail("unsupported protocol version " + std::to_string(version));
    }
}

// The message is returned only when the decoder consumed the body exactly and never failed;
// otherwise the first error recorded is returned.
template <typename Message> Decoded<Message> finish(Decoder& in, Message message) {
    in.ExpectEnd();
    if (in.Failed()) {
        return {std::nullopt, in.Error()};
    }
    return {std::move(message), {}};
}

} // namespace

bool SetsValue(Operation operation) noexcept {
    return operation == Operation::SetLocalMachineValue || operation == Operation::SetClassesRootValue;
}

bool IsClassesRoot(Operation operation) noexcept {
    return operation == Operation::CreateClassesRootKey || operation == Operation::SetClassesRootValue;
}

// Lists count a NUL after every string, but a single text does not: {u"ab", u""} gives (2+1)*2 +
// (0+1)*2 = 8 bytes, while u"ab" alone gives 4.
std::size_t ValueDataSize(const Variant& value) noexcept {
    switch (value.vt) {
    case VT_BSTR:
        return value.text.size() * 2;
    case VT_UI4:
        return 4;
    case kTextArray: {
        std::size_t size = 0;
        for (const auto& text : value.texts) {
            size += (text.size() + 1) * 2;
        }
        return size;
    }
    case kByteArray:
        return value.bytes.size();
    default:
        return 0;
    }
}

// WriteFailed, and any value outside the enum, falls past the switch to E_FAIL.
Win32::HRESULT ResultFor(ErrorKind error) noexcept {
    switch (error) {
    case ErrorKind::None:
        return Win32::S_OK;
    case ErrorKind::Malformed:
    case ErrorKind::TooLarge:
        return E_INVALIDARG;
    case ErrorKind::Refused:
        return E_ACCESSDENIED;
    case ErrorKind::NoSpace:
        return E_DISK_FULL;
    case ErrorKind::IoFailure:
        return E_WRITE_FAULT;
    case ErrorKind::Busy:
        return E_BUSY;
    case ErrorKind::WriteFailed:
        break;
    }
    return Win32::E_FAIL;
}

// A WriteFailed reply keeps its HRESULT only when it is a failure: 0x80070005 passes through, but
// 0 becomes E_FAIL. For every other kind the result field is ignored, and only the kind decides.
Win32::HRESULT ResultOf(const Reply& reply) noexcept {
    if (reply.error == ErrorKind::WriteFailed) {
        return reply.result < 0 ? reply.result : Win32::E_FAIL;
    }
    if (reply.error == ErrorKind::None && reply.result != Win32::S_OK) {
        return Win32::E_FAIL; // a success that names a failure: trust neither
    }
    return ResultFor(reply.error);
}

const char* OperationName(Operation operation) noexcept {
    switch (operation) {
    case Operation::CreateLocalMachineKey:
        return "CreateLocalMachineKey";
    case Operation::SetLocalMachineValue:
        return "SetLocalMachineValue";
    case Operation::CreateClassesRootKey:
        return "CreateClassesRootKey";
    case Operation::SetClassesRootValue:
        return "SetClassesRootValue";
    }
    return "unknown";
}

// The operation is range-checked before anything is encoded. Key-creating operations send only the
// key path; their valueName and value are not sent even when set.
std::optional<std::vector<std::uint8_t>> EncodeRequest(const Request& request) {
    const auto kind = static_cast<std::uint8_t>(request.operation);
    if (kind < static_cast<std::uint8_t>(Operation::CreateLocalMachineKey) ||
        kind > static_cast<std::uint8_t>(Operation::SetClassesRootValue) ||
        request.keyPath.size() > kMaxKeyPathUnits || request.valueName.size() > kMaxNameUnits) {
        return std::nullopt;
    }
    Encoder out;
    out.U8(kVersion);
    out.U8(kind);
    out.Text(request.keyPath);
    if (SetsValue(request.operation)) {
        out.Text(request.valueName);
        if (!encodeVariant(out, request.value)) {
            return std::nullopt;
        }
    }
    return std::move(out).Finish();
}

// The fixed fields take 7 bytes and the message at most 4 + 2*1024, far below kMaxBodySize, so
// Finish cannot refuse here.
std::vector<std::uint8_t> EncodeReply(const Reply& reply) {
    const std::u16string_view message = String::CutAtCodePoint(reply.message, kMaxMessageUnits);
    Encoder out;
    out.U8(kVersion);
    out.U8(kReplyKind);
    out.U32(static_cast<std::uint32_t>(reply.result));
    out.U8(static_cast<std::uint8_t>(reply.error));
    out.Text(message);
    return *std::move(out).Finish(); // bounded by the message limit
}

// The minimum of 2 covers the version and kind bytes: a header of 02 00 00 00 is accepted, and 00
// 00 00 00 gives nothing.
std::optional<std::uint32_t> BodyLength(std::span<const std::uint8_t, kHeaderSize> header) noexcept {
    std::uint32_t length = 0;
    for (std::size_t i = 0; i < kHeaderSize; ++i) {
        length |= static_cast<std::uint32_t>(header[i]) << (8 * i);
    }
    if (length < 2 || length > kMaxBodySize) {
        return std::nullopt;
    }
    return length;
}

// The key path is read for every operation. Once the operation is rejected, the later reads return
// empty values and the request is discarded by finish.
Decoded<Request> DecodeRequest(std::span<const std::uint8_t> body) {
    if (body.size() > kMaxBodySize) {
        return {std::nullopt, "the frame exceeds " + std::to_string(kMaxBodySize) + " bytes"};
    }
    Decoder in(body);
    readVersion(in);
    const std::uint8_t kind = in.U8("operation");
    Request request;
    if (!in.Failed()) {
        if (kind < static_cast<std::uint8_t>(Operation::CreateLocalMachineKey) ||
            kind > static_cast<std::uint8_t>(Operation::SetClassesRootValue)) {
            in.Fail("unknown operation " + std::to_string(kind));
        }
        request.operation = static_cast<Operation>(kind);
    }
    request.keyPath = in.Text("key path", kMaxKeyPathUnits);
    // The name and value are read only for set-value operations, so a key-creating request that
    // carries them fails on trailing bytes.
    if (!in.Failed() && SetsValue(request.operation)) {
        request.valueName = in.Text("value name", kMaxNameUnits);
        request.value = decodeVariant(in);
    }
    return finish(in, std::move(request));
}

// result and error kind are read even after a failed kind check; they come back as zeros and are
// dropped with the reply.
Decoded<Reply> DecodeReply(std::span<const std::uint8_t> body) {
    if (body.size() > kMaxBodySize) {
        return {std::nullopt, "the frame exceeds " + std::to_string(kMaxBodySize) + " bytes"};
    }
    Decoder in(body);
    readVersion(in);
    const std::uint8_t kind = in.U8("message kind");
    if (!in.Failed() && kind != kReplyKind) {
        in.Fail("not a reply (kind " + std::to_string(kind) + ")");
    }
    Reply reply;
    reply.result = static_cast<Win32::HRESULT>(in.U32("result"));
    const std::uint8_t error = in.U8("error kind");
    // Kinds above Busy are rejected, so an accepted reply always holds a named ErrorKind after the
    // cast below.
    if (!in.Failed() && error > static_cast<std::uint8_t>(kLastErrorKind)) {
        in.Fail("unknown error kind " + std::to_string(error));
    }
    reply.error = static_cast<ErrorKind>(error);
    reply.message = in.Text("message", kMaxMessageUnits);
    return finish(in, std::move(reply));
}

} // namespace Halden::Qm::System::Host::WriterProtocol
