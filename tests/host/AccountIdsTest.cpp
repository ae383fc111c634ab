#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "host/Accounts.h"
#include "host/Environment.h"
#include "support/TestPrefix.h"

// The environment names accounts by ids of the system's own form (a user id,
// a SID) and gives them as text; what it answers of the process's own account
// must agree with itself, whichever form that is.

namespace {

namespace Host = Halden::Qm::System::Host;
using AccountFiles = Halden::Qm::Testing::PrefixTest;

// The accounts are the host's own, not a test prefix's: under Wine the account
// lookups read the registry in the process, which a test prefix redirects.
TEST(AccountIds, TheProcessAccountIsFoundByItsIdAndByItsName) {
    Host::Environment& host = Host::Environment::Current();
    const std::string id = host.EffectiveAccountId();
    ASSERT_FALSE(id.empty());

    const auto byId = host.AccountById(id);
    ASSERT_TRUE(byId) << id;
    EXPECT_EQ(byId->id, id);
    EXPECT_EQ(byId->name, Host::CurrentUserName());

    const auto byName = host.AccountByName(byId->name);
    ASSERT_TRUE(byName) << byId->name;
    EXPECT_EQ(byName->id, id);
    // The process's account is one of the machine's own, and has a group.
    const auto local = host.LocalAccount(byId->name);
    ASSERT_TRUE(local) << byId->name;
    EXPECT_EQ(local->id, id);
    EXPECT_FALSE(host.GroupNames(*local).empty());
}

TEST(AccountIds, WhatIsNoUsersIdOrNameFindsNoAccount) {
    Host::Environment& host = Host::Environment::Current();
    // Neither a user id nor a SID; a group's SID (Administrators); numbers
    // written otherwise than the system writes ids; beyond any id.
    for (const char* id :
         {"", "abc", "-1", "+0", "007", " 0", "0 ", "S-", "S-1-5-32-544", "BA", "99999999999999999999999"}) {
        EXPECT_FALSE(host.AccountById(id)) << '"' << id << '"';
    }
    for (const char* name : {"", "no-such-account-here"}) {
        EXPECT_FALSE(host.AccountByName(name)) << '"' << name << '"';
        EXPECT_FALSE(host.LocalAccount(name)) << '"' << name << '"';
    }
}

TEST_F(AccountFiles, AFileIsOwnedByTheAccountThatMadeIt) {
    const auto file = m_prefix.Path() / "made.txt";
    std::ofstream(file) << "mine";
    Host::Environment& host = Host::Environment::Current();
    const Host::FileStatus status = host.Status(file, false);
    ASSERT_EQ(status.type, Host::FileStatus::Type::Regular);
    EXPECT_EQ(status.owner, host.EffectiveAccountId());
    // The same file answers the same identity through another look.
    const Host::FileStatus again = host.Status(file, true);
    EXPECT_EQ(again.volume, status.volume);
    EXPECT_EQ(again.fileId, status.fileId);
    EXPECT_NE(host.Status(m_prefix.Path(), false).fileId, status.fileId);
}

} // namespace
