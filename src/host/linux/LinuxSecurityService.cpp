#include <acl/libacl.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/acl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "host/HostError.h"
#include "host/SecurityService.h"
#include "host/linux/ContainedPath.h"
#include "host/linux/FileDescriptor.h"
#include "host/linux/NameService.h"

namespace Halden::Qm::System::Host {

SecurityService::~SecurityService() = default;

namespace {

constexpr const char* kUsersGroup = "users";
constexpr const char* kEveryone = "Everyone";

struct AclFree {
    void operator()(void* object) const noexcept { acl_free(object); }
};
using Acl = std::unique_ptr<std::remove_pointer_t<acl_t>, AclFree>;

struct GroupEntry {
    gid_t gid = 0;
    std::string name;
};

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
    if (error == EOPNOTSUPP || error == ENOTSUP) {
        throw HostError(HostErrorKind::IoFailure,
                        "the file system of " + path.string() + " has no access lists");
    }
    ThrowErrno(error, what, path);
}

// How a file is opened for its access lists.
enum class Reach {
    Contained, // beneath its drive's root, links that stay on the drive followed
    AsNamed,   // beneath its drive's root, no link followed at all
};

// A file or folder opened for its access lists: beneath its drive's root, so
// that no link planted on the way leads the change out of the drive (or, for
// a change, anywhere but where the caller named). The lists are then read and
// written through the descriptor's path, on that very file.
class OpenedFile {
public:
    OpenedFile(const std::filesystem::path& path, Reach reach)
        : m_path(path), m_fd(reach == Reach::AsNamed ? OpenContainedWithoutLinks(path, O_PATH)
                                                     : OpenContained(path, O_PATH)),
          m_reached(DescriptorPath(m_fd)) {
        if (!m_fd.IsOpen()) {
            if (reach == Reach::AsNamed && errno == ELOOP) {
                throw HostError(HostErrorKind::AccessDenied,
                                "cannot open " + path.string() + ": a symbolic link on the way");
            }
            ThrowOpenError(errno, "cannot open", path);
        }
        if (::fstat(m_fd.Get(), &m_status) != 0) {
            ThrowErrno(errno, "cannot examine", path);
        }
    }

    const struct stat& Status() const noexcept { return m_status; }

    Acl Read(acl_type_t type) const {
        Acl acl(acl_get_file(m_reached.c_str(), type));
        if (!acl) {
            throwAclError(errno, "cannot read the access list of", m_path);
        }
        return acl;
    }

    void Write(acl_type_t type, const Acl& acl) const {
        if (acl_set_file(m_reached.c_str(), type, acl.get()) != 0) {
            throwAclError(errno, "cannot write the access list of", m_path);
        }
    }

    const std::filesystem::path& Path() const noexcept { return m_path; }

private:
    std::filesystem::path m_path;
    FileDescriptor m_fd;
    std::string m_reached;
    struct stat m_status {};
};

// The entries of an ACL in its order.
std::vector<acl_entry_t> entriesOf(acl_t acl) {
    std::vector<acl_entry_t> entries;
    acl_entry_t entry = nullptr;
    for (int found = acl_get_entry(acl, ACL_FIRST_ENTRY, &entry); found == 1;
         found = acl_get_entry(acl, ACL_NEXT_ENTRY, &entry)) {
        entries.push_back(entry);
    }
    return entries;
}

acl_tag_t tagOf(acl_entry_t entry) {
    acl_tag_t tag = ACL_UNDEFINED_TAG;
    acl_get_tag_type(entry, &tag);
    return tag;
}

// The read, write and execute bits of an entry (4, 2, 1).
unsigned permissionsOf(acl_entry_t entry) {
    acl_permset_t permissions = nullptr;
    if (acl_get_permset(entry, &permissions) != 0) {
        return 0;
    }
    return (acl_get_perm(permissions, ACL_READ) == 1 ? 4U : 0U) |
           (acl_get_perm(permissions, ACL_WRITE) == 1 ? 2U : 0U) |
           (acl_get_perm(permissions, ACL_EXECUTE) == 1 ? 1U : 0U);
}

// The id that a named entry names.
std::optional<id_t> qualifierOf(acl_entry_t entry) {
    void* qualifier = acl_get_qualifier(entry);
    if (qualifier == nullptr) {
        return std::nullopt;
    }
    const id_t id = *static_cast<id_t*>(qualifier);
    acl_free(qualifier);
    return id;
}

std::uint32_t maskOf(unsigned permissions) {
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

// Before the mask is widened for a grant, every other entry of the group class
// (named users, the owning group, named groups) is lowered to what the mask
// let it have, so that the grant changes only what it names.
void keepEffectiveRights(acl_t acl, const Trustee& granted, const std::filesystem::path& path) {
    std::optional<unsigned> mask;
    for (acl_entry_t entry : entriesOf(acl)) {
        if (tagOf(entry) == ACL_MASK) {
            mask = permissionsOf(entry);
        }
    }
    if (!mask) {
        return; // no mask: every entry already has what it shows
    }
    for (acl_entry_t entry : entriesOf(acl)) {
        const acl_tag_t tag = tagOf(entry);
        if ((tag == granted.tag && qualifierOf(entry) == granted.id) ||
            (tag != ACL_USER && tag != ACL_GROUP && tag != ACL_GROUP_OBJ)) {
            continue;
        }
        acl_permset_t permissions = nullptr;
        if (acl_get_permset(entry, &permissions) != 0) {
            throwAclError(errno, "cannot read an access entry of", path);
        }
        const std::pair<acl_perm_t, unsigned> bits[] = {{ACL_READ, 4U}, {ACL_WRITE, 2U}, {ACL_EXECUTE, 1U}};
        for (const auto& [perm, bit] : bits) {
            if ((*mask & bit) == 0 && acl_delete_perm(permissions, perm) != 0) {
                throwAclError(errno, "cannot lower an access entry of", path);
            }
        }
        if (acl_set_permset(entry, permissions) != 0) {
            throwAclError(errno, "cannot lower an access entry of", path);
        }
    }
}

// Sets the trustee's entry to rwx, making it when missing, and widens the mask.
void grantIn(Acl& acl, const Trustee& trustee, const std::filesystem::path& path) {
    acl_entry_t target = nullptr;
    for (acl_entry_t entry : entriesOf(acl.get())) {
        if (tagOf(entry) == trustee.tag && qualifierOf(entry) == trustee.id) {
            target = entry;
            break;
        }
    }
    if (target == nullptr) {
        acl_t raw = acl.release();
        const int made = acl_create_entry(&raw, &target);
        acl.reset(raw);
        if (made != 0 || acl_set_tag_type(target, trustee.tag) != 0 ||
            acl_set_qualifier(target, &trustee.id) != 0) {
            throwAclError(errno, "cannot make an access entry for", path);
        }
    }
    acl_permset_t permissions = nullptr;
    if (acl_get_permset(target, &permissions) != 0 || acl_clear_perms(permissions) != 0 ||
        acl_add_perm(permissions, ACL_READ) != 0 || acl_add_perm(permissions, ACL_WRITE) != 0 ||
        acl_add_perm(permissions, ACL_EXECUTE) != 0 || acl_set_permset(target, permissions) != 0) {
        throwAclError(errno, "cannot set an access entry for", path);
    }
    keepEffectiveRights(acl.get(), trustee, path);
    acl_t raw = acl.release();
    const int calculated = acl_calc_mask(&raw);
    acl.reset(raw);
    if (calculated != 0 || acl_valid(acl.get()) != 0) {
        throwAclError(errno, "cannot complete the access list of", path);
    }
}

// A default ACL to start from when a folder has none: the owner, owning-group
// and other entries of its access ACL, so new files get what they got before.
Acl baseDefaultOf(acl_t access, const std::filesystem::path& path) {
    Acl base(acl_init(4));
    if (!base) {
        throwAclError(errno, "cannot make a default access list for", path);
    }
    for (acl_entry_t entry : entriesOf(access)) {
        const acl_tag_t tag = tagOf(entry);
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

[[noreturn]] void throwDriveRoot(const std::filesystem::path& path) {
    throw HostError(HostErrorKind::AccessDenied,
                    "cannot grant access to " + path.string() + ": it is the root of a drive");
}

class LinuxSecurityService final : public SecurityService {
public:
    std::optional<std::string> WellKnownAccountName(std::uint32_t sidType) override {
        if (sidType == kWinWorldSid) {
            return std::string(kEveryone); // the ACL's other entry, as access lists show it
        }
        if (sidType != kWinBuiltinUsersSid) {
            return std::nullopt;
        }
        // The name as the name service gives it with the group's entry.
        const auto entry = groupNamed(kUsersGroup);
        return entry ? std::optional<std::string>(entry->name) : std::nullopt;
    }

    std::vector<AccessEntry> ReadAccessList(const std::filesystem::path& path) override {
        const OpenedFile file(path, Reach::Contained);
        const struct stat& status = file.Status();
        const Acl acl = file.Read(ACL_TYPE_ACCESS);
        const std::vector<acl_entry_t> entries = entriesOf(acl.get());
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
                item.account = userName(status.st_uid);
                item.mask = maskOf(permissions);
                break;
            case ACL_USER: {
                const auto uid = qualifierOf(entry);
                item.account = uid ? userName(*uid) : std::nullopt;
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
        // A drive's root stays the administrator's: opened to every user, its
        // new folders would be theirs to turn into links. It is known by its
        // name and, once opened, by its identity, whatever name reached it.
        if (const auto contained = DriveContaining(path); contained && contained->relative == ".") {
            throwDriveRoot(path);
        }
        const Trustee trustee = trusteeOf(account);
        // The grant reaches only the file named: a link on the way, even one
        // that stays on the drive, could have been put there by any member of
        // the group to turn the grant onto a folder of someone else's choosing.
        const OpenedFile file(path, Reach::AsNamed);
        if (IsDriveRoot(file.Status())) {
            throwDriveRoot(path);
        }
        Acl access = file.Read(ACL_TYPE_ACCESS);
        // The default ACL first: once the access list shows the grant, new
        // files inherit it too.
        if (S_ISDIR(file.Status().st_mode)) {
            Acl inherited = file.Read(ACL_TYPE_DEFAULT);
            if (acl_entries(inherited.get()) <= 0) {
                inherited = baseDefaultOf(access.get(), path);
            }
            grantIn(inherited, trustee, path);
            file.Write(ACL_TYPE_DEFAULT, inherited);
        }
        grantIn(access, trustee, path);
        file.Write(ACL_TYPE_ACCESS, access);
    }
};

} // namespace

std::unique_ptr<SecurityService> MakeLinuxSecurityService() {
    return std::make_unique<LinuxSecurityService>();
}

} // namespace Halden::Qm::System::Host
