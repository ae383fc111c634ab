#include "RequestHandler.h"

#include <cstdio>
#include <exception>
#include <optional>

#include "System/Exception.h"
#include "System/String.h"
#include "host/HostError.h"
#include "host/RegistryHive.h"

namespace Halden::Qm::Standard::RegWriter {

namespace {

namespace Host = System::Host;
using Host::WriterProtocol::ErrorKind;
using Host::WriterProtocol::Reply;
using Host::WriterProtocol::Request;

std::optional<Host::RegistryData> dataOf(const Host::Variant& value) {
    switch (value.vt) {
    case Host::VT_BSTR:
        return Host::RegistryData(value.text);
    case Host::VT_UI4:
        return Host::RegistryData(value.number);
    case Host::VT_ARRAY | Host::VT_BSTR:
        return Host::RegistryData(value.texts);
    case Host::VT_ARRAY | Host::VT_UI1:
        return Host::RegistryData(value.bytes);
    default:
        return std::nullopt; // VT_ERROR: the caller could not build the value
    }
}

void logFailure(const char* what) { std::fprintf(stderr, "standard-regwriter: %s\n", what); }

} // namespace

Reply RequestHandler::Handle(const Peer& peer, const Request& request) {
    const Root root =
        Host::WriterProtocol::IsClassesRoot(request.operation) ? Root::ClassesRoot : Root::LocalMachine;
    const bool setsValue = Host::WriterProtocol::SetsValue(request.operation);
    AuditRecord record{peer,
                       Host::WriterProtocol::OperationName(request.operation),
                       RootName(root),
                       request.keyPath,
                       setsValue ? std::optional(request.valueName) : std::nullopt,
                       {},
                       0,
                       {}};
    const auto finish = [&](System::Win32::HRESULT result, ErrorKind error, const char* outcome,
                            std::string reason) {
        record.outcome = outcome;
        record.result = result;
        record.reason = std::move(reason);
        m_audit.Write(record);
        return Reply{result, error, System::String::FromUtf8(record.reason).Str()};
    };

    std::string error;
    const auto key = KeyPath::Parse(request.keyPath, error);
    if (!key) {
        return finish(Host::E_INVALIDARG, ErrorKind::Malformed, "invalid", error);
    }
    if (!m_policy.Allows(root, *key)) {
        return finish(Host::E_ACCESSDENIED, ErrorKind::Refused, "refused",
                      "the key is outside the keys this service writes");
    }
    std::optional<Host::RegistryData> data;
    if (setsValue) {
        if (request.valueName.find(u'\0') != std::u16string::npos) {
            return finish(Host::E_INVALIDARG, ErrorKind::Malformed, "invalid",
                          "the value name contains a NUL character");
        }
        data = dataOf(request.value);
        if (!data) {
            return finish(Host::E_INVALIDARG, ErrorKind::Malformed, "invalid",
                          "the value is an error variant, not data");
        }
    }

    try {
        const auto hive = Host::RegistryHive::OpenMachine(true);
        const auto path = HivePath(root, *key).Joined();
        if (data) {
            hive->SetValue(path, request.valueName, *data);
        } else {
            hive->CreateKey(path);
        }
    } catch (const Host::HostError& failure) {
        logFailure(failure.what());
        if (failure.Kind() == Host::HostErrorKind::AccessDenied) {
            return finish(Host::E_ACCESSDENIED, ErrorKind::WriteFailed, "failed",
                          "the service may not write the machine hive");
        }
        return finish(System::Win32::E_FAIL, ErrorKind::WriteFailed, "failed",
                      "the machine hive could not be written");
    } catch (const System::Exception& failure) {
        logFailure(failure.GetMessageW().ToUtf8().c_str());
        return finish(System::Win32::E_FAIL, ErrorKind::WriteFailed, "failed",
                      "the machine hive could not be written");
    } catch (const std::exception& failure) {
        logFailure(failure.what());
        return finish(System::Win32::E_FAIL, ErrorKind::WriteFailed, "failed",
                      "the machine hive could not be written");
    }
    return finish(System::Win32::S_OK, ErrorKind::None, "accepted", {});
}

Reply RequestHandler::Malformed(const Peer& peer, const std::string& reason) {
    AuditRecord record{peer, "-", "-", {}, std::nullopt, "invalid", Host::E_INVALIDARG, reason};
    m_audit.Write(record);
    return Reply{Host::E_INVALIDARG, ErrorKind::Malformed, System::String::FromUtf8(reason).Str()};
}

} // namespace Halden::Qm::Standard::RegWriter
