/*
 * Parses the server's wide arguments into ServerOptions, and builds a command line that
 * CommandLineToArgvW splits back into the same arguments. Modes go through setMode so that at most
 * one mode is given, while each policy option's name and value are also kept as given in
 * policyArguments. ProcessArguments and OwnProgram supply the arguments and program that
 * CommandLine joins.
 */
#include "ServerOptions.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <algorithm>
#include <cwctype>
#include <stdexcept>

#include "host/windows/WideText.h"

namespace Halden::Qm::Standard::RegWriter::Windows {

namespace {

namespace Host = System::Host::Windows;

// "/RegServer", "-regserver", ... as the word without its mark, lower case.
std::optional<std::wstring> modeWord(const std::wstring& argument) {
    // Checking argument[1] keeps "--allow" and the other double-dash options out: "-Embedding"
    // gives "embedding", while "--audit" or a lone "/" gives nothing.
    if (argument.size() < 2 || (argument[0] != L'/' && argument[0] != L'-') || argument[1] == L'-') {
        return std::nullopt;
    }
    std::wstring word = argument.substr(1);
    std::transform(word.begin(), word.end(), word.begin(), [](wchar_t c) { return std::towlower(c); });
    return word;
}

void setMode(ServerOptions& options, ServerMode mode, bool& seen) {
    // Repeating one mode is allowed, so "/RegServer -regserver" passes, but "/RegServer
    // /UnregServer" throws.
    if (seen && options.mode != mode) {
        throw std::invalid_argument("give one of /RegServer, /UnregServer, -Embedding and -Service");
    }
    options.mode = mode;
    seen = true;
}

// Backslashes count only before a quote: doubled there, and the quote escaped.
void appendQuoted(std::wstring& line, const std::wstring& argument) {
    // An empty argument is quoted as "" so that it still counts as an argument when read back.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled and one more escapes the quote: a\"b becomes
        // a\\\"b; elsewhere they stay as they are.
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

} // namespace

ServerOptions ServerOptions::Parse(const std::vector<std::wstring>& arguments) {
    ServerOptions options;
    bool modeSeen = false;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::wstring& argument = arguments[index];
        // value() advances index past the value it returns, so the value is never read as an
        // option; it throws when the option is last.
        const auto value = [&]() -> const std::wstring& {
            if (index + 1 >= arguments.size()) {
                throw std::invalid_argument(Host::Utf8(argument) + " needs a value");
            }
            return arguments[++index];
        };
        if (argument == L"--allow") {
            const std::wstring& key = value();
            options.allow.push_back(Host::Utf8(key));
            options.policyArguments.insert(options.policyArguments.end(), {argument, key});
        } else if (argument == L"--audit") {
            const std::wstring& file = value();
            options.audit = std::filesystem::path(file);
            options.policyArguments.insert(options.policyArguments.end(), {argument, file});
        } else if (argument == L"--idle-seconds") {
            const std::wstring& text = value();
            std::size_t used = 0;
            long seconds = 0;
            try {
                // used must cover the whole text: "10s" stops after two characters and is refused;
                // text stol rejects or cannot fit sets used to 0, which is refused too.
                seconds = std::stol(text, &used);
            } catch (const std::exception&) {
                used = 0;
            }
            if (used != text.size() || seconds < 1 || seconds > 3600) {
                throw std::invalid_argument("--idle-seconds takes a number of seconds from 1 to 3600");
            }
            options.idle = std::chrono::seconds(seconds);
            options.policyArguments.insert(options.policyArguments.end(), {argument, text});
        } else if (argument == L"--help" || argument == L"-h") {
            setMode(options, ServerMode::Help, modeSeen);
        } else if (argument == L"--version") {
            setMode(options, ServerMode::Version, modeSeen);
        } else if (const auto word = modeWord(argument)) {
            if (*word == L"regserver") {
                setMode(options, ServerMode::Register, modeSeen);
            } else if (*word == L"unregserver") {
                setMode(options, ServerMode::Unregister, modeSeen);
            } else if (*word == L"embedding") {
                setMode(options, ServerMode::Serve, modeSeen);
            } else if (*word == L"service") {
                // "/Service" beside /RegServer installs the service; alone it
                // is how the service control manager starts it.
                options.asService = true;
            } else {
                throw std::invalid_argument("unknown option " + Host::Utf8(argument));
            }
        } else {
            throw std::invalid_argument("unknown argument " + Host::Utf8(argument));
        }
    }
    // "/Service" never calls setMode: alone it becomes Service mode, beside /RegServer it stays
    // Register, and beside any other mode, as in "-Service -Embedding", it throws.
    if (options.asService && !modeSeen) {
        options.mode = ServerMode::Service;
    } else if (options.asService && options.mode != ServerMode::Register) {
        throw std::invalid_argument("/Service goes with /RegServer, or alone");
    }
    return options;
}

std::vector<std::wstring> ProcessArguments() {
    int count = 0;
    // The first entry is the program's name and is skipped; a null list gives no arguments.
    wchar_t** list = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::wstring> result;
    for (int index = 1; list != nullptr && index < count; ++index) {
        result.emplace_back(list[index]);
    }
    ::LocalFree(list);
    return result;
}

std::filesystem::path OwnProgram() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        // A length equal to the buffer size means the name was cut, so the buffer doubles (260,
        // then 520, ...) until the name fits.
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::wstring CommandLine(const std::filesystem::path& program, const std::vector<std::wstring>& arguments) {
    std::wstring line;
    // The program's own name is read up to the next quote: no escaping there.
    line += L'"';
    line += program.wstring();
    line += L'"';
    for (const auto& argument : arguments) {
        line += L' ';
        appendQuoted(line, argument);
    }
    return line;
}

} // namespace Halden::Qm::Standard::RegWriter::Windows
