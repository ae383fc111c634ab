/*
 * Implements the server's class object. Each activation identifies the calling user, takes a place
 * for that user in the shared ServerLifetime, and creates a WriterObject that holds the place
 * until its last release. QueryInterface adds no reference because the factory's AddRef and
 * Release return fixed counts, and LockServer passes client locks on to the same lifetime.
 */
#include "WriterClassFactory.h"

#include <exception>
#include <new>
#include <optional>

#include "CallerIdentity.h"
#include "host/RegistryWriterProtocol.h"

namespace Halden::Qm::Standard::RegWriter::Windows {

namespace Protocol = System::Host::WriterProtocol;

HRESULT WriterClassFactory::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    // Both interfaces are served by the same pointer, with no AddRef, because counting has no
    // effect on this object.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
        *object = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT WriterClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    if (outer != nullptr) {
        return CLASS_E_NOAGGREGATION;
    }
    try {
        // The activation counts against the user who asked for it; each call
        // on the object is identified again.
        HRESULT failure = S_OK;
        // A caller that cannot be identified is still counted, under UnidentifiedCaller(), rather
        // than refused; the failure code is not read here.
        const Peer caller = CallerOfCurrentCall(failure).value_or(UnidentifiedCaller());
        // A refused place returns the handler's Busy result, which also writes an audit line.
        if (!m_context.lifetime.TakePlace(caller.user)) {
            return Protocol::ResultOf(m_context.handler.Busy(
                caller, "the caller's user holds as many writer objects as the server serves for one user, "
                        "or the server as many as it serves"));
        }
        // The nothrow new lets an allocation failure give the place back. The object starts with
        // one reference; QueryInterface adds one on success, and Release drops the creator's. If
        // QueryInterface fails, the object is therefore deleted, and its destructor gives the
        // place back.
        WriterObject* made = new (std::nothrow) WriterObject(m_context, caller.user);
        if (made == nullptr) {
            m_context.lifetime.GivePlace(caller.user);
            return E_OUTOFMEMORY;
        }
        const HRESULT result = made->QueryInterface(iid, object);
        made->Release();
        return result;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const std::exception&) {
        return E_FAIL;
    }
}

HRESULT WriterClassFactory::LockServer(BOOL lock) {
    if (lock) {
        m_context.lifetime.Lock();
    } else {
        m_context.lifetime.Unlock();
    }
    return S_OK;
}

} // namespace Halden::Qm::Standard::RegWriter::Windows
