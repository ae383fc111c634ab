/*
 * Implements each writer object's COM methods. The four registry operations all go through serve,
 * which identifies the caller on every call, validates the BSTR and VARIANT arguments into a
 * WriterProtocol request, and returns the RequestHandler's reply as an HRESULT. The reference
 * count is atomic because calls arrive on COM's own threads, and releasing the last reference runs
 * the destructor, which gives the user's place back to the shared lifetime.
 */
#include "WriterObject.h"

#include <oleauto.h>

#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <string_view>

#include "CallerIdentity.h"
#include "host/windows/ComVariant.h"

namespace Halden::Qm::Standard::RegWriter::Windows {

namespace {

namespace Host = System::Host;
namespace Protocol = Host::WriterProtocol;
using Protocol::Operation;

// A BSTR's every unit; its length is the one it carries, so embedded NULs
// stay (and the handler refuses them).
std::u16string textOf(BSTR text) {
    // SysStringLen reads the length prefix, so a BSTR holding L"a\0b" yields three units, not one.
    const auto units = ::SysStringLen(text);
    return std::u16string(reinterpret_cast<const char16_t*>(text), units);
}

std::string hexOf(HRESULT result) {
    char text[16];
    // For example, E_ACCESSDENIED prints as 0x80070005.
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
    return text;
}

} // namespace

WriterObject::WriterObject(ServerContext& context, std::string user) noexcept
    : m_context(context), m_user(std::move(user)) {}

// Pairs with the TakePlace call in the class factory's CreateInstance.
WriterObject::~WriterObject() { m_context.lifetime.GivePlace(m_user); }

HRESULT WriterObject::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IQmRsRegistryWriter)) {
        *object = static_cast<::IQmRsRegistryWriter*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG WriterObject::AddRef() { return ++m_references; }

ULONG WriterObject::Release() {
    // The decremented value is kept in a local so the return reads nothing from the deleted
    // object.
    const ULONG left = --m_references;
    if (left == 0) {
        delete this;
    }
    return left;
}

HRESULT WriterObject::CreateLocalMachineKey(BSTR keyPath) {
    return serve(Operation::CreateLocalMachineKey, keyPath, nullptr, nullptr);
}

HRESULT WriterObject::SetLocalMachineValue(BSTR keyPath, BSTR valueName, VARIANT value) {
    // value is passed by address; a non-null pointer is what marks the request as one that sets a
    // value.
    return serve(Operation::SetLocalMachineValue, keyPath, valueName, &value);
}

HRESULT WriterObject::CreateClassesRootKey(BSTR keyPath) {
    return serve(Operation::CreateClassesRootKey, keyPath, nullptr, nullptr);
}

HRESULT WriterObject::SetClassesRootValue(BSTR keyPath, BSTR valueName, VARIANT value) {
    return serve(Operation::SetClassesRootValue, keyPath, valueName, &value);
}

// The slots the layout keeps: nothing is served there.
HRESULT WriterObject::ReservedSlot4() { return E_NOTIMPL; }
HRESULT WriterObject::ReservedSlot6() { return E_NOTIMPL; }
HRESULT WriterObject::ReservedSlot8() { return E_NOTIMPL; }

HRESULT WriterObject::serve(Operation operation, BSTR keyPath, BSTR valueName,
                            const VARIANT* value) noexcept {
    // serve is noexcept, so every exception becomes an HRESULT in the catch clauses below instead
    // of crossing the COM boundary.
    try {
        // The preset code appears in the audit text when the identification lookup leaves it
        // unchanged.
        HRESULT failure = E_ACCESSDENIED;
        const std::optional<Peer> caller = CallerOfCurrentCall(failure);
        // The handler refuses and records the call, and no request is built.
        if (!caller) {
            return Protocol::ResultOf(m_context.handler.Unidentified(
                UnidentifiedCaller(), Protocol::OperationName(operation),
                "the caller could not be identified by its token (" + hexOf(failure) + ")"));
        }
        const bool setsValue = value != nullptr;
        // COM passes an empty string as a null BSTR only when the caller
        // allocated none: the library never does, so a null here is no text.
        if (keyPath == nullptr || (setsValue && valueName == nullptr)) {
            // When both strings are null, the message names the key path, because it is checked
            // first.
            return Protocol::ResultOf(m_context.handler.Malformed(
                *caller, std::string("the ") + (keyPath == nullptr ? "key path" : "value name") +
                             " is a null string"));
        }
        Protocol::Request request;
        request.operation = operation;
        request.keyPath = textOf(keyPath);
        // The limit applies to the units read, embedded NULs included, and is checked before the
        // value is converted.
        if (request.keyPath.size() > Protocol::kMaxKeyPathUnits) {
            return Protocol::ResultOf(m_context.handler.Malformed(
                *caller,
                "the key path is longer than " + std::to_string(Protocol::kMaxKeyPathUnits) + " units"));
        }
        if (setsValue) {
            request.valueName = textOf(valueName);
            const HRESULT read = Host::Windows::FromComVariant(*value, request.value);
            // Out of memory during conversion is returned directly rather than recorded as a
            // malformed value; any other failure gets a Malformed reply with an audit line.
            if (read == E_OUTOFMEMORY) {
                return E_OUTOFMEMORY;
            }
            if (FAILED(read)) {
                return Protocol::ResultOf(m_context.handler.Malformed(
                    *caller, "the value is not a string, a 32-bit number, a one-dimensional array of strings "
                             "or one of bytes with lower bound 0"));
            }
        }
        // The request is moved into the handler, and ResultOf turns the handler's outcome into the
        // call's HRESULT.
        return Protocol::ResultOf(m_context.handler.Handle(*caller, std::move(request)));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const std::exception&) {
        return E_FAIL;
    }
}

} // namespace Halden::Qm::Standard::RegWriter::Windows
