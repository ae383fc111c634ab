#include <string>
#include <variant>

#include "Commands.h"
#include "RegOperations.h"
#include "Standard/IStandardUtility.h"
#include "Standard/LtdUserSupportRegistryKey.h"
#include "Standard/VistaSupportRegistryKey.h"
#include "Standard/VistaUtility.h"
#include "WriterOutcome.h"
#include "module/CommandSupport.h"

namespace Halden::Qm::Standard::Cli {

namespace {

namespace Win32 = System::Win32;
using System::String;

template <typename Key> void writeValue(Key& key, const String& name, const TypedValue& value) {
    std::visit([&](const auto& typed) { key.SetValue(name, typed); }, value);
}

// Whether VistaSupportRegistryKey writes this root itself rather than through
// the registry writer: always the current user's keys, machine keys only with
// an elevated token (it then throws what fails).
bool writesDirectly(Win32::HKEY root) {
    if (root == Win32::HKEY_CURRENT_USER) {
        return true;
    }
    IStandardUtility* utility = CreateStandardUtility();
    const bool elevated = utility != nullptr && utility->IsRunningAsAdministrator();
    DestroyStandardUtility(utility);
    return elevated;
}

} // namespace

void RunSet(const RegArguments& args) {
    RequireReadableMachineConfig();
    const Win32::HKEY root = ParseRoot(args.root);
    if (root == Win32::HKEY_USERS) {
        throw CLI::ValidationError("ROOT", "the library's keys write nothing under HKU");
    }
    const auto type = ParseType(args.type);
    if (!type) {
        throw CLI::ValidationError("TYPE", "give one of sz, dword, multi_sz, binary");
    }
    if ((*type == ValueType::Text || *type == ValueType::Number) && args.values.size() != 1) {
        throw CLI::ValidationError("VALUE", "sz and dword take exactly one value");
    }
    const TypedValue value = ParseValue(args, *type);
    const String path = String::FromUtf8(args.key);
    const String name = String::FromUtf8(args.name);
    const std::string where = "value '" + args.name + "' under " + KeyText(args) + ": ";

    // The library's keys report a skipped or refused write to no one: the
    // writer's own result tells it, and failures of a direct write are thrown.
    // A key opened writable is made when missing, and the registry writer makes
    // the key of a value it sets.
    CommandSupport::ClearLastRegistryWriterResult();
    try {
        if (args.shadow) {
            LtdUserSupportRegistryKey key(root, path, true);
            writeValue(key, name, value);
            return;
        }
        VistaSupportRegistryKey key(root, path, true);
        writeValue(key, name, value);
    } catch (...) {
        Fail(where + "not written: " + CommandSupport::FailureText());
    }
    if (const auto result = CommandSupport::LastRegistryWriterResult()) {
        if (const auto failure = WriterFailure(*result)) {
            Fail(where + *failure);
        }
        return;
    }
    if (writesDirectly(root)) {
        return;
    }
    // Neither the writer nor the hive was reached: on Vista or newer no service
    // took the connection; before it a process without rights writes nothing.
    Fail(where + (VistaUtility::IsWinVistaOrNewer()
                      ? "skipped: no registry writer service answers"
                      : "skipped: before Vista a process without an elevated token writes no machine key"));
}

} // namespace Halden::Qm::Standard::Cli
