/*
 * Tests the conversion between the library's Variant and COM VARIANTs, and the COM registry writer
 * client, against a fake server built by hand. Round trips check each supported form first in
 * COM's own layout, then converted back. Refusal tests feed forms outside the contract and require
 * E_INVALIDARG with the output left as it was. The fake server is a raw function table in slot
 * order that records each call as an Arrival, so the writer's calls are checked by slot index
 * rather than through the C++ interface declaration. The last tests require activation and
 * connection to fail when COM is not initialised or no server class is registered.
 */
#include <windows.h>

#include <objbase.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "host/ComTypes.h"
#include "host/RegistryWriterClient.h"
#include "host/windows/ComPointers.h"
#include "host/windows/ComRegistryWriter.h"
#include "host/windows/ComVariant.h"
#include "host/windows/RegistryWriterInterface.h"

namespace Halden::Qm::System::Host {

// Readable failures: the variant's type and its value (this file's own).
static void PrintTo(const Variant& value, std::ostream* out) {
    *out << "vt " << value.vt << " {";
    // Prints each UTF-16 unit on its own: printable ASCII as a character, anything else as a hex
    // escape, so embedded NULs and surrogate halves stay visible. The stream is put back to
    // decimal after every escape so the number printed next is not shown in hex.
    const auto units = [out](const std::u16string& text) {
        *out << '"';
        for (const char16_t unit : text) {
            // 0x20 through 0x7E is printable ASCII; NUL and all units above 0x7E take the escape.
            if (unit >= 0x20 && unit < 0x7F) {
                *out << static_cast<char>(unit);
            } else {
                *out << "\\u" << std::hex << static_cast<unsigned>(unit) << std::dec;
            }
        }
        *out << "\" ";
    };
    units(value.text);
    *out << value.number << " [";
    for (const auto& text : value.texts) {
        units(text);
    }
    *out << "] [";
    for (const auto byte : value.bytes) {
        *out << static_cast<unsigned>(byte) << ' ';
    }
    *out << "] scode " << std::hex << static_cast<unsigned long>(value.scode) << std::dec << '}';
}

} // namespace Halden::Qm::System::Host

namespace {

namespace Host = Halden::Qm::System::Host;
namespace Win = Halden::Qm::System::Host::Windows;
using Host::Variant;
using Win::FromComVariant;
using Win::ToComVariant;
using Win::UniqueVariant;
using namespace std::string_literals;

// The two array forms as the Variant stores them: the array flag combined with the element type,
// narrowed to the 16-bit width of vt.
constexpr auto kTextArray = static_cast<std::uint16_t>(Host::VT_ARRAY | Host::VT_BSTR);
constexpr auto kByteArray = static_cast<std::uint16_t>(Host::VT_ARRAY | Host::VT_UI1);

// Each builder sets vt and only the field that vt uses, leaving the other fields at their
// defaults, so a test case can be compared whole against a converted result.
Variant textVariant(std::u16string text) {
    Variant value;
    value.vt = Host::VT_BSTR;
    value.text = std::move(text);
    return value;
}
Variant numberVariant(std::uint32_t number) {
    Variant value;
    value.vt = Host::VT_UI4;
    value.number = number;
    return value;
}
Variant textsVariant(std::vector<std::u16string> texts) {
    Variant value;
    value.vt = kTextArray;
    value.texts = std::move(texts);
    return value;
}
Variant bytesVariant(std::vector<std::uint8_t> bytes) {
    Variant value;
    value.vt = kByteArray;
    value.bytes = std::move(bytes);
    return value;
}
Variant errorVariant(HRESULT scode) {
    Variant value;
    value.vt = Host::VT_ERROR;
    value.scode = scode;
    return value;
}

// A BSTR's own length and units, read without trusting a terminator.
std::u16string bstrUnits(BSTR text) {
    // A null BSTR reads as the empty text.
    if (text == nullptr) {
        return {};
    }
    // SysStringLen takes the length from the BSTR's own length prefix, so units after an embedded
    // NUL are kept.
    return {reinterpret_cast<const char16_t*>(text), ::SysStringLen(text)};
}

// What a VARIANT built for value must look like in COM's own terms, checked
// apart from the reverse conversion so that a fault shared by both ways shows.
void expectComForm(const Variant& value, const VARIANT& com) {
    // On a type mismatch ASSERT_EQ returns from this function, so no union member is read under
    // the wrong type.
    ASSERT_EQ(com.vt, value.vt);
    switch (value.vt) {
    case Host::VT_BSTR:
        // ASSERT_NE stops before bstrUnits, which would otherwise read a null pointer as the empty
        // text and let a missing BSTR pass.
        ASSERT_NE(com.bstrVal, nullptr); // a new BSTR even for the empty text
        EXPECT_EQ(bstrUnits(com.bstrVal), value.text);
        break;
    case Host::VT_UI4:
        EXPECT_EQ(com.ulVal, value.number);
        break;
    case Host::VT_ERROR:
        EXPECT_EQ(com.scode, value.scode);
        break;
    // Both array forms land here: the array must be one-dimensional, start at 0, hold the claimed
    // element type and have exactly as many elements as the Variant.
    default: {
        SAFEARRAY* array = com.parray;
        ASSERT_NE(array, nullptr);
        ASSERT_EQ(::SafeArrayGetDim(array), 1U);
        LONG lower = -1;
        ASSERT_EQ(::SafeArrayGetLBound(array, 1, &lower), S_OK);
        EXPECT_EQ(lower, 0);
        VARTYPE type = VT_EMPTY;
        ASSERT_EQ(::SafeArrayGetVartype(array, &type), S_OK);
        const bool texts = value.vt == kTextArray;
        EXPECT_EQ(type, texts ? VT_BSTR : VT_UI1);
        const std::size_t count = texts ? value.texts.size() : value.bytes.size();
        // Reads the element count straight from the descriptor, because SafeArrayGetUBound alone
        // would not tell an empty array apart from a fault.
        ASSERT_EQ(array->rgsabound[0].cElements, count);
        for (LONG index = 0; index < static_cast<LONG>(count); ++index) {
            if (texts) {
                BSTR element = nullptr;
                // SafeArrayGetElement hands back a copy of a BSTR element, which is why the copy
                // is freed just below.
                ASSERT_EQ(::SafeArrayGetElement(array, &index, &element), S_OK);
                EXPECT_EQ(bstrUnits(element), value.texts[index]) << "element " << index;
                ::SysFreeString(element);
            } else {
                std::uint8_t element = 0;
                ASSERT_EQ(::SafeArrayGetElement(array, &index, &element), S_OK);
                EXPECT_EQ(element, value.bytes[index]) << "element " << index;
            }
        }
    }
    }
}

struct RoundTripCase {
    const char* name;
    Variant value;
};

// The cases cover the edges of every form: text beyond the Basic Multilingual Plane, an embedded
// NUL, an empty text, both ends of the 32-bit range, an empty list and empty bytes, and an error
// code.
TEST(ComVariantTest, EveryFormRoundTripsThroughItsComForm) {
    const RoundTripCase cases[] = {
        {"text", textVariant(u"Größe 日本語 \U0001F600"s)},
        {"text with NUL", textVariant(u"vor\0nach"s)},
        {"empty text", textVariant(u""s)},
        {"zero", numberVariant(0)},
        {"largest number", numberVariant(0xFFFFFFFFU)},
        {"texts", textsVariant({u"eins"s, u""s, u"zwei\0drei"s, u"Ä日"s})},
        {"empty list", textsVariant({})},
        {"bytes", bytesVariant({0x00, 0x01, 0x80, 0xFF, 0x00})},
        {"empty bytes", bytesVariant({})},
        {"error", errorVariant(E_OUTOFMEMORY)},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        UniqueVariant com;
        ASSERT_EQ(ToComVariant(testCase.value, com), S_OK);
        expectComForm(testCase.value, com.Get());
        // back starts as a text holding something else, so a conversion that fails to overwrite
        // every field shows up in the comparison below.
        Variant back = textVariant(u"stale"s);
        ASSERT_EQ(FromComVariant(com.Get(), back), S_OK);
        EXPECT_EQ(back, testCase.value);
    }
}

// The destination is preset to VT_UI4 so the test proves that a refused value leaves it VT_EMPTY
// rather than keeping its old contents.
TEST(ComVariantTest, ATypeOutsideTheContractIsNotBuilt) {
    Variant value = numberVariant(7);
    value.vt = VT_I4;
    UniqueVariant com;
    com.Get().vt = VT_UI4; // whatever was there before goes
    EXPECT_EQ(ToComVariant(value, com), E_INVALIDARG);
    EXPECT_EQ(com.Get().vt, VT_EMPTY);
}

// A VARIANT that owns an array made here.
struct ArrayVariant {
    // Puts the type and the array straight into the raw VARIANT with no conversion, so that
    // malformed combinations can be fed to FromComVariant.
    explicit ArrayVariant(VARTYPE vt, SAFEARRAY* array) {
        variant.Get().vt = vt;
        variant.Get().parray = array;
    }
    UniqueVariant variant;
};

SAFEARRAY* twoDimensions() {
    // Two dimensions of 2 elements each, both starting at 0: only the dimension count breaks the
    // contract.
    SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
    return ::SafeArrayCreate(VT_BSTR, 2, bounds);
}

TEST(ComVariantTest, RefusesEverythingButTheContractsForms) {
    struct Refused {
        const char* name;
        VARTYPE vt;
        SAFEARRAY* array;
    };
    // Each case breaks exactly one rule: the type, by-reference passing, the dimension count, the
    // lower bound, the element type, or a claimed type that differs from the array's own type.
    const Refused cases[] = {
        {"VT_I4", VT_I4, nullptr},
        {"VT_EMPTY", VT_EMPTY, nullptr},
        {"VT_UI4 by reference", VT_UI4 | VT_BYREF, nullptr},
        {"two dimensions", static_cast<VARTYPE>(VT_ARRAY | VT_BSTR), twoDimensions()},
        {"lower bound 1", static_cast<VARTYPE>(VT_ARRAY | VT_UI1), ::SafeArrayCreateVector(VT_UI1, 1, 3)},
        {"VT_ARRAY|VT_I4", static_cast<VARTYPE>(VT_ARRAY | VT_I4), ::SafeArrayCreateVector(VT_I4, 0, 2)},
        {"texts claimed, numbers held", static_cast<VARTYPE>(VT_ARRAY | VT_BSTR),
         ::SafeArrayCreateVector(VT_I4, 0, 2)},
        {"bytes claimed, texts held", static_cast<VARTYPE>(VT_ARRAY | VT_UI1),
         ::SafeArrayCreateVector(VT_BSTR, 0, 2)},
        // Same element sizes as the claimed type at every pointer width: only
        // the array's own type tells them apart.
        {"texts claimed, interfaces held", static_cast<VARTYPE>(VT_ARRAY | VT_BSTR),
         ::SafeArrayCreateVector(VT_UNKNOWN, 0, 2)},
        {"bytes claimed, signed bytes held", static_cast<VARTYPE>(VT_ARRAY | VT_UI1),
         ::SafeArrayCreateVector(VT_I1, 0, 2)},
        {"no array", static_cast<VARTYPE>(VT_ARRAY | VT_UI1), nullptr},
    };
    for (const auto& refused : cases) {
        SCOPED_TRACE(refused.name);
        // Non-array forms get a null union; a by-reference one must be refused
        // before it is read.
        ArrayVariant com(refused.vt, refused.array);
        // result is preset so the check below requires that a refused conversion leaves the output
        // unchanged.
        Variant result = textVariant(u"untouched"s);
        EXPECT_EQ(FromComVariant(com.variant.Get(), result), E_INVALIDARG);
        EXPECT_EQ(result, textVariant(u"untouched"s));
    }
}

// An object of the writer's COM interface built as a server built by another
// compiler would be: a table of stdcall functions in the contract's slot
// order, independent of the C++ declaration under test.
struct FakeServer;

// The three IUnknown entries come first, then slots 3 to 9. Each function takes the object as its
// first argument, the way a COM call passes it.
struct FakeServerTable {
    HRESULT(STDMETHODCALLTYPE* queryInterface)(FakeServer*, REFIID, void**);
    ULONG(STDMETHODCALLTYPE* addRef)(FakeServer*);
    ULONG(STDMETHODCALLTYPE* release)(FakeServer*);
    HRESULT(STDMETHODCALLTYPE* slot3)(FakeServer*, BSTR);
    HRESULT(STDMETHODCALLTYPE* slot4)(FakeServer*);
    HRESULT(STDMETHODCALLTYPE* slot5)(FakeServer*, BSTR, BSTR, VARIANT);
    HRESULT(STDMETHODCALLTYPE* slot6)(FakeServer*);
    HRESULT(STDMETHODCALLTYPE* slot7)(FakeServer*, BSTR);
    HRESULT(STDMETHODCALLTYPE* slot8)(FakeServer*);
    HRESULT(STDMETHODCALLTYPE* slot9)(FakeServer*, BSTR, BSTR, VARIANT);
};

// valueName and value stay nullopt for key creation and reserved slots and are set only by the
// value-setting slots.
struct Arrival {
    int slot = 0;
    std::u16string keyPath;
    std::optional<std::u16string> valueName;
    std::optional<Variant> value;
};

// references starts at 1 for the test's own hold. The server lives on the stack and release only
// counts down, so the count alone shows whether the writer balanced its references.
struct FakeServer {
    const FakeServerTable* table; // first, where COM looks for it
    LONG references = 1;
    HRESULT answer = S_OK;
    std::vector<Arrival> arrivals;
};

HRESULT STDMETHODCALLTYPE fakeQueryInterface(FakeServer* self, REFIID iid, void** object) {
    // Answers only IUnknown and the writer's interface, adding a reference as COM requires for
    // each pointer handed out.
    if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, Win::IID_IQmRsRegistryWriter)) {
        ++self->references;
        *object = self;
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}
ULONG STDMETHODCALLTYPE fakeAddRef(FakeServer* self) { return static_cast<ULONG>(++self->references); }
ULONG STDMETHODCALLTYPE fakeRelease(FakeServer* self) { return static_cast<ULONG>(--self->references); }

HRESULT createKeyAt(FakeServer* self, int slot, BSTR keyPath) {
    self->arrivals.push_back({slot, bstrUnits(keyPath), std::nullopt, std::nullopt});
    return self->answer;
}
// The VARIANT is converted back with FromComVariant so the arrival can be compared as a Variant. A
// failed conversion is only an expectation, so the arrival is still recorded.
HRESULT setValueAt(FakeServer* self, int slot, BSTR keyPath, BSTR valueName, const VARIANT& value) {
    Variant received;
    const HRESULT converted = FromComVariant(value, received);
    EXPECT_EQ(converted, S_OK) << "slot " << slot << " was given VARIANT type " << value.vt;
    // Both strings must be real BSTRs, not null for the empty string.
    EXPECT_NE(keyPath, nullptr);
    EXPECT_NE(valueName, nullptr);
    self->arrivals.push_back({slot, bstrUnits(keyPath), bstrUnits(valueName), received});
    return self->answer;
}
// The reserved slots record their number and answer E_NOTIMPL, so a call sent to a wrong slot
// shows up in the arrivals.
HRESULT reservedAt(FakeServer* self, int slot) {
    self->arrivals.push_back({slot, {}, std::nullopt, std::nullopt});
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE slot3(FakeServer* self, BSTR keyPath) { return createKeyAt(self, 3, keyPath); }
HRESULT STDMETHODCALLTYPE slot4(FakeServer* self) { return reservedAt(self, 4); }
HRESULT STDMETHODCALLTYPE slot5(FakeServer* self, BSTR keyPath, BSTR valueName, VARIANT value) {
    return setValueAt(self, 5, keyPath, valueName, value);
}
HRESULT STDMETHODCALLTYPE slot6(FakeServer* self) { return reservedAt(self, 6); }
HRESULT STDMETHODCALLTYPE slot7(FakeServer* self, BSTR keyPath) { return createKeyAt(self, 7, keyPath); }
HRESULT STDMETHODCALLTYPE slot8(FakeServer* self) { return reservedAt(self, 8); }
HRESULT STDMETHODCALLTYPE slot9(FakeServer* self, BSTR keyPath, BSTR valueName, VARIANT value) {
    return setValueAt(self, 9, keyPath, valueName, value);
}

// The order of the entries must match the field order of FakeServerTable, which is the slot order.
const FakeServerTable kFakeServerTable = {
    fakeQueryInterface, fakeAddRef, fakeRelease, slot3, slot4, slot5, slot6, slot7, slot8, slot9};

// The library's writer over the fake server; the writer holds one reference.
std::unique_ptr<Win::ComRegistryWriter> writerOver(FakeServer& server) {
    // This adds the reference the writer's ComPointer takes over, bringing the count to 2. The
    // reinterpret_cast works because the table pointer is the server's first member.
    fakeAddRef(&server);
    return std::make_unique<Win::ComRegistryWriter>(
        Win::ComPointer<Win::IQmRsRegistryWriter>(reinterpret_cast<Win::IQmRsRegistryWriter*>(&server)));
}

struct CallCase {
    const char* name;
    std::function<HRESULT(Host::IQmRsRegistryWriter&)> call;
    HRESULT answer;
    Arrival expected;
};

TEST(ComRegistryWriterTest, EachCallArrivesAtItsSlotWithItsArgumentsAndReturnsTheServersAnswer) {
    const std::u16string key = u"Software\\Halden\\Qm\\Schlüssel\0nach"s;
    const std::u16string name = u"Wert 日本"s;
    const Variant texts = textsVariant({u"a"s, u""s, u"b\0c"s});
    const Variant bytes = bytesVariant({0x00, 0xFF});
    // Each case checks that the server's answer comes back unchanged, including failures and
    // S_FALSE. The cases also cover an empty key, an empty value name and a key containing a NUL.
    // The VT_ERROR value is sent, and the E_INVALIDARG in that case is the server's own answer.
    const CallCase cases[] = {
        {"CreateLocalMachineKey",
         [&](auto& writer) { return writer.CreateLocalMachineKey(key); },
         S_OK,
         {3, key, std::nullopt, std::nullopt}},
        {"SetLocalMachineValue",
         [&](auto& writer) { return writer.SetLocalMachineValue(key, name, texts); },
         E_ACCESSDENIED,
         {5, key, name, texts}},
        {"CreateClassesRootKey",
         [&](auto& writer) { return writer.CreateClassesRootKey(u""); },
         static_cast<HRESULT>(0x80070002U),
         {7, u""s, std::nullopt, std::nullopt}},
        {"SetClassesRootValue",
         [&](auto& writer) { return writer.SetClassesRootValue(key, u"", bytes); },
         S_FALSE,
         {9, key, u""s, bytes}},
        {"SetLocalMachineValue of a value not built",
         [&](auto& writer) { return writer.SetLocalMachineValue(key, name, errorVariant(E_OUTOFMEMORY)); },
         E_INVALIDARG,
         {5, key, name, errorVariant(E_OUTOFMEMORY)}},
        {"SetClassesRootValue of a number",
         [&](auto& writer) { return writer.SetClassesRootValue(key, name, numberVariant(0xFFFFFFFFU)); },
         S_OK,
         {9, key, name, numberVariant(0xFFFFFFFFU)}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        FakeServer server{&kFakeServerTable, 1, testCase.answer, {}};
        // Cleared first so that the result checked after the call belongs to this call alone.
        Host::ClearLastRegistryWriterResult();
        {
            const auto writer = writerOver(server);
            EXPECT_EQ(testCase.call(*writer), testCase.answer);
            // While the writer lives it holds exactly one reference beyond the test's own.
            EXPECT_EQ(server.references, 2);
        }
        EXPECT_EQ(Host::LastRegistryWriterResult(), std::optional<std::int32_t>(testCase.answer));
        EXPECT_EQ(server.references, 1) << "the writer releases its reference";
        // Exactly one arrival: the call reached one slot once and nothing else.
        ASSERT_EQ(server.arrivals.size(), 1U);
        const Arrival& arrival = server.arrivals.front();
        EXPECT_EQ(arrival.slot, testCase.expected.slot);
        EXPECT_EQ(arrival.keyPath, testCase.expected.keyPath);
        EXPECT_EQ(arrival.valueName, testCase.expected.valueName);
        EXPECT_EQ(arrival.value, testCase.expected.value);
    }
}

// A VT_I4 value must be refused before anything is sent: no arrival, the refusal recorded as the
// last result, and the references balanced again once the writer is gone.
TEST(ComRegistryWriterTest, AValueOutsideTheContractIsNotSent) {
    FakeServer server{&kFakeServerTable, 1, S_OK, {}};
    Variant value = numberVariant(1);
    value.vt = VT_I4;
    Host::ClearLastRegistryWriterResult();
    {
        const auto writer = writerOver(server);
        EXPECT_EQ(writer->SetLocalMachineValue(u"Software", u"name", value), E_INVALIDARG);
    }
    EXPECT_EQ(Host::LastRegistryWriterResult(), std::optional<std::int32_t>(E_INVALIDARG));
    EXPECT_TRUE(server.arrivals.empty());
    EXPECT_EQ(server.references, 1);
}

// What activation of the writer answers in the calling thread.
HRESULT activationResult() {
    // A local-server activation only; the pointer received, if any, is released when server goes
    // out of scope.
    Win::ComPointer<Win::IQmRsRegistryWriter> server;
    return ::CoCreateInstance(Win::CLSID_QmRsRegistryWriter, nullptr, CLSCTX_LOCAL_SERVER,
                              Win::IID_IQmRsRegistryWriter, server.ReceiveVoid());
}

// Whether a server of the writer's class is registered for this prefix.
bool writerClassRegistered() {
    // Looks for the class key under both machine and user classes; finding either counts as
    // registered.
    const wchar_t* const places[] = {L"Software\\Classes\\CLSID\\{CFFF4831-546C-4FC1-BF11-EBF95970EE0F}"};
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        HKEY key = nullptr;
        if (::RegOpenKeyExW(root, places[0], 0, KEY_READ, &key) == ERROR_SUCCESS) {
            ::RegCloseKey(key);
            return true;
        }
    }
    return false;
}

TEST(ComRegistryWriterTest, NoWriterInAThreadWithoutCom) {
    HRESULT answer = S_OK;
    bool connected = true;
    // A new thread has not called CoInitializeEx, so activation there must answer
    // CO_E_NOTINITIALIZED and connecting must give null. join comes before the captured results
    // are read.
    std::thread([&] {
        answer = activationResult();
        connected = Win::ConnectComRegistryWriter() != nullptr;
    }).join();
    EXPECT_EQ(answer, CO_E_NOTINITIALIZED);
    EXPECT_FALSE(connected);
}

TEST(ComRegistryWriterTest, NoWriterWhenNoServerIsRegistered) {
    if (writerClassRegistered()) {
        GTEST_SKIP() << "a registry writer server is registered in this prefix";
    }
    // Both apartment models are tried, since a fault in either one would show only under that
    // model.
    for (const DWORD model : {COINIT_MULTITHREADED, COINIT_APARTMENTTHREADED}) {
        SCOPED_TRACE(model == COINIT_MULTITHREADED ? "multithreaded" : "single-threaded");
        HRESULT answer = S_OK;
        bool connected = true;
        std::thread([&] {
            // A failed ASSERT returns from the lambda only, leaving answer at S_OK and connected
            // true, so the expectations below fail as well.
            ASSERT_EQ(::CoInitializeEx(nullptr, model), S_OK);
            answer = activationResult();
            connected = Win::ConnectComRegistryWriter() != nullptr;
            ::CoUninitialize();
        }).join();
        // Windows and Wine 8 both answer that the class is not registered.
        EXPECT_EQ(answer, REGDB_E_CLASSNOTREG) << std::hex << static_cast<unsigned long>(answer);
        EXPECT_FALSE(connected);
    }
}

} // namespace
