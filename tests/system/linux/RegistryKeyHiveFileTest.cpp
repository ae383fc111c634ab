/*
 * Exercises RegistryKey over the Linux backend's hive files, inside the per-test prefix that
 * PrefixTest provides. One test plants an unreadable machine hive and opens a user hive directory
 * to others, then checks which exceptions come back. Another holds three hundred open keys and
 * compares the process's descriptor count before and after. The last runs only as root: it writes
 * machine and user values, then runs checks in a child process that first calls BecomeNobody, and
 * each failed check is reported as its own exit code.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "System/Exception.h"
#include "System/Win32/RegistryKey.h"
#include "support/ChildProcess.h"
#include "support/TestPrefix.h"

// Registry keys over the Linux backend's hive files: their failures, their
// descriptors and their owners' rights.
namespace {

using namespace Halden::Qm::System;
using Win32::HKEY;
using Win32::HKEY_CLASSES_ROOT;
using Win32::HKEY_CURRENT_USER;
using Win32::HKEY_LOCAL_MACHINE;
using Win32::RegistryKey;
using RegistryKeyHiveFileTest = Halden::Qm::Testing::PrefixTest;

// Host failures reach the caller as the exceptions RegistryKey documents.
TEST_F(RegistryKeyHiveFileTest, HostFailuresBecomeTheDocumentedExceptions) {
    // A machine hive that is no hive: reading it is an I/O error.
    m_prefix.WriteFile("registry/machine.db", std::string(4096, 'x'));
    // The 4096 bytes of 'x' written above are not a hive, so a read-only open followed by GetValue
    // and a writable open must both end in IOException.
    String text;
    EXPECT_THROW(RegistryKey(HKEY_LOCAL_MACHINE, u"Software", false).GetValue(u"x", text), IO::IOException);
    EXPECT_THROW(RegistryKey(HKEY_LOCAL_MACHINE, u"Software", true), IO::IOException);
    // A user hive directory open to others is refused.
    const auto own = m_prefix.Path() / "registry" / "users" / std::to_string(geteuid());
    // The directory is named after the effective uid under the prefix; mode 0755 lets group and
    // others read and enter it, which even a read-only open must refuse.
    std::filesystem::create_directories(own);
    std::filesystem::permissions(own, std::filesystem::perms(0755));
    EXPECT_THROW(RegistryKey(HKEY_CURRENT_USER, String(), false), UnauthorizedAccessException);
}

// Counts the entries of /proc/self/fd, which include "." and ".." and the descriptor opendir
// holds; these extras are the same in every count, so only differences matter. Returns 0 when the
// directory cannot be opened.
int openDescriptors() {
    int count = 0;
    if (DIR* directory = opendir("/proc/self/fd")) {
        while (readdir(directory) != nullptr) {
            ++count;
        }
        closedir(directory);
    }
    return count;
}

// Keys share the process's open hives: many open keys hold no descriptor each.
TEST_F(RegistryKeyHiveFileTest, OpenKeysShareTheHives) {
    // Writing first creates both hives and the value x, so the reads below find it and any
    // descriptors for the hives are already open before the first count.
    RegistryKey(HKEY_CURRENT_USER, u"Software", true).SetValue(u"x", String(u"y"));
    RegistryKey(HKEY_LOCAL_MACHINE, u"Software", true).SetValue(u"x", String(u"y"));
    const int before = openDescriptors();
    std::vector<std::unique_ptr<RegistryKey>> keys;
    // 100 rounds over three roots keep 300 keys alive in keys until the final count, so a
    // descriptor held by each key would show as about 300 more.
    for (int index = 0; index < 100; ++index) {
        for (const HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT}) {
            keys.push_back(std::make_unique<RegistryKey>(root, u"Software", false));
            String text;
            keys.back()->GetValue(u"x", text);
        }
    }
    EXPECT_LE(openDescriptors(), before + 2); // at most the machine hive's reader, and a journal
}

TEST_F(RegistryKeyHiveFileTest, AnUnprivilegedUserReadsTheMachineAndWritesOnlyTheirOwn) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    // Opened to others so the child, once unprivileged, can still reach the hives under the
    // prefix.
    std::filesystem::permissions(m_prefix.Path(), std::filesystem::perms(0755));
    RegistryKey machine(HKEY_LOCAL_MACHINE, String(), true);
    machine.CreateSubKey(u"Software\\Halden", true);
    machine.SetValue(u"Folder", String(u"C:\\Video"));
    RegistryKey(HKEY_CURRENT_USER, String(), true).SetValue(u"Owner", String(u"root"));

    // Codes 10 to 14 name the step that failed and 0 means every check passed.
    const int code = Halden::Qm::Testing::RunInChild([] {
        if (!Halden::Qm::Testing::BecomeNobody()) {
            return 10;
        }
        String text;
        if (!RegistryKey(HKEY_LOCAL_MACHINE, u"Software\\Halden", false).GetValue(u"Folder", text) ||
            text != u"C:\\Video") {
            return 11;
        }
        try {
            RegistryKey(HKEY_LOCAL_MACHINE, u"Software\\Halden", true);
            return 12;
        } catch (const UnauthorizedAccessException&) {
        }
        // The child's current-user hive is its own, so root's Owner value must not be visible
        // there.
        RegistryKey user(HKEY_CURRENT_USER, String(), true);
        if (user.GetValue(u"Owner", text)) {
            return 13;
        }
        user.SetValue(u"Owner", String(u"nobody"));
        return user.GetValue(u"Owner", text) && text == u"nobody" ? 0 : 14;
    });
    EXPECT_EQ(code, 0);
    // Back as root, the child's write must have left root's own Owner value untouched.
    String text;
    EXPECT_TRUE(RegistryKey(HKEY_CURRENT_USER, String(), false).GetValue(u"Owner", text));
    EXPECT_EQ(text, u"root");
}

} // namespace
