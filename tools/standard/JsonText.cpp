#include "JsonText.h"

#include <cstdio>

namespace Halden::Qm::Standard::Cli {

std::string JsonString(std::string_view utf8) {
    std::string out = "\"";
    for (const char c : utf8) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

// An absent value is written as the bare token null, not as a quoted string.
std::string JsonOptional(const std::optional<std::string>& utf8) {
    return utf8 ? JsonString(*utf8) : std::string("null");
}

} // namespace Halden::Qm::Standard::Cli
