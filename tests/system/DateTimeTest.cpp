/*
 * Checks DateTime's day of week against known dates, where the cases use 0 for Sunday through 6
 * for Saturday. Also checks that GetNow agrees with the C library's local clock.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "System/DateTime.h"

namespace {

using Halden::Qm::System::DateTime;

TEST(DateTime, DayOfWeekOfKnownDates) {
    struct Case {
        int year, month, day, dayOfWeek;
    };
    for (const Case c :
         {Case{2026, 12, 12, 6}, Case{2000, 2, 29, 2}, Case{1970, 1, 1, 4}, Case{2024, 3, 1, 5}}) {
        EXPECT_EQ(DateTime(c.year, c.month, c.day).GetDayOfWeek(), c.dayOfWeek) << c.year << "-" << c.month;
    }
}

TEST(DateTime, NowIsTheLocalClock) {
    const std::time_t before = std::time(nullptr);
    const DateTime now = DateTime::GetNow();
    std::tm local{};
    // Only the year and the month are compared, so the time between the two readings rarely
    // matters.
    localtime_r(&before, &local);
    EXPECT_EQ(now.GetYear(), local.tm_year + 1900);
    EXPECT_EQ(now.GetMonth(), local.tm_mon + 1);
}

} // namespace
