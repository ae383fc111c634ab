#pragma once

#include <windows.h>

#include <atomic>
#include <string>

#include "../RequestHandler.h"
#include "ServerLifetime.h"
#include "host/windows/RegistryWriterInterface.h"

namespace Halden::Qm::Standard::RegWriter::Windows {

// What every writer object of the server shares.
struct ServerContext {
    RequestHandler& handler;
    ServerLifetime& lifetime;
};

// One writer object, made for one client by the class factory. Each call is
// checked and recorded as the Linux service's requests are (RequestHandler):
// the caller is identified by its token for every call, never by who made
// the object; the arguments are read strictly (a null string, a VARIANT of
// another type or a SAFEARRAY of another element type or shape is
// E_INVALIDARG with an audit line) and the handler's reply becomes the
// HRESULT. The object holds its user's place in the lifetime until its last
// reference goes.
class WriterObject final : public ::IQmRsRegistryWriter {
public:
    // user holds a place taken for this object.
    WriterObject(ServerContext& context, std::string user) noexcept;
    WriterObject(const WriterObject&) = delete;
    WriterObject& operator=(const WriterObject&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE CreateLocalMachineKey(BSTR keyPath) override;
    HRESULT STDMETHODCALLTYPE ReservedSlot4() override;
    HRESULT STDMETHODCALLTYPE SetLocalMachineValue(BSTR keyPath, BSTR valueName, VARIANT value) override;
    HRESULT STDMETHODCALLTYPE ReservedSlot6() override;
    HRESULT STDMETHODCALLTYPE CreateClassesRootKey(BSTR keyPath) override;
    HRESULT STDMETHODCALLTYPE ReservedSlot8() override;
    HRESULT STDMETHODCALLTYPE SetClassesRootValue(BSTR keyPath, BSTR valueName, VARIANT value) override;

private:
    ~WriterObject();
    HRESULT serve(System::Host::WriterProtocol::Operation operation, BSTR keyPath, BSTR valueName,
                  const VARIANT* value) noexcept;

    std::atomic<ULONG> m_references{1};
    ServerContext& m_context;
    std::string m_user;
};

} // namespace Halden::Qm::Standard::RegWriter::Windows
