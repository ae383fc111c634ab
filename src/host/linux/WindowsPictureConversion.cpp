#include "host/linux/WindowsPictureConversion.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <vector>

namespace Halden::Qm::System::Host {

namespace {

// One piece of a CLDR pattern: a field (a run of one pattern letter) or
// literal text with its quotes already taken off.
struct CldrPiece {
    char16_t letter = 0; // 0 for literal text
    int count = 0;
    std::u16string text;
};

bool isPatternLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

std::vector<CldrPiece> splitCldrPattern(std::u16string_view pattern) {
    std::vector<CldrPiece> pieces;
    auto addLiteral = [&pieces](char16_t c) {
        if (pieces.empty() || pieces.back().letter != 0) {
            pieces.push_back({});
        }
        pieces.back().text.push_back(c);
    };
    bool quoted = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char16_t c = pattern[i];
        if (c == u'\'') {
            if (i + 1 < pattern.size() && pattern[i + 1] == u'\'') {
                addLiteral(u'\'');
                ++i;
            } else {
                quoted = !quoted;
            }
        } else if (!quoted && isPatternLetter(c)) {
            std::size_t end = i;
            while (end < pattern.size() && pattern[end] == c) {
                ++end;
            }
            pieces.push_back({c, static_cast<int>(end - i), {}});
            i = end - 1;
        } else {
            addLiteral(c);
        }
    }
    return pieces;
}

// The Windows picture field for a CLDR date field; empty when a date picture
// has no letter for it.
std::u16string windowsDateField(char16_t letter, int count) {
    switch (letter) {
    case u'G':
        return u"gg";
    case u'y':
    case u'Y':
    case u'u':
        return u"yyyy";
    case u'M':
    case u'L':
        switch (count) {
        case 1:
            return u"M";
        case 2:
            return u"MM";
        case 4:
            return u"MMMM";
        default:
            return u"MMM";
        }
    case u'd':
        return count == 1 ? u"d" : u"dd";
    case u'e':
    case u'c':
        if (count <= 2) {
            return {}; // a weekday number
        }
        [[fallthrough]];
    case u'E':
        return count == 4 ? u"dddd" : u"ddd";
    default:
        return {};
    }
}

// Text that must stand quoted in a Windows picture: letters (with their
// combining marks) could be read as picture letters, an apostrophe as a quote.
bool needsQuotes(UChar32 c) { return c == u'\'' || (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK)) != 0; }

bool hasLetters(std::u16string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        UChar32 c = 0;
        U16_NEXT(text.data(), i, text.size(), c);
        if (needsQuotes(c)) {
            return true;
        }
    }
    return false;
}

void appendLiteral(std::u16string& picture, std::u16string_view text) {
    bool quoted = false;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        UChar32 c = 0;
        U16_NEXT(text.data(), i, text.size(), c);
        if (needsQuotes(c) != quoted) {
            picture.push_back(u'\'');
            quoted = !quoted;
        }
        if (c == u'\'') {
            picture.push_back(u'\'');
        }
        picture.append(text.substr(start, i - start));
    }
    if (quoted) {
        picture.push_back(u'\'');
    }
}

bool isHourLetter(char16_t letter) {
    return letter == u'h' || letter == u'H' || letter == u'k' || letter == u'K';
}

bool isMarkerLetter(char16_t letter) { return letter == u'a' || letter == u'b' || letter == u'B'; }

} // namespace

std::u16string WindowsDatePictureFromCldr(std::u16string_view pattern) {
    std::u16string picture;
    std::u16string literal;
    for (const CldrPiece& piece : splitCldrPattern(pattern)) {
        if (piece.letter == 0) {
            literal += piece.text;
            continue;
        }
        const std::u16string field = windowsDateField(piece.letter, piece.count);
        if (!field.empty()) {
            appendLiteral(picture, literal);
            literal.clear();
            picture += field;
        }
    }
    appendLiteral(picture, literal);
    return picture;
}

CldrTimeFacts TimeFactsFromCldr(std::u16string_view pattern) {
    CldrTimeFacts facts;
    const std::vector<CldrPiece> pieces = splitCldrPattern(pattern);
    bool markerSeen = false;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const CldrPiece& piece = pieces[i];
        if (isMarkerLetter(piece.letter)) {
            markerSeen = true;
        }
        if (!isHourLetter(piece.letter)) {
            continue;
        }
        facts.twentyFourHourClock = piece.letter == u'H' || piece.letter == u'k';
        facts.markerFirst = markerSeen;
        // A separator is put into time pictures, where letters would read as
        // picture letters: text with letters (French Canadian " h ") keeps ":".
        if (i + 2 < pieces.size() && pieces[i + 1].letter == 0 && pieces[i + 2].letter == u'm' &&
            !hasLetters(pieces[i + 1].text)) {
            facts.separator = pieces[i + 1].text;
        }
        break;
    }
    return facts;
}

} // namespace Halden::Qm::System::Host
