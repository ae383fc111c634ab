/*
 * Turns lengths of time, byte sizes, bit rates and plain numbers into display texts by choosing a
 * string-table template from the value's range and filling it with derived arguments. Each public
 * method works out the template id and its arguments, then hands both to fill, which loads the
 * template and formats it. The duration methods first go through split, which puts any locale
 * negative sign ahead of positive components. The clock forms also read the locale's time
 * separator on each call. The two rate-class methods fall back to GetBitRateExpression outside the
 * 1 to 10 million band.
 */
#include <cstdint>

#include "frame/LoadResourceString.h"
#include "frame/TemplateFormat.h"
#include "translator/StandardExpressionTranslator2.h"
#include "translator/TranslatorSupport.h"

namespace Halden::Qm::Standard {

namespace {

using System::String;
using System::Host::LocaleItem;

// Duration templates.
constexpr unsigned int kClockWithHours = 30012;    // sign, hours, separator, minutes, separator, secs
constexpr unsigned int kClockWithoutHours = 30013; // sign, minutes, separator, secs
constexpr unsigned int kHoursMinutes = 30016;      // sign, hours, minutes
constexpr unsigned int kMinutesOnly = 30017;       // sign, minutes
constexpr unsigned int kFullClock = 30020;         // sign, hours, separator, minutes, separator, secs
constexpr unsigned int kShortClock = 30022;        // sign, hours, separator, minutes
// Sizes, 1024-based.
constexpr unsigned int kGigabytes = 30027;
constexpr unsigned int kMegabytes = 30028;
constexpr unsigned int kWholeKilobytes = 30029;
constexpr unsigned int kKilobyteFraction = 30030;
// Rates, 1000-based.
constexpr unsigned int kWholeMillions = 30080;
constexpr unsigned int kMillionsFraction = 30031;
constexpr unsigned int kWholeThousands = 30032;
constexpr unsigned int kThousandsFraction = 30033;
// Rate classes.
constexpr unsigned int kClassMiddle = 1000;
constexpr unsigned int kClassHigh = 1001;
constexpr unsigned int kClassLow = 1002;
constexpr unsigned int kClassLowLower = 1051;
constexpr unsigned int kClassLowUpper = 1052;
// Plain numbers and texts.
constexpr unsigned int kNumber = 30078;
constexpr unsigned int kCount = 30079;
constexpr unsigned int kNoCount = 30081;
constexpr unsigned int kNumberPair = 1050;
constexpr unsigned int kQuotedText = 30090;
constexpr unsigned int kNumberText = 30024;
constexpr unsigned int kTextNumber = 30092;

constexpr std::uint64_t kKilo = 1000;
constexpr std::uint64_t kMega = 1000 * 1000;
constexpr std::uint64_t kKibi = std::uint64_t{1} << 10;
constexpr std::uint64_t kMebi = std::uint64_t{1} << 20;
constexpr std::uint64_t kGibi = std::uint64_t{1} << 30;

enum BitRateUnit { Automatic = 0, Millions = 1, WholeThousands = 2, ThousandsWithFraction = 3 };

// A length of time split with truncating division. A negative length shows
// its sign once, before the magnitudes of its components: the templates have
// no way to take a minus off a component, so "-1:01:01" and not "--1:-1:-1".
struct Duration {
    String sign;
    std::int64_t hours = 0;
    std::int64_t minutes = 0;
    std::int64_t secs = 0;
};

// Division truncates toward zero, so each component takes the sign of seconds: -3661 gives hours
// -1, remainder -61, minutes -1 and secs -1, and the branch below turns these into the sign plus
// 1, 1, 1.
Duration split(std::int64_t seconds) {
    Duration d;
    d.hours = seconds / 3600;
    const std::int64_t remainder = seconds % 3600;
    d.minutes = remainder / 60;
    d.secs = remainder % 60;
    if (seconds < 0) {
        // Only a negative length sets the sign, so zero and positive lengths carry an empty sign
        // argument.
        d.sign = Translator::LocaleText(LocaleItem::NegativeSign);
        // No component can overflow: |hours| <= 2^63 / 3600.
        d.hours = -d.hours;
        d.minutes = -d.minutes;
        d.secs = -d.secs;
    }
    return d;
}

// What a 32-bit int argument keeps of a component (its low 32 bits), and what
// an unsigned 16-bit one keeps (its low 16 bits, passed as an int by C).
std::int32_t low32(std::int64_t value) { return static_cast<std::int32_t>(value); }
std::uint16_t low16(std::int64_t value) { return static_cast<std::uint16_t>(value); }

// Arguments reach FillTemplate in the order given, so each call must list them in the order noted
// beside its template id.
String fill(unsigned int id, const auto&... arguments) {
    return FillTemplate(loadResourceString(id).View(), arguments...);
}

} // namespace

String StandardExpressionTranslator2::GetDurationExpression(std::int64_t seconds) {
    const String separator = Translator::LocaleText(LocaleItem::TimeSeparator);
    const Duration d = split(seconds);
    // A length with no hours drops to the minute-and-second form: 125 seconds gives hours 0,
    // minutes 2 and secs 5, filled into kClockWithoutHours.
    if (low32(d.hours) != 0) {
        return fill(kClockWithHours, d.sign, low32(d.hours), separator, low32(d.minutes), separator,
                    low32(d.secs));
    }
    return fill(kClockWithoutHours, d.sign, low32(d.minutes), separator, low32(d.secs));
}

String StandardExpressionTranslator2::GetHourMinuteDurationExpression(std::int64_t seconds) {
    const Duration d = split(seconds);
    // Seconds are dropped, not rounded: 3959 seconds gives 1 hour 5 minutes, and 59 seconds gives
    // the minutes-only form with 0.
    if (d.hours != 0) {
        return fill(kHoursMinutes, d.sign, low32(d.hours), low32(d.minutes));
    }
    return fill(kMinutesOnly, d.sign, low32(d.minutes));
}

String StandardExpressionTranslator2::GetClockDurationExpression(std::int64_t seconds) {
    const String separator = Translator::LocaleText(LocaleItem::TimeSeparator);
    const Duration d = split(seconds);
    // Hours always appear, even when 0, and are not folded into days: 90061 seconds fills 25, 1
    // and 1.
    return fill(kFullClock, d.sign, low16(d.hours), separator, low16(d.minutes), separator, low16(d.secs));
}

String StandardExpressionTranslator2::GetShortClockDurationExpression(std::int64_t seconds) {
    const String separator = Translator::LocaleText(LocaleItem::TimeSeparator);
    const Duration d = split(seconds);
    // The seconds component is left out, not rounded: 3659 seconds gives 1 and 0.
    return fill(kShortClock, d.sign, low16(d.hours), separator, low16(d.minutes));
}

String StandardExpressionTranslator2::GetByteSizeExpression(std::uint64_t bytes) {
    // Each double is the exact conversion of the count times a power of two.
    if (bytes >= kGibi) {
        // The thresholds are powers of 1024: 3 × 2^29 bytes is at least 2^30 and gives 1.5
        // gigabytes.
        return fill(kGigabytes, static_cast<double>(bytes) * 0x1p-30);
    }
    if (bytes >= kMebi) {
        return fill(kMegabytes, static_cast<double>(bytes) * 0x1p-20);
    }
    if (bytes >= kKibi) {
        // Whole kilobytes come from a truncating shift: 1536 bytes gives 1.
        return fill(kWholeKilobytes, bytes >> 10);
    }
    // Only counts below 1024 reach this point, so the fraction is under 1: 512 bytes gives 0.5.
    return fill(kKilobyteFraction, static_cast<double>(bytes) * 0x1p-10);
}

String StandardExpressionTranslator2::GetBitRateExpression(std::uint64_t rate, int unit) {
    if (unit == Automatic) {
        // Automatic picks by size: 2,500,000 is Millions, 64,000 is WholeThousands and 999 is
        // ThousandsWithFraction.
        unit = rate >= kMega ? Millions : rate >= kKilo ? WholeThousands : ThousandsWithFraction;
    }
    switch (unit) {
    case Millions:
        // A whole number of millions uses the integer template, so 2,000,000 shows 2, while
        // 2,500,000 goes on as the double 2.5.
        if (rate % kMega == 0) {
            return fill(kWholeMillions, rate / kMega);
        }
        return fill(kMillionsFraction, static_cast<double>(rate) * 1e-6);
    case WholeThousands:
        // Thousands are truncated: 1,500 gives 1.
        return fill(kWholeThousands, rate / kKilo);
    case ThousandsWithFraction:
        return fill(kThousandsFraction, static_cast<double>(rate) * 0.001);
    default:
        // A unit other than 0 to 3 gives an empty text.
        return String();
    }
}

String StandardExpressionTranslator2::GetBitRateClassExpression(std::uint64_t rate) {
    // Rates under 1 million or at 10 million and above show as numbers. In between, 7 million and
    // up is high, 3 million and up is middle, and the rest is low, so 5,000,000 gives the middle
    // class.
    if (rate >= 10 * kMega || rate < kMega) {
        return GetBitRateExpression(rate, Automatic);
    }
    if (rate >= 7 * kMega) {
        return loadResourceString(kClassHigh);
    }
    if (rate >= 3 * kMega) {
        return loadResourceString(kClassMiddle);
    }
    return loadResourceString(kClassLow);
}

String StandardExpressionTranslator2::GetBitRateClassDetailExpression(std::uint64_t rate) {
    if (rate >= 10 * kMega || rate < kMega) {
        return GetBitRateExpression(rate, Automatic);
    }
    if (rate >= 7 * kMega) {
        return loadResourceString(kClassHigh);
    }
    if (rate >= 3 * kMega) {
        return loadResourceString(kClassMiddle);
    }
    // The low band is split at 2 million: 1,500,000 gives the lower text and 2,500,000 the upper
    // one.
    return loadResourceString(rate >= 2 * kMega ? kClassLowUpper : kClassLowLower);
}

String StandardExpressionTranslator2::GetNumberExpression(int value) { return fill(kNumber, value); }

String StandardExpressionTranslator2::GetCountExpression(int count) {
    // A count of zero uses its own text with no number in it, and any other count, negative ones
    // included, fills kCount.
    return count != 0 ? fill(kCount, count) : loadResourceString(kNoCount);
}

String StandardExpressionTranslator2::GetNumberPairExpression(int first, int second) {
    return fill(kNumberPair, first, second);
}

String StandardExpressionTranslator2::GetQuotedTextExpression(String text) { return fill(kQuotedText, text); }

String StandardExpressionTranslator2::GetNumberTextExpression(int value) { return fill(kNumberText, value); }

String StandardExpressionTranslator2::GetTextNumberExpression(const String& text, int value) {
    return fill(kTextNumber, text, value);
}

} // namespace Halden::Qm::Standard
