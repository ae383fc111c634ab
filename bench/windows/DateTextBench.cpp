// The translator's date text against GetDateFormatW rendering the same date
// with the same picture (the locale's short date picture, read once): what
// the translator adds to the system's own formatting.

#include <windows.h>

#include <benchmark/benchmark.h>

#include <array>
#include <string>

#include "BenchRatios.h"
#include "Standard/IStandardExpressionTranslator.h"

namespace {

using namespace Halden::Qm;

void RawGetDateFormat(benchmark::State& state) {
    std::array<wchar_t, 260> picture{};
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, picture.data(), picture.size()) == 0) {
        state.SkipWithError("no short date picture");
        return;
    }
    SYSTEMTIME date{};
    date.wYear = 2006;
    date.wMonth = 10;
    date.wDay = 1;
    std::array<wchar_t, 260> text{};
    for (auto _ : state) {
        const int length =
            GetDateFormatW(LOCALE_USER_DEFAULT, 0, &date, picture.data(), text.data(), text.size());
        if (length == 0) {
            state.SkipWithError("GetDateFormatW failed");
            break;
        }
        benchmark::DoNotOptimize(std::wstring(text.data(), static_cast<std::size_t>(length - 1)));
    }
}
BENCHMARK(RawGetDateFormat);

// The full date, without its day of the week: one short date picture.
void DateExpression(benchmark::State& state) {
    Standard::IStandardExpressionTranslator* translator = Standard::CreateStandardExpressionTranslator();
    for (auto _ : state) {
        const auto text = translator->GetDateExpression(2006, 10, 1, false, 7, false);
        if (text.GetLength() == 0) {
            state.SkipWithError("the translator gave no date");
            break;
        }
        benchmark::DoNotOptimize(text);
    }
    Standard::DestroyStandardExpressionTranslator(translator);
}
BENCHMARK(DateExpression);
const Bench::Compare dateExpression("DateExpression", "RawGetDateFormat", 1.5);

} // namespace
