#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "SayArguments.h"
#include "Standard/IStandardExpressionTranslator.h"

namespace Halden::Qm::Standard::Cli {

// One operation of the translator as `standard say` calls it: its name, its
// parameters in the operation's order, and the call, which prints the result
// and returns the exit status.
struct TranslatorOperation {
    std::string_view name;
    std::vector<Parameter> parameters;
    std::function<int(IStandardExpressionTranslator&, const std::vector<ArgumentValue>&)> call;
};

// A translator for the length of one command; null when none could be made.
class ScopedTranslator {
public:
    ScopedTranslator() : m_translator(CreateStandardExpressionTranslator()) {}
    ~ScopedTranslator() { DestroyStandardExpressionTranslator(m_translator); }
    ScopedTranslator(const ScopedTranslator&) = delete;
    ScopedTranslator& operator=(const ScopedTranslator&) = delete;
    IStandardExpressionTranslator* Get() const noexcept { return m_translator; }

private:
    IStandardExpressionTranslator* m_translator;
};

// Prints a station and program: one line for each field (stationName,
// stationNumber, programTitle), or one JSON object with json.
void PrintStationProgram(const StationProgram& program, bool json);

// Every operation of the translator, in slot order.
const std::vector<TranslatorOperation>& TranslatorOperations();

} // namespace Halden::Qm::Standard::Cli
