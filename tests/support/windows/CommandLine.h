#pragma once

#include <string>

namespace Halden::Qm::Testing {

// One argument appended to a command line as CommandLineToArgvW and the C
// runtime read it back: after a space, quoted, with the backslashes before a
// quote (and before the closing one) doubled.
inline void AppendQuoted(std::wstring& line, const std::wstring& argument) {
    line += L" \"";
    std::size_t backslashes = 0;
    for (const wchar_t unit : argument) {
        if (unit == L'\\') {
            ++backslashes;
            continue;
        }
        if (unit == L'"') {
            line.append(2 * backslashes + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        backslashes = 0;
        line += unit;
    }
    line.append(2 * backslashes, L'\\');
    line += L'"';
}

} // namespace Halden::Qm::Testing
