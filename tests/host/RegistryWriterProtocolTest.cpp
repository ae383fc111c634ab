/*
 * Checks the writer protocol's framing without a running service. A frame is a header of
 * kHeaderSize bytes, whose body length BodyLength reads, followed by a body that DecodeRequest or
 * DecodeReply parses. Valid requests and replies must come through encoding and decoding
 * unchanged. Input over a limit or of an unknown form is refused by the encoder, and bad headers
 * and bodies by the decoders with a specific error text. The Variant helpers build each value form
 * the protocol carries, and Body writes raw little-endian bytes for bodies no encoder would
 * produce.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/RegistryWriterProtocol.h"

namespace {

namespace Host = Halden::Qm::System::Host;
namespace Protocol = Host::WriterProtocol;
using Host::Variant;
using Protocol::Operation;
using Protocol::Reply;
using Protocol::Request;

Variant text(std::u16string value) {
    Variant variant;
    variant.vt = Host::VT_BSTR;
    variant.text = std::move(value);
    return variant;
}

Variant number(std::uint32_t value) {
    Variant variant;
    variant.vt = Host::VT_UI4;
    variant.number = value;
    return variant;
}

Variant texts(std::vector<std::u16string> value) {
    Variant variant;
    variant.vt = Host::VT_ARRAY | Host::VT_BSTR;
    variant.texts = std::move(value);
    return variant;
}

Variant bytes(std::vector<std::uint8_t> value) {
    Variant variant;
    variant.vt = Host::VT_ARRAY | Host::VT_UI1;
    variant.bytes = std::move(value);
    return variant;
}

Variant error(Halden::Qm::System::Win32::HRESULT scode) {
    Variant variant;
    variant.vt = Host::VT_ERROR;
    variant.scode = scode;
    return variant;
}

// Drops the header, since both decoders take the body alone.
std::span<const std::uint8_t> bodyOf(const std::vector<std::uint8_t>& frame) {
    return std::span(frame).subspan(Protocol::kHeaderSize);
}

// Builds bodies by hand, for the cases an encoder never writes.
struct Body {
    std::vector<std::uint8_t> bytes;

    Body& U8(std::uint8_t value) {
        bytes.push_back(value);
        return *this;
    }
    // Values go low byte first: U16(0x1234) appends 0x34 then 0x12, and U32 is two U16 calls built
    // the same way.
    Body& U16(std::uint16_t value) {
        return U8(static_cast<std::uint8_t>(value)).U8(static_cast<std::uint8_t>(value >> 8));
    }
    Body& U32(std::uint32_t value) {
        return U16(static_cast<std::uint16_t>(value)).U16(static_cast<std::uint16_t>(value >> 16));
    }
    // The count is in UTF-16 units, not bytes, so a count of 3 promises 6 more bytes, which the
    // "key count beyond the body" case withholds.
    Body& Text(std::u16string_view text) {
        U32(static_cast<std::uint32_t>(text.size()));
        for (const char16_t unit : text) {
            U16(unit);
        }
        return *this;
    }
};

// Every request body begins with the protocol version byte and then the operation byte.
Body requestHead(Operation operation) {
    return Body{}.U8(Protocol::kVersion).U8(static_cast<std::uint8_t>(operation));
}

TEST(RegistryWriterProtocol, RequestsRoundTrip) {
    const std::u16string unpairedSurrogate{u'a', char16_t(0xD800), u'b'};
    // The cases reach each edge the encoder allows. These are an empty key, a key of exactly
    // kMaxKeyPathUnits, and a name of exactly kMaxNameUnits with kMaxValueDataBytes of data. They
    // also cover a character outside the basic plane, an unpaired surrogate that must pass through
    // unchanged, and the largest 32-bit number. Empty text, list and byte values and an error
    // variant complete the set.
    const Request requests[] = {
        {Operation::CreateLocalMachineKey, u"Software\\Halden Corporation\\Lumen", {}, {}},
        {Operation::CreateClassesRootKey, u"", {}, {}},
        {Operation::CreateLocalMachineKey, std::u16string(Protocol::kMaxKeyPathUnits, u'k'), {}, {}},
        {Operation::SetLocalMachineValue, u"K", std::u16string(Protocol::kMaxNameUnits, u'v'),
         bytes(std::vector<std::uint8_t>(Protocol::kMaxValueDataBytes, 0x5A))},
        {Operation::SetLocalMachineValue, u"Software\\Halden Corporation", u"Name",
         text(u"Wert \u00e4\U0001F600")},
        {Operation::SetLocalMachineValue, u"Software\\Halden Corporation", u"", text(u"")},
        {Operation::SetLocalMachineValue, u"K", unpairedSurrogate, text(unpairedSurrogate)},
        {Operation::SetLocalMachineValue, u"K", u"Count", number(0xFFFFFFFFU)},
        {Operation::SetClassesRootValue, u"CLSID\\{X}", u"List", texts({u"one", u"", u"three"})},
        {Operation::SetClassesRootValue, u"CLSID\\{X}", u"Empty list", texts({})},
        {Operation::SetLocalMachineValue, u"K", u"Bytes", bytes({0, 1, 0xFF, 0x80})},
        {Operation::SetLocalMachineValue, u"K", u"No bytes", bytes({})},
        {Operation::SetLocalMachineValue, u"K", u"Failed", error(Halden::Qm::System::Win32::E_OUTOFMEMORY)},
    };
    for (const auto& request : requests) {
        const auto frame = Protocol::EncodeRequest(request);
        ASSERT_TRUE(frame.has_value()) << Protocol::OperationName(request.operation);
        // The header's length must equal what follows it, so a reader that trusts BodyLength takes
        // exactly one frame.
        ASSERT_EQ(Protocol::BodyLength(std::span(*frame).first<Protocol::kHeaderSize>()),
                  frame->size() - Protocol::kHeaderSize);
        const auto decoded = Protocol::DecodeRequest(bodyOf(*frame));
        ASSERT_TRUE(decoded.message.has_value()) << decoded.error;
        EXPECT_EQ(*decoded.message, request);
    }
}

TEST(RegistryWriterProtocol, RepliesRoundTrip) {
    const Reply replies[] = {
        {Halden::Qm::System::Win32::S_OK, Protocol::ErrorKind::None, u""},
        {Host::E_ACCESSDENIED, Protocol::ErrorKind::Refused,
         u"the key is outside the keys this service writes"},
        {Host::E_INVALIDARG, Protocol::ErrorKind::Malformed, u"x"},
        {Halden::Qm::System::Win32::E_FAIL, Protocol::ErrorKind::WriteFailed, u"damaged"},
        {Host::E_DISK_FULL, Protocol::ErrorKind::NoSpace, u"the disk of the machine hive is full"},
        {Host::E_WRITE_FAULT, Protocol::ErrorKind::IoFailure, u"I/O error"},
        {Host::E_INVALIDARG, Protocol::ErrorKind::TooLarge, u"a key name is longer than 255 units"},
        {Host::E_BUSY, Protocol::ErrorKind::Busy, u"too many connections"},
    };
    for (const auto& reply : replies) {
        const auto frame = Protocol::EncodeReply(reply);
        const auto decoded = Protocol::DecodeReply(bodyOf(frame));
        ASSERT_TRUE(decoded.message.has_value()) << decoded.error;
        EXPECT_EQ(*decoded.message, reply);
    }
}

TEST(RegistryWriterProtocol, LongReplyMessagesAreCut) {
    // kMaxMessageUnits - 1 letters plus a two-unit pair is one unit over the limit. Cutting at the
    // limit would keep only the pair's first half, so the whole pair goes and kMaxMessageUnits - 1
    // units remain. DecodeReply refuses over-long messages, so the cut has to come from
    // EncodeReply.
    std::u16string message(Protocol::kMaxMessageUnits - 1, u'm');
    message += u"\U0001F600"; // the pair would straddle the limit
    const auto decoded = Protocol::DecodeReply(
        bodyOf(Protocol::EncodeReply({Host::E_INVALIDARG, Protocol::ErrorKind::Malformed, message})));
    ASSERT_TRUE(decoded.message.has_value()) << decoded.error;
    EXPECT_EQ(decoded.message->message, std::u16string(Protocol::kMaxMessageUnits - 1, u'm'));
}

TEST(RegistryWriterProtocol, EncoderRefusesWhatCannotBeSent) {
    Variant unknown;
    unknown.vt = 3; // VT_I4: not a form the writer takes
    // Each request breaks one rule: a key or a value name one unit over its limit, a variant type
    // the writer does not take, byte data that with the other fields cannot fit in kMaxBodySize,
    // and an operation number the protocol does not know.
    const Request requests[] = {
        {Operation::CreateLocalMachineKey, std::u16string(Protocol::kMaxKeyPathUnits + 1, u'k'), {}, {}},
        {Operation::SetLocalMachineValue, u"K", std::u16string(Protocol::kMaxNameUnits + 1, u'v'), number(1)},
        {Operation::SetLocalMachineValue, u"K", u"V", unknown},
        {Operation::SetLocalMachineValue, u"K", u"V",
         bytes(std::vector<std::uint8_t>(Protocol::kMaxBodySize, 0))},
        {static_cast<Operation>(9), u"K", {}, {}},
    };
    for (const auto& request : requests) {
        EXPECT_FALSE(Protocol::EncodeRequest(request).has_value()) << request.valueName.size();
    }
}

TEST(RegistryWriterProtocol, HeadersOutOfBoundsAreRefused) {
    struct Case {
        std::array<std::uint8_t, 4> header;
        std::optional<std::uint32_t> length;
    };
    // The header holds a little-endian 32-bit body length. {0,0,0x10,0} reads as 0x00100000,
    // 1048576, and {0,0,0x08,0x01} as 0x01080000, which must equal kMaxBodySize, so one byte more
    // is refused. Lengths 0 and 1 are refused while 2, room for just the two leading bytes, is
    // accepted.
    const Case cases[] = {
        {{0, 0, 0, 0}, std::nullopt},
        {{1, 0, 0, 0}, std::nullopt},
        {{2, 0, 0, 0}, 2},
        {{0, 0, 0x10, 0}, 1024 * 1024},
        {{0, 0, 0x08, 0x01}, Protocol::kMaxBodySize},
        {{1, 0, 0x08, 0x01}, std::nullopt},
        {{0xFF, 0xFF, 0xFF, 0xFF}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Protocol::BodyLength(c.header), c.length) << int(c.header[0]) << "," << int(c.header[2]);
    }
}

TEST(RegistryWriterProtocol, MalformedRequestsAreRefused) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> body;
        const char* error;
    };
    // A shared prefix with a complete key and value name, so each value case below breaks only the
    // variant after it.
    const auto set = requestHead(Operation::SetLocalMachineValue).Text(u"K").Text(u"V");
    // The body is read field by field, and the first broken field names the error. A count is
    // checked against its limit before the bytes it promises, so a count of 0xFFFFFFFF reports the
    // length limit rather than a cut. A key count of 1 with a single byte runs past the end, as a
    // unit needs two. A create request carrying a value name is refused as trailing bytes.
    // kReplyKind in the operation byte is an unknown operation, so a reply cannot pass as a
    // request.
    const Case cases[] = {
        {"empty", {}, "version runs past the end"},
        {"version only", Body{}.U8(1).bytes, "operation runs past the end"},
        {"other version", Body{}.U8(2).U8(1).Text(u"K").bytes, "unsupported protocol version 2"},
        {"operation 0", Body{}.U8(1).U8(0).Text(u"K").bytes, "unknown operation 0"},
        {"operation 5", Body{}.U8(1).U8(5).Text(u"K").bytes, "unknown operation 5"},
        {"reply kind", Body{}.U8(1).U8(Protocol::kReplyKind).bytes, "unknown operation 128"},
        {"no key", requestHead(Operation::CreateLocalMachineKey).bytes, "key path runs past the end"},
        {"key count beyond the body", requestHead(Operation::CreateLocalMachineKey).U32(3).U16(u'a').bytes,
         "key path runs past the end"},
        {"key count huge", requestHead(Operation::CreateLocalMachineKey).U32(0xFFFFFFFFU).bytes,
         "key path is longer than 131072 units"},
        {"key too long",
         requestHead(Operation::CreateLocalMachineKey)
             .Text(std::u16string(Protocol::kMaxKeyPathUnits + 1, u'k'))
             .bytes,
         "key path is longer than 131072 units"},
        {"value name too long",
         requestHead(Operation::SetLocalMachineValue)
             .Text(u"K")
             .Text(std::u16string(Protocol::kMaxNameUnits + 1, u'v'))
             .U16(Host::VT_UI4)
             .U32(1)
             .bytes,
         "value name is longer than 16383 units"},
        {"odd byte in key", requestHead(Operation::CreateLocalMachineKey).U32(1).U8(0x41).bytes,
         "key path runs past the end"},
        {"trailing bytes", requestHead(Operation::CreateLocalMachineKey).Text(u"K").U8(0).bytes,
         "1 bytes follow the message"},
        {"value name missing", requestHead(Operation::SetLocalMachineValue).Text(u"K").bytes,
         "value name runs past the end"},
        {"variant missing", set.bytes, "variant type runs past the end"},
        {"variant type unknown", Body(set).U16(3).U32(1).bytes, "unsupported variant type 3"},
        {"bare array type", Body(set).U16(Host::VT_ARRAY).U32(0).bytes, "unsupported variant type 8192"},
        {"number cut", Body(set).U16(Host::VT_UI4).U16(1).bytes, "number value runs past the end"},
        {"text cut", Body(set).U16(Host::VT_BSTR).U32(2).U16(u'a').bytes, "text value runs past the end"},
        {"list count huge", Body(set).U16(Host::VT_ARRAY | Host::VT_BSTR).U32(0x40000000U).bytes,
         "text list value has more elements than the frame can hold"},
        {"list element cut", Body(set).U16(Host::VT_ARRAY | Host::VT_BSTR).U32(2).Text(u"a").U32(5).bytes,
         "text list value runs past the end"},
        {"byte count beyond the body", Body(set).U16(Host::VT_ARRAY | Host::VT_UI1).U32(5).U32(0).bytes,
         "byte value runs past the end"},
        {"error cut", Body(set).U16(Host::VT_ERROR).U8(1).bytes, "error value runs past the end"},
        {"create with value fields", requestHead(Operation::CreateClassesRootKey).Text(u"K").Text(u"V").bytes,
         "bytes follow the message"},
    };
    for (const auto& c : cases) {
        const auto decoded = Protocol::DecodeRequest(c.body);
        EXPECT_FALSE(decoded.message.has_value()) << c.name;
        // A substring match: the expected wording must appear, and the text around it is not
        // checked.
        EXPECT_NE(decoded.error.find(c.error), std::string::npos) << c.name << ": " << decoded.error;
    }
}

TEST(RegistryWriterProtocol, MalformedRepliesAreRefused) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> body;
        const char* error;
    };
    // A reply body is version, kind, a 32-bit HRESULT, an error-kind byte and the message text.
    // Each case spoils one of these: kind 1 of a request, error kind 8, a message one unit over
    // kMaxMessageUnits, and a body that ends right after the HRESULT.
    const Case cases[] = {
        {"request kind", Body{}.U8(1).U8(1).U32(0).U8(0).Text(u"").bytes, "not a reply (kind 1)"},
        {"error kind unknown", Body{}.U8(1).U8(Protocol::kReplyKind).U32(0).U8(8).Text(u"").bytes,
         "unknown error kind 8"},
        {"message too long",
         Body{}
             .U8(1)
             .U8(Protocol::kReplyKind)
             .U32(0)
             .U8(0)
             .Text(std::u16string(Protocol::kMaxMessageUnits + 1, u'm'))
             .bytes,
         "message is longer than 1024 units"},
        {"cut", Body{}.U8(1).U8(Protocol::kReplyKind).U32(0).bytes, "error kind runs past the end"},
    };
    for (const auto& c : cases) {
        const auto decoded = Protocol::DecodeReply(c.body);
        EXPECT_FALSE(decoded.message.has_value()) << c.name;
        EXPECT_NE(decoded.error.find(c.error), std::string::npos) << c.name << ": " << decoded.error;
    }
}

// Each kind stands for one result, whatever HRESULT the reply carries; only a
// WriteFailed reply keeps its own failure.
TEST(RegistryWriterProtocol, TheKindDecidesTheClientsResult) {
    using Halden::Qm::System::Win32::E_FAIL;
    using Halden::Qm::System::Win32::S_OK;
    using Protocol::ErrorKind;
    struct Case {
        ErrorKind error;
        Halden::Qm::System::Win32::HRESULT sent;
        Halden::Qm::System::Win32::HRESULT expected;
    };
    // Both directions are checked: None with a failing HRESULT still yields E_FAIL, and
    // WriteFailed with S_OK yields E_FAIL too, so success never comes with a failure kind.
    // Malformed and TooLarge map to the same result.
    const Case cases[] = {
        {ErrorKind::None, S_OK, S_OK},
        {ErrorKind::None, Host::E_ACCESSDENIED, E_FAIL},
        {ErrorKind::Malformed, S_OK, static_cast<Halden::Qm::System::Win32::HRESULT>(0x80070057U)},
        {ErrorKind::Refused, S_OK, static_cast<Halden::Qm::System::Win32::HRESULT>(0x80070005U)},
        {ErrorKind::WriteFailed, Host::E_ACCESSDENIED, Host::E_ACCESSDENIED},
        {ErrorKind::WriteFailed, S_OK, E_FAIL},
        {ErrorKind::NoSpace, S_OK, static_cast<Halden::Qm::System::Win32::HRESULT>(0x80070070U)},
        {ErrorKind::IoFailure, E_FAIL, static_cast<Halden::Qm::System::Win32::HRESULT>(0x8007001DU)},
        {ErrorKind::TooLarge, S_OK, static_cast<Halden::Qm::System::Win32::HRESULT>(0x80070057U)},
        {ErrorKind::Busy, S_OK, static_cast<Halden::Qm::System::Win32::HRESULT>(0x800700AAU)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Protocol::ResultOf({c.sent, c.error, u""}), c.expected) << static_cast<int>(c.error);
    }
}

TEST(RegistryWriterProtocol, ValueDataIsSizedAsTheHiveStoresIt) {
    // Text is sized at two bytes a unit, with no terminator counted for a single text: u"abc" is
    // 6. Each list element counts one unit more: {u"", u"ab"} is (0+1)*2 + (2+1)*2 = 8, while an
    // empty list stays 0. An error variant stores no data.
    const struct {
        Variant value;
        std::size_t size;
    } cases[] = {
        {text(u""), 0},
        {text(u"abc"), 6},
        {number(7), 4},
        {texts({}), 0},
        {texts({u"", u"ab"}), 2 + 6},
        {bytes({1, 2, 3}), 3},
        {error(Halden::Qm::System::Win32::E_FAIL), 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Protocol::ValueDataSize(c.value), c.size) << c.value.vt;
    }
}

} // namespace
