/*
 * Times four separate steps of reporting a trouble, each alone and with no baseline: looking up a
 * trouble's texts in the table, loading one string resource, filling a detail template, and
 * building an end-user trouble expression.
 */
#include <benchmark/benchmark.h>

#include <array>

#include "Standard/EndUserTroubleExpression.h"
#include "frame/LoadResourceString.h"
#include "frame/TemplateFormat.h"
#include "trouble/TroubleTable.h"

namespace {

using namespace Halden::Qm::Standard;

void TroubleLookup(benchmark::State& state) {
    int code = 2000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(LookupTroubleTexts(15, code));
        // Steps through codes 2000 to 2959 and wraps back, so successive lookups use 960 different
        // codes rather than one repeated key.
        code = code == 2959 ? 2000 : code + 1;
    }
}
BENCHMARK(TroubleLookup);

void LoadString(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(loadResourceString(10004));
    }
}
BENCHMARK(LoadString);

void DetailFormat(benchmark::State& state) {
    // Six arguments in the order of the template's six directives: the two string views fill the
    // two %s, the four integers fill the four %d.
    const std::array<TemplateArgument, 6> arguments{std::u16string_view(u"Recording could not start."),
                                                    std::u16string_view(u"1234"),
                                                    std::int64_t{2000},
                                                    std::int64_t{3},
                                                    std::int64_t{12},
                                                    std::int64_t{-1}};
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            FormatTemplate(u"%s (version %s, code %d, context %d, detail %d/%d)", arguments));
    }
}
BENCHMARK(DetailFormat);

void ConstructTrouble(benchmark::State& state) {
    for (auto _ : state) {
        // Built inside the loop, so each iteration times one construction and one destruction.
        EndUserTroubleExpression trouble(static_cast<TroubleCode>(2003), static_cast<TroubleContext>(3), 0,
                                         0);
        benchmark::DoNotOptimize(trouble);
    }
}
BENCHMARK(ConstructTrouble);

} // namespace
