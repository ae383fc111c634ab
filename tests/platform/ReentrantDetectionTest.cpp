#include <gtest/gtest.h>

#include <thread>

#include "Standard/StandardTool.h"
#include "platform/ReentrantState.h"

namespace {

using Guard = Halden::Qm::Standard::StandardTool::ReentrantDetection;

class ReentrantDetectionTest : public ::testing::Test {
protected:
    void SetUp() override { Halden::Qm::Standard::ResetReentrantDetection(); }
    void TearDown() override { Halden::Qm::Standard::ResetReentrantDetection(); }

    template <typename Body> static void OnOtherThread(Body body) {
        std::thread thread(body);
        thread.join();
    }
};

TEST_F(ReentrantDetectionTest, WithoutInitTheFirstGuardChoosesTheOwner) {
    bool insideThere = false;
    OnOtherThread([&] {
        const Guard guard;
        insideThere = Guard::IsInside();
    });
    EXPECT_TRUE(insideThere);
    // The other thread is the owner now: guards here count for nothing.
    const Guard guard;
    EXPECT_FALSE(Guard::IsInside());
}

TEST_F(ReentrantDetectionTest, NestedGuardsOnTheOwnerThread) {
    Guard::Init();
    EXPECT_FALSE(Guard::IsInside());
    {
        const Guard outer;
        EXPECT_TRUE(Guard::IsInside());
        {
            const Guard inner;
            EXPECT_TRUE(Guard::IsInside());
        }
        EXPECT_TRUE(Guard::IsInside());
    }
    EXPECT_FALSE(Guard::IsInside());
}

TEST_F(ReentrantDetectionTest, GuardsOnOtherThreadsLeaveTheDepthAlone) {
    Guard::Init();
    bool insideThere = true;
    OnOtherThread([&] {
        const Guard first;
        const Guard second;
        insideThere = Guard::IsInside();
    });
    EXPECT_FALSE(insideThere);
    EXPECT_FALSE(Guard::IsInside());
    {
        const Guard guard;
        bool seenFromThere = true;
        OnOtherThread([&] { seenFromThere = Guard::IsInside(); });
        EXPECT_FALSE(seenFromThere); // only the owner thread is ever inside
        EXPECT_TRUE(Guard::IsInside());
    }
    EXPECT_FALSE(Guard::IsInside());
}

TEST_F(ReentrantDetectionTest, InitMovesTheOwnerEvenWhenOneIsSet) {
    Guard::Init();
    bool insideThere = false;
    OnOtherThread([&] {
        Guard::Init();
        const Guard guard;
        insideThere = Guard::IsInside();
    });
    EXPECT_TRUE(insideThere);
    const Guard guard;
    EXPECT_FALSE(Guard::IsInside());
}

TEST_F(ReentrantDetectionTest, AGuardReportsNothingItself) {
    Guard::Init();
    const Guard owned;
    EXPECT_FALSE(static_cast<bool>(owned));
    OnOtherThread([] {
        const Guard foreign;
        EXPECT_FALSE(static_cast<bool>(foreign));
    });
}

} // namespace
