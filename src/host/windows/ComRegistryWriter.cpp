#include "host/windows/ComRegistryWriter.h"

#include <windows.h>

#include <objbase.h>
#include <oleauto.h>

#include <climits>
#include <utility>

#include "host/windows/ComVariant.h"
#include "host/windows/RegistryWriterResult.h"
#include "host/windows/WideText.h"

namespace Halden::Qm::System::Host::Windows {

namespace {

// A BSTR of every unit of text: E_OUTOFMEMORY when it cannot be allocated,
// E_INVALIDARG when the text is longer than a BSTR can count.
HRESULT makeBstr(std::u16string_view text, UniqueBstr& bstr) noexcept {
    if (text.size() > UINT_MAX) {
        return E_INVALIDARG;
    }
    bstr = UniqueBstr(WideView(text));
    return bstr ? S_OK : E_OUTOFMEMORY;
}

// The server's method for one of the set-value slots.
using SetValueMethod = HRESULT (STDMETHODCALLTYPE Windows::IQmRsRegistryWriter::*)(BSTR, BSTR, VARIANT);
using CreateKeyMethod = HRESULT (STDMETHODCALLTYPE Windows::IQmRsRegistryWriter::*)(BSTR);

// Every call's result is the thread's last writer result, as the service's
// own calls are on every system.
HRESULT recorded(HRESULT result) noexcept {
    RecordRegistryWriterResult(result);
    return result;
}

HRESULT createKey(Windows::IQmRsRegistryWriter& server, CreateKeyMethod method,
                  std::u16string_view keyPath) noexcept {
    UniqueBstr key;
    if (const HRESULT made = makeBstr(keyPath, key); FAILED(made)) {
        return made;
    }
    return (server.*method)(key.Get());
}

HRESULT setValue(Windows::IQmRsRegistryWriter& server, SetValueMethod method, std::u16string_view keyPath,
                 std::u16string_view valueName, const Variant& value) noexcept {
    UniqueBstr key;
    UniqueBstr name;
    if (const HRESULT made = makeBstr(keyPath, key); FAILED(made)) {
        return made;
    }
    if (const HRESULT made = makeBstr(valueName, name); FAILED(made)) {
        return made;
    }
    UniqueVariant argument;
    // E_OUTOFMEMORY leaves the VT_ERROR form, which the server is given.
    if (ToComVariant(value, argument) == E_INVALIDARG) {
        return E_INVALIDARG;
    }
    // The VARIANT goes by value, a shallow copy: what it holds stays the
    // holder's and is cleared after the call.
    return (server.*method)(key.Get(), name.Get(), argument.Get());
}

} // namespace

ComRegistryWriter::ComRegistryWriter(ComPointer<Windows::IQmRsRegistryWriter> server) noexcept
    : m_server(std::move(server)) {}

Win32::HRESULT ComRegistryWriter::CreateLocalMachineKey(std::u16string_view keyPath) {
    return recorded(
        createKey(*m_server.Get(), &Windows::IQmRsRegistryWriter::CreateLocalMachineKey, keyPath));
}

Win32::HRESULT ComRegistryWriter::SetLocalMachineValue(std::u16string_view keyPath,
                                                       std::u16string_view valueName, const Variant& value) {
    return recorded(setValue(*m_server.Get(), &Windows::IQmRsRegistryWriter::SetLocalMachineValue, keyPath,
                             valueName, value));
}

Win32::HRESULT ComRegistryWriter::CreateClassesRootKey(std::u16string_view keyPath) {
    return recorded(createKey(*m_server.Get(), &Windows::IQmRsRegistryWriter::CreateClassesRootKey, keyPath));
}

Win32::HRESULT ComRegistryWriter::SetClassesRootValue(std::u16string_view keyPath,
                                                      std::u16string_view valueName, const Variant& value) {
    return recorded(setValue(*m_server.Get(), &Windows::IQmRsRegistryWriter::SetClassesRootValue, keyPath,
                             valueName, value));
}

std::shared_ptr<Host::IQmRsRegistryWriter> ConnectComRegistryWriter() {
    ComPointer<Windows::IQmRsRegistryWriter> server;
    const auto activate = [&] {
        return ::CoCreateInstance(CLSID_QmRsRegistryWriter, nullptr, CLSCTX_LOCAL_SERVER,
                                  IID_IQmRsRegistryWriter, server.ReceiveVoid());
    };
    HRESULT activated = activate();
    // A server that was ended stays registered with COM until an activation
    // finds it gone: Wine 8 answers that one RPC_S_SERVER_UNAVAILABLE and
    // starts a new server for the next. Asked once more, never in a loop.
    if (activated == HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE)) {
        activated = activate();
    }
    if (FAILED(activated) || !server) {
        return nullptr;
    }
    return std::make_shared<ComRegistryWriter>(std::move(server));
}

} // namespace Halden::Qm::System::Host::Windows
