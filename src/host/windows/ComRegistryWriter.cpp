// Before <windows.h>, whose CreateFile and ReplaceFile macros would rename
// the environment's members of those names.
#include "host/Environment.h"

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

// A call's arguments, built in the caller's thread and kept by the carrier's
// for as long as the call lasts there, which may be after the caller left.
struct Arguments {
    UniqueBstr key;
    UniqueBstr name;
    UniqueVariant value;
};

// Activates the server in the carrier's thread. A server that was ended
// stays registered with COM until an activation finds it gone: Wine 8
// answers that one RPC_S_SERVER_UNAVAILABLE and starts a new server for the
// next. Asked once more, never in a loop.
HRESULT activate(ComPointer<Windows::IQmRsRegistryWriter>& server) {
    const auto once = [&] {
        return ::CoCreateInstance(CLSID_QmRsRegistryWriter, nullptr, CLSCTX_LOCAL_SERVER,
                                  IID_IQmRsRegistryWriter, server.ReceiveVoid());
    };
    HRESULT activated = once();
    if (activated == HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE)) {
        activated = once();
    }
    if (SUCCEEDED(activated) && !server) {
        activated = E_NOINTERFACE;
    }
    return activated;
}

WriterCarrier::Work createKey(CreateKeyMethod method, std::u16string_view keyPath, HRESULT& made) {
    auto arguments = std::make_shared<Arguments>();
    made = makeBstr(keyPath, arguments->key);
    return [arguments, method](ComPointer<Windows::IQmRsRegistryWriter>& server) {
        return (server.Get()->*method)(arguments->key.Get());
    };
}

WriterCarrier::Work setValue(SetValueMethod method, std::u16string_view keyPath,
                             std::u16string_view valueName, const Variant& value, HRESULT& made) {
    auto arguments = std::make_shared<Arguments>();
    made = makeBstr(keyPath, arguments->key);
    if (SUCCEEDED(made)) {
        made = makeBstr(valueName, arguments->name);
    }
    // E_OUTOFMEMORY leaves the VT_ERROR form, which the server is given.
    if (SUCCEEDED(made) && ToComVariant(value, arguments->value) == E_INVALIDARG) {
        made = E_INVALIDARG;
    }
    // The VARIANT goes by value, a shallow copy: what it holds stays the
    // holder's and is cleared with the arguments.
    return [arguments, method](ComPointer<Windows::IQmRsRegistryWriter>& server) {
        return (server.Get()->*method)(arguments->key.Get(), arguments->name.Get(), arguments->value.Get());
    };
}

} // namespace

ComRegistryWriter::ComRegistryWriter() : m_limit(Environment::Current().RegistryWriterTimeout()) {}

ComRegistryWriter::ComRegistryWriter(ComPointer<Windows::IQmRsRegistryWriter> server)
    : m_limit(Environment::Current().RegistryWriterTimeout()) {
    HRESULT started = S_OK;
    m_carrier = WriterCarrier::Start(std::move(server), m_limit, started);
}

ComRegistryWriter::~ComRegistryWriter() = default;

HRESULT ComRegistryWriter::Connect() {
    const std::lock_guard calls(m_calls);
    return connected();
}

HRESULT ComRegistryWriter::connected() {
    if (m_carrier) {
        return S_OK;
    }
    HRESULT started = S_OK;
    m_carrier = WriterCarrier::Start({}, m_limit, started);
    if (!m_carrier) {
        return started;
    }
    const HRESULT activated = m_carrier->Run(activate, m_limit);
    if (FAILED(activated)) {
        m_carrier.reset();
    }
    return activated;
}

Win32::HRESULT ComRegistryWriter::call(const WriterCarrier::Work& work, HRESULT made) {
    if (FAILED(made)) {
        RecordRegistryWriterResult(made);
        return made;
    }
    const std::lock_guard calls(m_calls);
    // Read for each call, as the Linux client does: a test shortens it.
    m_limit = Environment::Current().RegistryWriterTimeout();
    HRESULT answer = connected();
    if (SUCCEEDED(answer)) {
        answer = m_carrier->Run(work, m_limit);
        // A call left to its thread: the next one starts another carrier
        // and activates the server again.
        if (m_carrier->Abandoned()) {
            m_carrier.reset();
        }
    }
    // Every call's result is the thread's last writer result, as the
    // service's own calls are on every system.
    RecordRegistryWriterResult(answer);
    return answer;
}

Win32::HRESULT ComRegistryWriter::CreateLocalMachineKey(std::u16string_view keyPath) {
    HRESULT made = S_OK;
    const auto work = createKey(&Windows::IQmRsRegistryWriter::CreateLocalMachineKey, keyPath, made);
    return call(work, made);
}

Win32::HRESULT ComRegistryWriter::SetLocalMachineValue(std::u16string_view keyPath,
                                                       std::u16string_view valueName, const Variant& value) {
    HRESULT made = S_OK;
    const auto work =
        setValue(&Windows::IQmRsRegistryWriter::SetLocalMachineValue, keyPath, valueName, value, made);
    return call(work, made);
}

Win32::HRESULT ComRegistryWriter::CreateClassesRootKey(std::u16string_view keyPath) {
    HRESULT made = S_OK;
    const auto work = createKey(&Windows::IQmRsRegistryWriter::CreateClassesRootKey, keyPath, made);
    return call(work, made);
}

Win32::HRESULT ComRegistryWriter::SetClassesRootValue(std::u16string_view keyPath,
                                                      std::u16string_view valueName, const Variant& value) {
    HRESULT made = S_OK;
    const auto work =
        setValue(&Windows::IQmRsRegistryWriter::SetClassesRootValue, keyPath, valueName, value, made);
    return call(work, made);
}

namespace {

using CoGetApartmentTypeFunction = HRESULT(WINAPI*)(APTTYPE*, APTTYPEQUALIFIER*);

// Whether the calling thread is in an apartment: CoGetApartmentType, which
// ole32 has from Windows 7 on (looked up, so that the library loads on older
// systems); before it, whether COM reports itself initialised on the thread,
// initialisation made here being undone at once.
bool inApartment() noexcept {
    const HMODULE ole32 = ::GetModuleHandleW(L"ole32.dll");
    const auto getType = ole32 == nullptr
                             ? nullptr
                             : reinterpret_cast<CoGetApartmentTypeFunction>(
                                   reinterpret_cast<void*>(::GetProcAddress(ole32, "CoGetApartmentType")));
    if (getType != nullptr) {
        APTTYPE type{};
        APTTYPEQUALIFIER qualifier{};
        return SUCCEEDED(getType(&type, &qualifier));
    }
    const HRESULT initialised = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (SUCCEEDED(initialised)) {
        ::CoUninitialize();
    }
    return initialised == S_FALSE || initialised == RPC_E_CHANGED_MODE;
}

} // namespace

std::shared_ptr<Host::IQmRsRegistryWriter> ConnectComRegistryWriter() {
    // COM stays the caller's to initialise: a thread outside every
    // apartment gets no writer, as its own activation would fail.
    if (!inApartment()) {
        return nullptr;
    }
    auto writer = std::make_shared<ComRegistryWriter>();
    if (FAILED(writer->Connect())) {
        return nullptr;
    }
    return writer;
}

} // namespace Halden::Qm::System::Host::Windows
