/*
 * Holds calendar fields without validating them, reads the current local time and computes the
 * weekday.
 */
#include "System/DateTime.h"

#include <ctime>

namespace Halden::Qm::System {

DateTime::DateTime(std::int32_t year, std::int32_t month, std::int32_t day, std::int32_t hour,
                   std::int32_t minute, std::int32_t second) noexcept
    : m_year(year), m_month(month), m_day(day), m_hour(hour), m_minute(minute), m_second(second) {}

DateTime::~DateTime() = default;

DateTime DateTime::GetNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0, so both are shifted to calendar values.
    return DateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                    local.tm_sec);
}

std::int32_t DateTime::GetDayOfWeek() const noexcept {
    // Sakamoto's method over the proleptic Gregorian calendar.
    static constexpr int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // A month outside 1..12 is treated as January.
    const int month = (m_month >= 1 && m_month <= 12) ? m_month : 1;
    const long long year = m_year - (month < 3 ? 1 : 0);
    const long long days = year + year / 4 - year / 100 + year / 400 + offsets[month - 1] + m_day;
    // 0 is Sunday. For 2024-03-01: 2024+506-20+5+2+1 = 2518, and 2518 % 7 = 5, Friday. The second
    // modulo keeps negative years in 0..6.
    return static_cast<std::int32_t>(((days % 7) + 7) % 7);
}

} // namespace Halden::Qm::System
