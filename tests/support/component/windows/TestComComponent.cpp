// The test component as a COM in-process server: the same behaviour as the
// Linux module beside it (tests/support/component), for the activation the
// Windows build makes through CoCreateInstance. Its class factory makes an
// object of whatever class it is registered under; the object offers
// IUnknown and the query interface, and the query answers what the
// environment variable STANDARD_TEST_COMPONENT_ANSWER says (0 = S_OK,
// 1 = S_FALSE, other text or none = E_FAIL).

#include <windows.h>

#include <objbase.h>
#include <unknwn.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// {14AF8F3E-C3E4-4FE6-96D7-46B3051B7BB8}
constexpr GUID kQueryInterface = {
    0x14AF8F3E, 0xC3E4, 0x4FE6, {0x96, 0xD7, 0x46, 0xB3, 0x05, 0x1B, 0x7B, 0xB8}};

// Objects and factory locks alive: the module may go only when both are none.
std::atomic<long> g_users{0};

// The query interface: IUnknown's three functions, then the query.
class QueryObject final : public IUnknown {
public:
    QueryObject() { ++g_users; }
    QueryObject(const QueryObject&) = delete;
    QueryObject& operator=(const QueryObject&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, kQueryInterface)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        *object = static_cast<IUnknown*>(this);
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --m_references;
        if (left == 0) {
            delete this;
        }
        return left;
    }
    virtual HRESULT STDMETHODCALLTYPE Query() {
        const char* answer = std::getenv("STANDARD_TEST_COMPONENT_ANSWER");
        if (answer != nullptr && std::strcmp(answer, "0") == 0) {
            return S_OK;
        }
        if (answer != nullptr && std::strcmp(answer, "1") == 0) {
            return S_FALSE;
        }
        return E_FAIL;
    }

private:
    ~QueryObject() { --g_users; }
    std::atomic<ULONG> m_references{1};
};

// One factory for the module's life, never deleted: its references only
// count the module's users, as COM's locks do.
class Factory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IClassFactory)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        *object = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++g_users); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--g_users); }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        *object = nullptr;
        if (outer != nullptr) {
            return CLASS_E_NOAGGREGATION;
        }
        auto* made = new (std::nothrow) QueryObject();
        if (made == nullptr) {
            return E_OUTOFMEMORY;
        }
        const HRESULT result = made->QueryInterface(iid, object);
        made->Release();
        return result;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        if (lock) {
            ++g_users;
        } else {
            --g_users;
        }
        return S_OK;
    }
};

Factory g_factory;

} // namespace

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID, REFIID iid, void** object) {
    return g_factory.QueryInterface(iid, object);
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() { return g_users.load() == 0 ? S_OK : S_FALSE; }
