#pragma once

#include <windows.h>

#include <unknwn.h>

#include "WriterObject.h"

namespace Halden::Qm::Standard::RegWriter::Windows {

// The class object the server registers for CLSID_QmRsRegistryWriter. It lives
// as long as the server's main and is never deleted through Release. Each
// activation takes a place for the caller's user (ServerLifetime): a caller
// whose user, or a server that, holds the most objects it may is answered
// E_BUSY (HRESULT_FROM_WIN32(ERROR_BUSY)) with an audit line.
class WriterClassFactory final : public IClassFactory {
public:
    explicit WriterClassFactory(ServerContext& context) noexcept : m_context(context) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

private:
    ServerContext& m_context;
};

} // namespace Halden::Qm::Standard::RegWriter::Windows
