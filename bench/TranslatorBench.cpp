// The translator's date and time texts against ICU formatting the same value
// with a ready formatter of the same pattern: the floor of what a locale-aware
// date text costs. Each case prints its ratio to its baseline.

#include <benchmark/benchmark.h>
#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "BenchRatios.h"
#include "Standard/IStandardExpressionTranslator.h"
#include "System/DateTime.h"
#include "frame/ResourceModuleHandle.h"
#include "host/ModulePath.h"
#include "host/ResourceModule.h"
#include "translator/UserLocale.h"

namespace {

using namespace Halden::Qm;

// The ratio each translator case is held to against its ICU baseline in the comparisons below.
constexpr double kGoal = 1.5;

// A translator for one user: the shipped table of a language and a locale,
// installed for the length of one benchmark.
class TranslatorUser {
public:
    // Members are built in declaration order: the string table is opened and the user locale set
    // before the translator is created.
    TranslatorUser(const char* language, const char* locale)
        : m_strings(System::Host::ResourceModule::Open(
              System::Host::OwnModuleFile().parent_path() / "StandardRes", language)),
          m_locale(locale), m_translator(Standard::CreateStandardExpressionTranslator()) {}
    // Runs before the members are destroyed, so the translator is gone before its locale and
    // string table are.
    ~TranslatorUser() { Standard::DestroyStandardExpressionTranslator(m_translator); }
    // Copying would leave two owners of one translator pointer and destroy it twice.
    TranslatorUser(const TranslatorUser&) = delete;
    TranslatorUser& operator=(const TranslatorUser&) = delete;
    // A const method returning the non-const pointer, so a const TranslatorUser can still call the
    // translator's methods.
    Standard::IStandardExpressionTranslator* operator->() const { return m_translator; }

private:
    Standard::Frame::ScopedResourceModule m_strings;
    Testing::UserLocale m_locale;
    Standard::IStandardExpressionTranslator* m_translator;
};

struct English : TranslatorUser {
    // The "root" string table with the en_US locale; every English case below uses it.
    English() : TranslatorUser("root", "en_US") {}
};

// ICU's formatter of a pattern for a locale, made once; Format renders one
// local date and time through it.
class IcuFormatter {
public:
    // One status is shared by both ICU calls, so the single check after them catches a failure in
    // either.
    IcuFormatter(const char* locale, const char16_t* pattern) {
        UErrorCode status = U_ZERO_ERROR;
        m_format =
            std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(pattern), icu::Locale(locale), status);
        m_calendar.reset(icu::Calendar::createInstance(icu::Locale(locale), status));
        if (U_FAILURE(status)) {
            throw std::runtime_error("ICU formatter");
        }
    }

    icu::UnicodeString Format(int year, int month, int day, int hour, int minute) {
        UErrorCode status = U_ZERO_ERROR;
        // clear() empties every calendar field, so seconds and milliseconds are zero rather than
        // carried over from the calendar's current time.
        m_calendar->clear();
        // ICU months count from 0, so the 1-based month is lowered by one: 10 becomes 9, October.
        m_calendar->set(year, month - 1, day, hour, minute, 0);
        const UDate date = m_calendar->getTime(status);
        icu::UnicodeString text;
        m_format->format(date, text);
        return text;
    }

private:
    std::unique_ptr<icu::SimpleDateFormat> m_format;
    std::unique_ptr<icu::Calendar> m_calendar;
};

// -- Baselines.

void BM_IcuDate(benchmark::State& state) {
    IcuFormatter format("en_US", u"M/d/y (EEE)");
    for (auto _ : state) {
        // Each baseline formats the date and time its translator case asks for, here 1 October
        // 2006, so both sides render the same value.
        benchmark::DoNotOptimize(format.Format(2006, 10, 1, 0, 0));
    }
}
BENCHMARK(BM_IcuDate);

void BM_IcuDateJapanese(benchmark::State& state) {
    IcuFormatter format("ja_JP", u"y/MM/dd(EEE)");
    for (auto _ : state) {
        benchmark::DoNotOptimize(format.Format(2006, 10, 1, 0, 0));
    }
}
BENCHMARK(BM_IcuDateJapanese);

void BM_IcuDateHour(benchmark::State& state) {
    IcuFormatter format("en_US", u"EEEE, MMMM d, y h:mm a");
    for (auto _ : state) {
        benchmark::DoNotOptimize(format.Format(2006, 10, 1, 21, 0));
    }
}
BENCHMARK(BM_IcuDateHour);

void BM_IcuDayName(benchmark::State& state) {
    IcuFormatter format("en_US", u"EEEE");
    for (auto _ : state) {
        benchmark::DoNotOptimize(format.Format(2006, 10, 1, 0, 0));
    }
}
BENCHMARK(BM_IcuDayName);

void BM_IcuTime(benchmark::State& state) {
    IcuFormatter format("en_US", u"h:mm a");
    for (auto _ : state) {
        benchmark::DoNotOptimize(format.Format(2006, 10, 1, 21, 5));
    }
}
BENCHMARK(BM_IcuTime);

void BM_IcuTimeWithSeconds(benchmark::State& state) {
    IcuFormatter format("en_US", u"h:mm:ss a");
    for (auto _ : state) {
        benchmark::DoNotOptimize(format.Format(2006, 10, 1, 21, 5));
    }
}
BENCHMARK(BM_IcuTimeWithSeconds);

void BM_IcuSchedule(benchmark::State& state) {
    // The schedule baseline takes two formatters: the start with its trailing " - ", then the end
    // time appended, 21:00 to 22:30 as in the translator case.
    IcuFormatter start("en_US", u"M/d/y (EEE) h:mm a - ");
    IcuFormatter end("en_US", u"h:mm a");
    for (auto _ : state) {
        icu::UnicodeString text = start.Format(2006, 10, 1, 21, 0);
        text += end.Format(2006, 10, 1, 22, 30);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_IcuSchedule);

void BM_IcuProgramStart(benchmark::State& state) {
    IcuFormatter format("en_US", u"M/d/y (EEE) h:mm a");
    for (auto _ : state) {
        icu::UnicodeString text = format.Format(2006, 10, 1, 21, 0);
        // The channel name is appended to stand for the channel part the translator adds to a
        // program start.
        text += u" NHK";
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_IcuProgramStart);

void BM_IcuFileDate(benchmark::State& state) {
    IcuFormatter format("en_US", u"M-d-y");
    for (auto _ : state) {
        // A fixed date in the file name's M-d-y form; the translator case below asks for today's
        // file name instead.
        benchmark::DoNotOptimize(format.Format(2024, 3, 5, 0, 0));
    }
}
BENCHMARK(BM_IcuFileDate);

// -- The translator.

void BM_DateExpression(benchmark::State& state) {
    // Built before the loop, so opening the string table and creating the translator are not
    // timed.
    const English translator;
    for (auto _ : state) {
        benchmark::DoNotOptimize(translator->GetDateExpression(2006, 10, 1, true, 7, false));
    }
}
BENCHMARK(BM_DateExpression);
// The strings are the registered function names, so renaming either benchmark needs this
// comparison changed with it.
const Bench::Compare dateExpression("BM_DateExpression", "BM_IcuDate", kGoal);

void BM_DateExpressionJapanese(benchmark::State& state) {
    // The Japanese case uses the "ja" table with the ja_JP locale, matching the ja_JP ICU baseline
    // it is compared with.
    const TranslatorUser translator("ja", "ja_JP");
    for (auto _ : state) {
        benchmark::DoNotOptimize(translator->GetDateExpression(2006, 10, 1, true, 7, false));
    }
}
BENCHMARK(BM_DateExpressionJapanese);
const Bench::Compare dateExpressionJapanese("BM_DateExpressionJapanese", "BM_IcuDateJapanese", kGoal);

void BM_DateHourExpression(benchmark::State& state) {
    const English translator;
    for (auto _ : state) {
        benchmark::DoNotOptimize(translator->GetDateHourExpression(2006, 10, 1, 21));
    }
}
BENCHMARK(BM_DateHourExpression);
const Bench::Compare dateHourExpression("BM_DateHourExpression", "BM_IcuDateHour", kGoal);

void BM_DayOfWeekName(benchmark::State& state) {
    const English translator;
    for (auto _ : state) {
        benchmark::DoNotOptimize(translator->GetDayOfWeekName(0, 0, true));
    }
}
BENCHMARK(BM_DayOfWeekName);
const Bench::Compare dayOfWeekName("BM_DayOfWeekName", "BM_IcuDayName", kGoal);

void BM_TimeExpression(benchmark::State& state) {
    const English translator;
    for (auto _ : state) {
        // 21:05, the time the BM_IcuTime baseline formats.
        benchmark::DoNotOptimize(translator->GetTimeExpression(21, 5, 0));
    }
}
BENCHMARK(BM_TimeExpression);
const Bench::Compare timeExpression("BM_TimeExpression", "BM_IcuTime", kGoal);

void BM_TimeWithSecondsExpression(benchmark::State& state) {
    const English translator;
    for (auto _ : state) {
        benchmark::DoNotOptimize(translator->GetTimeWithSecondsExpression(21, 5, 0));
    }
}
BENCHMARK(BM_TimeWithSecondsExpression);
const Bench::Compare timeWithSecondsExpression("BM_TimeWithSecondsExpression", "BM_IcuTimeWithSeconds",
                                               kGoal);

void BM_ScheduleExpression(benchmark::State& state) {
    const English translator;
    // Both times are built outside the loop, so only the schedule text is timed.
    const System::DateTime start(2006, 10, 1, 21, 0);
    const System::DateTime end(2006, 10, 1, 22, 30);
    for (auto _ : state) {
        benchmark::DoNotOptimize(translator->GetScheduleExpression(start, end));
    }
}
BENCHMARK(BM_ScheduleExpression);
const Bench::Compare scheduleExpression("BM_ScheduleExpression", "BM_IcuSchedule", kGoal);

void BM_ProgramStartExpression(benchmark::State& state) {
    const English translator;
    const System::DateTime start(2006, 10, 1, 21, 0);
    // A channel named NHK, the name the BM_IcuProgramStart baseline appends.
    const Standard::ChannelInfo channel{System::String(u"NHK"), 0, 1};
    for (auto _ : state) {
        benchmark::DoNotOptimize(translator->GetProgramStartExpression(start, channel));
    }
}
BENCHMARK(BM_ProgramStartExpression);
const Bench::Compare programStartExpression("BM_ProgramStartExpression", "BM_IcuProgramStart", kGoal);

void BM_TodayFileName(benchmark::State& state) {
    const English translator;
    for (auto _ : state) {
        benchmark::DoNotOptimize(translator->GetTodayFileName());
    }
}
BENCHMARK(BM_TodayFileName);
const Bench::Compare todayFileName("BM_TodayFileName", "BM_IcuFileDate", kGoal);

} // namespace
