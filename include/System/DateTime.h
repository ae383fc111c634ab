#pragma once

#include <cstdint>

#include "System/Export.h"
#include "System/Object.h"

namespace Halden::Qm::System {

// A local calendar date and time of day. No validation: the fields are what the
// maker gave (GetNow gives a real one).
class HALDEN_QM_EXPORT DateTime : public Object {
public:
    DateTime() = default;
    DateTime(std::int32_t year, std::int32_t month, std::int32_t day, std::int32_t hour = 0,
             std::int32_t minute = 0, std::int32_t second = 0) noexcept;
    DateTime(const DateTime&) = default;
    DateTime& operator=(const DateTime&) = default;
    ~DateTime() override;

    // The current local date and time (the process's time zone).
    static DateTime GetNow();

    std::int32_t GetYear() const noexcept { return m_year; }
    std::int32_t GetMonth() const noexcept { return m_month; }
    std::int32_t GetDay() const noexcept { return m_day; }
    std::int32_t GetHour() const noexcept { return m_hour; }
    std::int32_t GetMinute() const noexcept { return m_minute; }
    std::int32_t GetSecond() const noexcept { return m_second; }
    // 0 Sunday to 6 Saturday, computed from the date (proleptic Gregorian).
    std::int32_t GetDayOfWeek() const noexcept;

private:
    std::int32_t m_year = 1;
    std::int32_t m_month = 1;
    std::int32_t m_day = 1;
    std::int32_t m_hour = 0;
    std::int32_t m_minute = 0;
    std::int32_t m_second = 0;
};

} // namespace Halden::Qm::System
