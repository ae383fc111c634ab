/*
 * Maps the library's access-list requests onto POSIX ACLs through libacl and the name service.
 * ReadAccessList reads the access ACL and turns each owner, user, group and other entry into an
 * account name and a generic access mask, limited by the ACL's mask entry where POSIX applies it.
 * GrantFullControl resolves an account to a group or user id and gives it rwx in the access ACL
 * and, for a directory, in the default ACL as well. The only well-known account it names is the
 * builtin users group, taken from the local group called users.
 */
#include <acl/libacl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/acl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "host/HostError.h"
#include "host/NameService.h"
#include "host/SecurityService.h"

namespace Halden::Qm::System::Host {

SecurityService::~SecurityService() = default;

namespace {

constexpr const char* kUsersGroup = "users";
constexpr const char* kEveryone = "Everyone";

// Owns an ACL object so that every exit, a throw included, frees it with acl_free.
struct AclFree {
    void operator()(void* object) const noexcept { acl_free(object); }
};
using Acl = std::unique_ptr<std::remove_pointer_t<acl_t>, AclFree>;

struct GroupEntry {
    gid_t gid = 0;
    std::string name;
};

// The lambda copies the gid and name out while the reentrant call's buffer still holds the
// strings, and only when the call succeeded and returned an entry.
std::optional<GroupEntry> groupNamed(const std::string& name) {
    GroupEntry entry;
    group foundGroup{};
    const bool found =
        LookUpNameService(foundGroup, [&](group* out, char* buffer, std::size_t size, group** result) {
            const int error = getgrnam_r(name.c_str(), out, buffer, size, result);
            if (error == 0 && *result != nullptr) {
                entry = GroupEntry{out->gr_gid, out->gr_name};
            }
            return error;
        });
    return found ? std::optional<GroupEntry>(entry) : std::nullopt;
}

// Same pattern as groupNamed, keyed by uid, copying pw_name into a string that outlives the lookup
// buffer.
std::optional<std::string> userName(uid_t uid) {
    std::string name;
    passwd foundPasswd{};
    const bool found =
        LookUpNameService(foundPasswd, [&](passwd* out, char* buffer, std::size_t size, passwd** result) {
            const int error = getpwuid_r(uid, out, buffer, size, result);
            if (error == 0 && *result != nullptr) {
                name = out->pw_name;
            }
            return error;
        });
    return found ? std::optional<std::string>(name) : std::nullopt;
}

std::optional<uid_t> userId(const std::string& name) {
    uid_t uid = 0;
    passwd foundPasswd{};
    const bool found =
        LookUpNameService(foundPasswd, [&](passwd* out, char* buffer, std::size_t size, passwd** result) {
            const int error = getpwnam_r(name.c_str(), out, buffer, size, result);
            if (error == 0 && *result != nullptr) {
                uid = out->pw_uid;
            }
            return error;
        });
    return found ? std::optional<uid_t>(uid) : std::nullopt;
}

// A failed ACL call on path; a file system that keeps no ACLs says so.
[[noreturn]] void throwAclError(int error, const std::string& what, const std::filesystem::path& path) {
    // These codes from an ACL call mean that the file system keeps no ACLs; they are reported as
    // IoFailure instead of going through the errno mapping.
    if (error == EOPNOTSUPP || error == ENOTSUP) {
        throw HostError(HostErrorKind::IoFailure,
                        "the file system of " + path.string() + " has no access lists");
    }
    ThrowErrno(error, what, path);
}

struct stat statusOf(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        ThrowErrno(errno, "cannot examine", path);
    }
    return status;
}

Acl readAcl(const std::filesystem::path& path, acl_type_t type) {
    Acl acl(acl_get_file(path.c_str(), type));
    if (!acl) {
        throwAclError(errno, "cannot read the access list of", path);
    }
    return acl;
}

// The entries of an ACL in its order.
std::vector<acl_entry_t> entriesOf(acl_t acl) {
    std::vector<acl_entry_t> entries;
    acl_entry_t entry = nullptr;
    // acl_get_entry returns 1 while entries remain, 0 at the end and -1 on error, so an error ends
    // the list early.
    for (int found = acl_get_entry(acl, ACL_FIRST_ENTRY, &entry); found == 1;
         found = acl_get_entry(acl, ACL_NEXT_ENTRY, &entry)) {
        entries.push_back(entry);
    }
    return entries;
}

acl_tag_t tagOf(acl_entry_t entry) {
    acl_tag_t tag = ACL_UNDEFINED_TAG;
    // On failure the tag stays ACL_UNDEFINED_TAG, which matches no trustee and no case in
    // ReadAccessList.
    acl_get_tag_type(entry, &tag);
    return tag;
}

// The read, write and execute bits of an entry (4, 2, 1).
unsigned permissionsOf(acl_entry_t entry) {
    acl_permset_t permissions = nullptr;
    // An entry whose permission set cannot be read counts as having no rights.
    if (acl_get_permset(entry, &permissions) != 0) {
        return 0;
    }
    return (acl_get_perm(permissions, ACL_READ) == 1 ? 4U : 0U) |
           (acl_get_perm(permissions, ACL_WRITE) == 1 ? 2U : 0U) |
           (acl_get_perm(permissions, ACL_EXECUTE) == 1 ? 1U : 0U);
}

// The id that a named entry names.
std::optional<id_t> qualifierOf(acl_entry_t entry) {
    // acl_get_qualifier returns an allocated copy of the id, which is freed here after it is read;
    // owner, owning-group, other and mask entries have no qualifier and give nothing.
    void* qualifier = acl_get_qualifier(entry);
    if (qualifier == nullptr) {
        return std::nullopt;
    }
    const id_t id = *static_cast<id_t*>(qualifier);
    acl_free(qualifier);
    return id;
}

std::uint32_t maskOf(unsigned permissions) {
    // Only rwx maps to full access; for example r-x (5) becomes generic read plus generic execute.
    if (permissions == 7) {
        return kFileAllAccess;
    }
    return ((permissions & 4U) != 0 ? kFileGenericRead : 0U) |
           ((permissions & 2U) != 0 ? kFileGenericWrite : 0U) |
           ((permissions & 1U) != 0 ? kFileGenericExecute : 0U);
}

// Who an account name stands for: a group first, as the access lists the
// library grants are for groups, else a user.
struct Trustee {
    acl_tag_t tag;
    id_t id;
};

Trustee trusteeOf(std::string_view account) {
    const std::string name(account);
    if (const auto entry = groupNamed(name)) {
        return {ACL_GROUP, entry->gid};
    }
    if (const auto uid = userId(name)) {
        return {ACL_USER, *uid};
    }
    throw HostError(HostErrorKind::NotFound, "no account named " + name);
}

// Sets the trustee's entry to rwx, making it when missing, and widens the mask.
void grantIn(Acl& acl, const Trustee& trustee, const std::filesystem::path& path) {
    acl_entry_t target = nullptr;
    for (acl_entry_t entry : entriesOf(acl.get())) {
        // An entry without a qualifier gives an empty optional, which never equals an id, so only
        // a named entry with the same tag and id is reused.
        if (tagOf(entry) == trustee.tag && qualifierOf(entry) == trustee.id) {
            target = entry;
            break;
        }
    }
    if (target == nullptr) {
        // acl_create_entry and acl_calc_mask take the ACL by address and may reallocate it, so the
        // holder gives up ownership for the call and takes back whatever pointer comes back.
        acl_t raw = acl.release();
        const int made = acl_create_entry(&raw, &target);
        acl.reset(raw);
        if (made != 0 || acl_set_tag_type(target, trustee.tag) != 0 ||
            acl_set_qualifier(target, &trustee.id) != 0) {
            throwAclError(errno, "cannot make an access entry for", path);
        }
    }
    acl_permset_t permissions = nullptr;
    // The permission set is cleared first, so the entry ends with exactly read, write and execute,
    // whatever it held before.
    if (acl_get_permset(target, &permissions) != 0 || acl_clear_perms(permissions) != 0 ||
        acl_add_perm(permissions, ACL_READ) != 0 || acl_add_perm(permissions, ACL_WRITE) != 0 ||
        acl_add_perm(permissions, ACL_EXECUTE) != 0 || acl_set_permset(target, permissions) != 0) {
        throwAclError(errno, "cannot set an access entry for", path);
    }
    acl_t raw = acl.release();
    const int calculated = acl_calc_mask(&raw);
    acl.reset(raw);
    // acl_calc_mask sets the mask to the union of the group-class entries and adds a mask entry
    // when none exists; acl_valid rejects a list that lacks a required entry or repeats one.
    if (calculated != 0 || acl_valid(acl.get()) != 0) {
        throwAclError(errno, "cannot complete the access list of", path);
    }
}

// A default ACL to start from when a folder has none: the owner, owning-group
// and other entries of its access ACL, so new files get what they got before.
Acl baseDefaultOf(acl_t access, const std::filesystem::path& path) {
    // acl_init takes only a starting capacity; the list begins empty and receives the required
    // base entries below.
    Acl base(acl_init(4));
    if (!base) {
        throwAclError(errno, "cannot make a default access list for", path);
    }
    for (acl_entry_t entry : entriesOf(access)) {
        const acl_tag_t tag = tagOf(entry);
        // Named entries and the mask are left out; grantIn adds the new named entry and the mask
        // it then needs.
        if (tag != ACL_USER_OBJ && tag != ACL_GROUP_OBJ && tag != ACL_OTHER) {
            continue;
        }
        acl_t raw = base.release();
        acl_entry_t copy = nullptr;
        const int made = acl_create_entry(&raw, &copy);
        base.reset(raw);
        if (made != 0 || acl_copy_entry(copy, entry) != 0) {
            throwAclError(errno, "cannot make a default access list for", path);
        }
    }
    return base;
}

void writeAcl(const std::filesystem::path& path, acl_type_t type, const Acl& acl) {
    if (acl_set_file(path.c_str(), type, acl.get()) != 0) {
        throwAclError(errno, "cannot write the access list of", path);
    }
}

class LinuxSecurityService final : public SecurityService {
public:
    std::optional<std::string> WellKnownAccountName(std::uint32_t sidType) override {
        // Only the builtin users SID is answered; every other SID type gives nothing.
        if (sidType != kWinBuiltinUsersSid) {
            return std::nullopt;
        }
        // The name as the name service gives it with the group's entry.
        const auto entry = groupNamed(kUsersGroup);
        return entry ? std::optional<std::string>(entry->name) : std::nullopt;
    }

    std::vector<AccessEntry> ReadAccessList(const std::filesystem::path& path) override {
        const struct stat status = statusOf(path);
        const Acl acl = readAcl(path, ACL_TYPE_ACCESS);
        const std::vector<acl_entry_t> entries = entriesOf(acl.get());
        // Starts at 7 so that a minimal ACL, which has no mask entry, limits nothing.
        unsigned groupClassLimit = 7;
        for (acl_entry_t entry : entries) {
            if (tagOf(entry) == ACL_MASK) {
                groupClassLimit = permissionsOf(entry);
            }
        }
        std::vector<AccessEntry> list;
        for (acl_entry_t entry : entries) {
            const unsigned permissions = permissionsOf(entry);
            AccessEntry item;
            switch (tagOf(entry)) {
            case ACL_USER_OBJ:
                // The owner entry carries no qualifier, so its account comes from the file's owner
                // uid; the mask never limits the owner or the other entry.
                item.account = userName(status.st_uid);
                item.mask = maskOf(permissions);
                break;
            case ACL_USER: {
                const auto uid = qualifierOf(entry);
                // When no name comes back, the entry is still listed, with an empty account.
                item.account = uid ? userName(*uid) : std::nullopt;
                // Named users, the owning group and named groups keep only the rights that are
                // also in the mask: a group entry of rwx under a mask of r-x yields read plus
                // execute.
                item.mask = maskOf(permissions & groupClassLimit);
                break;
            }
            case ACL_GROUP_OBJ:
                item.account = GroupNameOf(status.st_gid);
                item.mask = maskOf(permissions & groupClassLimit);
                break;
            case ACL_GROUP: {
                const auto gid = qualifierOf(entry);
                item.account = gid ? GroupNameOf(*gid) : std::nullopt;
                item.mask = maskOf(permissions & groupClassLimit);
                break;
            }
            case ACL_OTHER:
                item.account = kEveryone;
                item.mask = maskOf(permissions);
                break;
            default:
                continue; // the mask limits the entries above and is none itself
            }
            list.push_back(std::move(item));
        }
        return list;
    }

    void GrantFullControl(const std::filesystem::path& path, std::string_view account) override {
        // The account is resolved before any ACL is read, so an unknown name throws NotFound
        // without touching the file.
        const Trustee trustee = trusteeOf(account);
        const struct stat status = statusOf(path);
        Acl access = readAcl(path, ACL_TYPE_ACCESS);
        // The default ACL first: once the access list shows the grant, new
        // files inherit it too.
        if (S_ISDIR(status.st_mode)) {
            Acl inherited = readAcl(path, ACL_TYPE_DEFAULT);
            // A directory with no default ACL gets one built from the base entries of its access
            // ACL, since a named entry cannot stand alone in an empty default list.
            if (acl_entries(inherited.get()) <= 0) {
                inherited = baseDefaultOf(access.get(), path);
            }
            grantIn(inherited, trustee, path);
            writeAcl(path, ACL_TYPE_DEFAULT, inherited);
        }
        grantIn(access, trustee, path);
        writeAcl(path, ACL_TYPE_ACCESS, access);
    }
};

} // namespace

std::unique_ptr<SecurityService> MakeLinuxSecurityService() {
    return std::make_unique<LinuxSecurityService>();
}

} // namespace Halden::Qm::System::Host
