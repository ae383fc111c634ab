#include "utility/FolderAccess.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#include "System/Exception.h"
#include "frame/SourceFiles.h"
#include "frame/Throw.h"
#include "host/DriveService.h"
#include "host/Environment.h"
#include "host/SecurityService.h"
#include "utility/FolderPreparation.h"

namespace Halden::Qm::Standard {

namespace {

// The name buffer holds 255 characters and the terminator; a longer name
// does not fit and its lookup fails.
constexpr int kNameBufferCharacters = 256;

// What makes a folder writable: adding files (FILE_ADD_FILE) and folders
// (FILE_ADD_SUBDIRECTORY) to it, and passing through it (FILE_TRAVERSE).
constexpr std::uint32_t kAddAndTraverse = 0x2 | 0x4 | 0x20;

std::optional<std::filesystem::path> hostPathOf(const System::String& path) {
    return System::Host::Environment::Current().Drives().ResolvePath(path.View());
}

// The account name as the name buffer receives it, or nothing when it does not fit.
std::optional<System::String> fittingName(const std::optional<std::string>& name) {
    if (!name) {
        return std::nullopt;
    }
    System::String text = System::String::FromUtf8(*name);
    if (text.GetLength() >= kNameBufferCharacters) {
        return std::nullopt;
    }
    return text;
}

// Runs a test or change that reports failure as false, whatever the host throws.
template <typename Body> bool falseOnFailure(Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return false;
    }
}

} // namespace

bool getWellKnownAccountName(std::uint32_t sidType, System::String& name) {
    return falseOnFailure([&] {
        const auto found =
            fittingName(System::Host::Environment::Current().Security().WellKnownAccountName(sidType));
        if (!found) {
            return false;
        }
        name = *found;
        return true;
    });
}

bool hasFullControl(const System::String& path, const System::String& account) {
    return falseOnFailure([&] {
        const auto resolved = hostPathOf(path);
        if (!resolved) {
            return false;
        }
        const auto entries = System::Host::Environment::Current().Security().ReadAccessList(*resolved);
        std::uint32_t accumulated = 0;
        for (const auto& entry : entries) {
            // An account without a name ends the walk: only the entries
            // before it count.
            const auto name = fittingName(entry.account);
            if (!name) {
                break;
            }
            if (name->Equals(account)) {
                accumulated |= entry.mask;
            }
        }
        return (accumulated & kFileAllAccess) == kFileAllAccess;
    });
}

bool grantFullControl(const System::String& path, const System::String& account) {
    return falseOnFailure([&] {
        const auto resolved = hostPathOf(path);
        if (!resolved) {
            return false;
        }
        System::Host::Environment::Current().Security().GrantFullControl(*resolved, account.ToUtf8());
        return true;
    });
}

bool usersHaveFullControl(const System::String& path) {
    System::String users;
    return getWellKnownAccountName(kWinBuiltinUsersSid, users) && hasFullControl(path, users);
}

bool usersMayAlreadyWrite(const System::String& path) {
    return falseOnFailure([&] {
        const auto resolved = hostPathOf(path);
        if (!resolved) {
            return false;
        }
        auto& security = System::Host::Environment::Current().Security();
        // The accounts every limited user belongs to, by the names the host
        // gives them; one the host does not have names nothing.
        std::vector<System::String> everyone;
        for (const std::uint32_t sidType :
             {kWinBuiltinUsersSid, System::Host::kWinWorldSid, System::Host::kWinAuthenticatedUserSid}) {
            if (const auto name = fittingName(security.WellKnownAccountName(sidType))) {
                everyone.push_back(*name);
            }
        }
        std::uint32_t allowed = 0;
        std::uint32_t denied = 0;
        for (const auto& entry : security.ReadAccessList(*resolved)) {
            const auto name = fittingName(entry.account);
            if (!name || std::none_of(everyone.begin(), everyone.end(),
                                      [&](const System::String& account) { return name->Equals(account); })) {
                continue;
            }
            (entry.type == System::Host::AccessEntry::Type::Deny ? denied : allowed) |= entry.mask;
        }
        return (allowed & kAddAndTraverse) == kAddAndTraverse && (denied & kAddAndTraverse) == 0;
    });
}

bool addUsersFullControl(const System::String& path) {
    System::String users;
    return getWellKnownAccountName(kWinBuiltinUsersSid, users) && grantFullControl(path, users);
}

void grantUsersFullControl(const System::String& path) {
    try {
        const FolderPath folder(path);
        if (!usersHaveFullControl(folder.m_path)) {
            addUsersFullControl(folder.m_path); // a failed grant is not reported
        }
    } catch (...) {
        HALDEN_QM_THROW(Frame::kStandardUtilityFile,
                        System::IO::IOException(System::String(u"アクセス権限の変更に失敗しました"), 0, 0));
    }
}

} // namespace Halden::Qm::Standard
