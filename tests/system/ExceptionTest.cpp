/*
 * Tests the Exception family. A throw through HALDEN_QM_THROW records its trap's file number and
 * line. File names are numbered in the order they are registered. An exception made outside any
 * trap has an empty position. Derived exceptions are caught through their bases, and concurrent
 * registrations of one name share a single number.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "System/Exception.h"
#include "frame/SourceFiles.h"
#include "frame/Throw.h"
#include "support/StartGate.h"

namespace {

using namespace Halden::Qm::System;
namespace Frame = Halden::Qm::Standard::Frame;

TEST(Exception, CarriesTheThrowPositionOfItsTrap) {
    int expectedLine = 0;
    try {
        // Set to the next line so that it matches the __LINE__ the macro records; the two lines
        // must stay adjacent.
        expectedLine = __LINE__ + 1;
        HALDEN_QM_THROW(Frame::kStandardUtilityFile, IO::FileNotFoundException(String(u"gone"), 7, 9));
    } catch (const Exception& error) {
        EXPECT_EQ(error.GetThrowLine(), expectedLine);
        // The expected number depends on registration order across the whole program: numbers 1
        // and 2 belong to other frame files, as the next test checks.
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
    // A number with no registered name gives empty text rather than throwing.
    EXPECT_EQ(Exception::GetRegisteredFileName(99), u"");
}

TEST(Exception, WithoutTrapOrRegistrationThePositionIsEmpty) {
    const IO::IOException plain;
    EXPECT_EQ(plain.GetThrowFileNo(), 0);
    EXPECT_EQ(plain.GetThrowLine(), 0);
    EXPECT_EQ(plain.GetThrowInfo(), u"");
    EXPECT_EQ(plain.GetMessageW(), u"");
    {
        // An unregistered name gets file number 0, yet the trap's line is still recorded.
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

std::u16string ascii16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Reads the number that a trap opened for name carries.
std::int32_t registeredNumber(const std::u16string& name) {
    const Exception::_ExceptionTrap trap(name.c_str(), 1);
    return trap.GetFileNo();
}

// Each round uses fresh names so that no earlier round can have registered them. StartGate
// releases all eight threads together so they race to register one name.
TEST(Exception, ConcurrentRegistrationsOfOneNameTakeOneNumber) {
    constexpr int kRounds = 200;
    constexpr int kThreads = 8;
    using Registrar = Exception::_ExceptionTrap::_FileNameRegistrar;
    for (int round = 0; round < kRounds; ++round) {
        const std::u16string name = ascii16("concurrent-" + std::to_string(round) + ".cpp");
        const std::u16string next = name + u".next";
        Halden::Qm::Testing::StartGate start(kThreads);
        std::vector<std::optional<Registrar>> registrars(kThreads);
        std::vector<std::thread> threads;
        for (auto& registrar : registrars) {
            threads.emplace_back([&] {
                start.ArriveAndWait();
                // The registrars stay alive in the vector until the round ends, so their
                // registrations hold while the numbers are read.
                registrar.emplace(name.c_str());
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        const std::int32_t fileNo = registeredNumber(name);
        ASSERT_GT(fileNo, 0) << "round " << round;
        EXPECT_EQ(Exception::GetRegisteredFileName(fileNo).ToUtf8(),
                  "concurrent-" + std::to_string(round) + ".cpp");
        // One slot for all: the next name registered takes the very next number.
        const Registrar after(next.c_str());
        ASSERT_EQ(registeredNumber(next), fileNo + 1) << "round " << round;
    }
}

} // namespace
