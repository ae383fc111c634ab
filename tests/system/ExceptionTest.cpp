#include <gtest/gtest.h>

#include "System/Exception.h"
#include "frame/SourceFiles.h"
#include "frame/Throw.h"

namespace {

using namespace Halden::Qm::System;
namespace Frame = Halden::Qm::Standard::Frame;

TEST(Exception, CarriesTheThrowPositionOfItsTrap) {
    int expectedLine = 0;
    try {
        expectedLine = __LINE__ + 1;
        HALDEN_QM_THROW(Frame::kStandardUtilityFile, IO::FileNotFoundException(String(u"gone"), 7, 9));
    } catch (const Exception& error) {
        EXPECT_EQ(error.GetThrowLine(), expectedLine);
        EXPECT_EQ(error.GetThrowFileNo(), 3); // registered third
        EXPECT_EQ(Exception::GetRegisteredFileName(error.GetThrowFileNo()), Frame::kStandardUtilityFile);
        EXPECT_EQ(error.GetThrowInfo().ToUtf8(),
                  ".\\StandardUtility.cpp(" + std::to_string(expectedLine) + ")");
        EXPECT_EQ(error.GetMessageW(), u"gone");
        EXPECT_EQ(error.GetCode(), 7);
        EXPECT_EQ(error.GetContext(), 9);
        const Exception copy = error; // copies keep the position
        EXPECT_EQ(copy.GetThrowLine(), expectedLine);
        return;
    }
    FAIL() << "nothing thrown";
}

TEST(Exception, RegisteredFilesAreNumberedInOrder) {
    EXPECT_EQ(Exception::GetRegisteredFileName(1), Frame::kRecordErrorInfoImplFile);
    EXPECT_EQ(Exception::GetRegisteredFileName(2), Frame::kStandardConfigurationFile);
    EXPECT_EQ(Exception::GetRegisteredFileName(99), u"");
}

TEST(Exception, WithoutTrapOrRegistrationThePositionIsEmpty) {
    const IO::IOException plain;
    EXPECT_EQ(plain.GetThrowFileNo(), 0);
    EXPECT_EQ(plain.GetThrowLine(), 0);
    EXPECT_EQ(plain.GetThrowInfo(), u"");
    EXPECT_EQ(plain.GetMessageW(), u"");
    {
        const Exception::_ExceptionTrap trap(u"unregistered.cpp", 12);
        const SystemException error(1, 2);
        EXPECT_EQ(error.GetThrowFileNo(), 0);
        EXPECT_EQ(error.GetThrowLine(), 12);
    }
    const SystemException after(1, 2); // the trap is gone with its scope
    EXPECT_EQ(after.GetThrowLine(), 0);
}

TEST(Exception, FamilyIsCaughtThroughItsBases) {
    EXPECT_THROW(throw IO::FileNotFoundException(), IO::IOException);
    EXPECT_THROW(throw IO::IOException(), SystemException);
    EXPECT_THROW(throw Security::SecurityException(), Exception);
    EXPECT_THROW(throw ArgumentException(), SystemException);
}

} // namespace
