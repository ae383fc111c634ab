/*
 * Tests ResolvePath, which maps Windows drive paths onto host paths under the test prefix, and
 * DirectoryInfo, which creates folders through it. C: maps to the prefix's drive_c, and other
 * letters resolve only through a link in dosdevices. Relative paths and unmapped letters give no
 * path. The . and .. components are collapsed without climbing above the drive root.
 */
#include <gtest/gtest.h>

#include "System/Exception.h"
#include "System/IO/DirectoryInfo.h"
#include "host/DrivePaths.h"
#include "support/TestPrefix.h"

namespace {

using Halden::Qm::System::String;
using Halden::Qm::System::Host::ResolvePath;
using DrivePathsTest = Halden::Qm::Testing::PrefixTest;

TEST_F(DrivePathsTest, DotDotNeverClimbsAboveTheDriveRoot) {
    const auto driveC = m_prefix.Path() / "drive_c";
    // Three .. components from C:\Rec would go above C:\, so they stop at drive_c and etc lands
    // inside it.
    EXPECT_EQ(ResolvePath(u"C:\\Rec\\..\\..\\..\\etc"), driveC / "etc");
    EXPECT_EQ(ResolvePath(u"c:/a/./b\\"), driveC / "a" / "b");
    // A plain host path is normalised too, and its .. climbs from /tmp to /.
    EXPECT_EQ(ResolvePath(u"/tmp/../x"), std::filesystem::path("/x"));
}

TEST_F(DrivePathsTest, OnlyMappedDrivesResolve) {
    EXPECT_FALSE(ResolvePath(u"D:\\x"));
    EXPECT_FALSE(ResolvePath(u"relative\\x"));
    EXPECT_FALSE(ResolvePath(u"1:\\x"));
    const auto target = m_prefix.Path() / "disk-d";
    std::filesystem::create_directories(target);
    std::filesystem::create_directories(m_prefix.Path() / "dosdevices");
    std::filesystem::create_directory_symlink(target, m_prefix.Path() / "dosdevices" / "d:");
    // The result goes through the link path rather than the link's target.
    EXPECT_EQ(ResolvePath(u"d:\\x"), m_prefix.Path() / "dosdevices" / "d:" / "x");
}

TEST_F(DrivePathsTest, DirectoryInfoCreatesTheWholePath) {
    Halden::Qm::System::IO::DirectoryInfo folder(String(u"C:\\Lumen\\Recordings\\Temp"));
    EXPECT_FALSE(folder.IsExists());
    // Create makes every missing level, not just the last folder.
    folder.Create();
    EXPECT_TRUE(folder.IsExists());
    EXPECT_TRUE(std::filesystem::is_directory(m_prefix.Path() / "drive_c" / "Lumen" / "Recordings" / "Temp"));
    Halden::Qm::System::IO::DirectoryInfo unmapped(String(u"Q:\\x"));
    // Q: is mapped nowhere, so creating the folder throws instead of writing anywhere.
    EXPECT_THROW(unmapped.Create(), Halden::Qm::System::IO::IOException);
}

} // namespace
