#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "System/Byte.h"
#include "System/String.h"
#include "System/StringArray.h"
#include "System/Win32/Types.h"

namespace Halden::Qm::Standard::Cli {

// The arguments of `standard reg` as given, and their checked forms. A parse
// function throws CLI::ValidationError (exit status 2) for a bad argument.
struct RegArguments {
    bool shadow = false;
    std::string root;
    std::string key;
    std::string name;
    std::string type;
    std::vector<std::string> values;
};

enum class ValueType { Text, Number, TextList, Bytes };
inline constexpr ValueType kValueTypes[] = {ValueType::Text, ValueType::Number, ValueType::TextList,
                                            ValueType::Bytes};

using TypedValue = std::variant<System::String, std::uint32_t, System::StringArray, System::Byte>;

System::Win32::HKEY ParseRoot(const std::string& text);
// Every name ParseRoot takes, the short ones first (for shell completion).
std::vector<std::string> RootNames();
// Nothing for an empty text (no --type given).
std::optional<ValueType> ParseType(const std::string& text);
// The value to write, checked against its type before anything is written.
TypedValue ParseValue(const RegArguments& args, ValueType type);

// The command line's name of a type: sz, dword, multi_sz, binary.
const char* TypeName(ValueType type) noexcept;

// ROOT\KEY as given, for messages.
std::string KeyText(const RegArguments& args);

// Reports a command that ran but failed or found nothing: the message on
// standard error, exit status 1.
[[noreturn]] void Fail(const std::string& message);

} // namespace Halden::Qm::Standard::Cli
