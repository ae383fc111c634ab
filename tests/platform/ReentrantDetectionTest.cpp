/*
 * Tests StandardTool::ReentrantDetection. A single owner thread counts a depth of nested guards,
 * and IsInside is true only on that thread while the depth is above zero. Guards on other threads
 * leave the depth alone. The owner is set by Init, or by the first guard when none was set. The
 * fixture calls ResetReentrantDetection before and after each test, so no owner or depth carries
 * over between tests.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Standard/StandardTool.h"
#include "platform/ReentrantState.h"
#include "support/StartGate.h"

namespace {

using Guard = Halden::Qm::Standard::StandardTool::ReentrantDetection;

class ReentrantDetectionTest : public ::testing::Test {
protected:
    void SetUp() override { Halden::Qm::Standard::ResetReentrantDetection(); }
    void TearDown() override { Halden::Qm::Standard::ResetReentrantDetection(); }

    // The thread is joined before returning, so locals captured by reference are still alive and
    // the body's writes are visible to the caller.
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
    // No Init was called, so the first guard, on the other thread, made that thread the owner.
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
            // The depth is two here, and leaving this scope drops it to one, which is still
            // inside.
            const Guard inner;
            EXPECT_TRUE(Guard::IsInside());
        }
        EXPECT_TRUE(Guard::IsInside());
    }
    EXPECT_FALSE(Guard::IsInside());
}

TEST_F(ReentrantDetectionTest, GuardsOnOtherThreadsLeaveTheDepthAlone) {
    Guard::Init();
    // Starting at true means the false expected below proves the body actually assigned it.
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
        // The second Init, from another thread, replaces the owner set on the main thread.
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
    // Converting a guard to bool is false both on the owner and on another thread; only IsInside
    // reports.
    EXPECT_FALSE(static_cast<bool>(owned));
    OnOtherThread([] {
        const Guard foreign;
        EXPECT_FALSE(static_cast<bool>(foreign));
    });
}

TEST_F(ReentrantDetectionTest, ConcurrentFirstGuardsChooseOneOwnerAndEndIdle) {
    // Many rounds of threads released at once into their first guard: each
    // round must choose exactly one owner, and once every guard is gone the
    // depth must be zero again.
    constexpr int kRounds = 200;
    constexpr int kThreads = 8;
    for (int round = 0; round < kRounds; ++round) {
        // Each round starts with no owner, so a first guard races to choose one again.
        Halden::Qm::Standard::ResetReentrantDetection();
        // The gate releases all kThreads together, so the first guards actually contend.
        Halden::Qm::Testing::StartGate start(kThreads);
        std::atomic<int> inside{0};
        std::atomic<int> insideAfter{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&] {
                start.ArriveAndWait();
                {
                    const Guard outer;
                    const Guard inner;
                    // On the owner, outer and inner raise the depth to two; elsewhere both count
                    // for nothing.
                    if (Guard::IsInside()) {
                        ++inside;
                    }
                }
                // Both guards are gone, so even the owner must be outside.
                if (Guard::IsInside()) {
                    ++insideAfter;
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        ASSERT_EQ(inside.load(), 1) << "round " << round;
        ASSERT_EQ(insideAfter.load(), 0) << "round " << round;
        // Taking the owner keeps the depth: zero means every count was undone.
        Guard::Init();
        ASSERT_FALSE(Guard::IsInside()) << "round " << round;
    }
}

} // namespace
