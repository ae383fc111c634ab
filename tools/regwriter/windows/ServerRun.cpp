/*
 * Runs the COM local server. It enters a COM apartment, sets process security from the AppID,
 * builds the key policy and the audit log, and registers a WriterClassFactory that gives the
 * shared RequestHandler and ServerLifetime to every writer object. While the class object is
 * registered, a background thread flushes due audit summaries every five seconds, and the calling
 * thread blocks in lifetime.WaitUntilIdle. Leaving the inner block stops and joins the flusher and
 * then revokes the class object; after that, the remaining summaries are written.
 */
#include "ServerRun.h"

#include <windows.h>

#include <objbase.h>

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <thread>

#include "../AuditLog.h"
#include "../KeyPolicy.h"
#include "../RequestHandler.h"
#include "ServerRegistration.h"
#include "WriterClassFactory.h"
#include "host/Environment.h"
#include "host/HostError.h"
#include "host/windows/ComPointers.h"
#include "host/windows/RegistryWriterInterface.h"

namespace Halden::Qm::Standard::RegWriter::Windows {

namespace {

namespace Host = System::Host;

void say(const std::string& text) { std::fprintf(stderr, "standard-regwriter: %s\n", text.c_str()); }

// An audit path of "-" selects standard error. With no path, regwriter-audit.log under the
// environment's prefix is opened. RunServer turns a HostError raised here into exit status 1.
std::unique_ptr<AuditLog> openAudit(const ServerOptions& options) {
    if (options.audit && options.audit->native() == L"-") {
        return AuditLog::ToStandardError();
    }
    const auto file = options.audit.value_or(Host::Environment::Current().Prefix() / L"regwriter-audit.log");
    return AuditLog::OpenFile(file);
}

// Revokes the class object on every way out.
class ClassRegistration {
public:
    // REGCLS_MULTIPLEUSE lets the single registered factory serve every activation. The cookie
    // means something only when registration succeeded, which is why the destructor checks
    // m_result first.
    explicit ClassRegistration(IUnknown* factory) noexcept
        : m_result(::CoRegisterClassObject(Host::Windows::CLSID_QmRsRegistryWriter, factory,
                                           CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &m_cookie)) {}
    ~ClassRegistration() {
        if (SUCCEEDED(m_result)) {
            ::CoRevokeClassObject(m_cookie);
        }
    }
    ClassRegistration(const ClassRegistration&) = delete;
    ClassRegistration& operator=(const ClassRegistration&) = delete;
    HRESULT Result() const noexcept { return m_result; }

private:
    DWORD m_cookie = 0;
    HRESULT m_result;
};

} // namespace

int RunServer(const ServerOptions& options, ServerLifetime& lifetime, const std::function<void()>& registered,
              std::unique_ptr<AuditLog> audit) {
    // Declared first, so it is destroyed last, after the class registration, the handler and the
    // factory below.
    const Host::Windows::ComApartment apartment;
    if (!apartment.Ready()) {
        say("COM cannot be used in this process");
        return 1;
    }
    // Who may call, and at what authentication level, is the AppID's
    // (AccessPermission): with EOAC_APPID the other arguments are ignored.
    GUID appId{};
    ::CLSIDFromString(kAppId, &appId);
    const HRESULT secured =
        ::CoInitializeSecurity(&appId, -1, nullptr, nullptr, 0, 0, nullptr, EOAC_APPID, nullptr);
    // A failure is only reported; the server goes on serving.
    if (FAILED(secured)) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(secured));
        say(std::string("the AppID's security could not be set (") + code +
            "); COM applies the AppID's permissions itself");
    }

    // The optional lets the policy be built inside the try, where a bad --allow entry throws
    // invalid_argument and becomes exit status 2. It is moved into the handler afterwards.
    std::optional<KeyPolicy> policy;
    try {
        policy = options.allow.empty() ? KeyPolicy::Default() : KeyPolicy::FromEntries(options.allow);
    } catch (const std::invalid_argument& bad) {
        say(bad.what());
        return 2;
    }
    try {
        // A log passed in by the caller is used as it is; the options are consulted only when
        // there is none.
        if (!audit) {
            audit = openAudit(options);
        }
    } catch (const Host::HostError& failure) {
        say(failure.what());
        return 1;
    }
    RequestHandler handler(std::move(*policy), *audit);
    // context and factory refer to handler and lifetime, both of which outlive the class
    // registration in the block below.
    ServerContext context{handler, lifetime};
    WriterClassFactory factory(context);
    {
        const ClassRegistration registration(&factory);
        if (FAILED(registration.Result())) {
            char code[16];
            std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(registration.Result()));
            say(std::string("the writer's class could not be registered with COM (") + code + ")");
            return 1;
        }
        // Called only after registration succeeded, so in service mode SERVICE_RUNNING is reported
        // only once activations can be served.
        registered();
        // Summaries of users whose audit window ended, within 5 s of its end.
        std::mutex mutex;
        std::condition_variable_any wake;
        std::jthread flusher([&](std::stop_token stop) {
            std::unique_lock lock(mutex);
            // The predicate is always false, so wait_for returns false both on a 5 s timeout and
            // on a stop request. The explicit check separates the two: a timeout flushes, a stop
            // leaves without flushing. At the end of the block, the jthread's destructor requests
            // the stop and joins the thread before the class object is revoked.
            while (!wake.wait_for(lock, stop, std::chrono::seconds(5), [] { return false; })) {
                if (stop.stop_requested()) {
                    return;
                }
                handler.FlushAudit();
            }
        });
        // Blocks until the lifetime has been idle for options.idle or is stopped. The block then
        // ends, which stops the flusher and revokes the class object.
        lifetime.WaitUntilIdle(options.idle);
    }
    // Runs after revocation, so no new objects can be created while the summaries left are
    // written.
    handler.FlushAudit(true);
    return 0;
}

} // namespace Halden::Qm::Standard::RegWriter::Windows
