#include <gtest/gtest.h>

#include <string>

#include "System/String.h"
#include "support/TestPrefix.h"
#include "utility/FolderPreparation.h"

// Per platform, chosen by the include path: support/linux or support/windows.
#include "FolderAcls.h"

// A drive whose file system keeps no access lists: procfs, which the test can
// pin as a drive on Linux (the access rules on both systems are in
// FolderAccessTest).
namespace {

namespace Standard = Halden::Qm::Standard;
using Halden::Qm::System::String;

class FolderAccessProcfsTest : public Halden::Qm::Testing::PrefixTest {
protected:
    void SetUp() override {
        if (const std::string whyNot = Halden::Qm::Testing::FolderAcls::UsersGroupMissing();
            !whyNot.empty()) {
            GTEST_SKIP() << whyNot;
        }
    }
};

TEST_F(FolderAccessProcfsTest, AFileSystemWithoutAclsFailsTheTestAndTheGrant) {
    m_prefix.WriteFile("machine.toml", "[drives.p]\npath = \"/proc/self\"\ntype = \"fixed\"\n");
    EXPECT_FALSE(Standard::usersHaveFullControl(String(u"P:\\")));
    EXPECT_FALSE(Standard::addUsersFullControl(String(u"P:\\")));
}

} // namespace
