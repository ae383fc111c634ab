#!/usr/bin/env python3
"""Writes a Windows resource script holding the library's string tables.

    WindowsStringTable.py --rc OUT.rc [--texts OUT.inc] SOURCE.txt...

Each SOURCE is a genrb string-table source, the same files the ICU package is
compiled from (root.txt, ja.txt), so every text has one source:

    // comment
    ja:table {
        10000 { "text" }   /* comment */
    }

OUT.rc is UTF-8 with "#pragma code_page(65001)" (windres empties non-ASCII
text without it) and one STRINGTABLE per source. OUT.inc, when asked for,
lists every (language, id, text) as C++ initialisers for the tests.

Only what the string tables need is accepted: a table of numeric ids, each
holding one string (quoted pieces, concatenated). Anything else, an unknown
language, a duplicate id or an id a string table cannot hold fails the build:
a text silently dropped would show up only on a user's screen.
"""

import argparse
import re
import sys

# genrb table name -> (LANG_*, SUBLANG_*) of the Windows string table.
LANGUAGES = {
    "root": (0x09, 0x01, "LANG_ENGLISH, SUBLANG_ENGLISH_US"),
    "en": (0x09, 0x01, "LANG_ENGLISH, SUBLANG_ENGLISH_US"),
    "en_US": (0x09, 0x01, "LANG_ENGLISH, SUBLANG_ENGLISH_US"),
    "ja": (0x11, 0x01, "LANG_JAPANESE, SUBLANG_JAPANESE_JAPAN"),
    "ja_JP": (0x11, 0x01, "LANG_JAPANESE, SUBLANG_JAPANESE_JAPAN"),
}

# A string table entry's length is one 16-bit count of UTF-16 units.
MAX_UNITS = 0xFFFF

# genrb's one-letter escapes (ICU's u_unescape); any other escaped character
# stands for itself (\" \\ \').
SIMPLE_ESCAPES = {"a": 0x07, "b": 0x08, "e": 0x1B, "f": 0x0C, "n": 0x0A, "r": 0x0D, "t": 0x09, "v": 0x0B}


class SourceError(Exception):
    pass


class Reader:
    def __init__(self, path, text):
        self.path = path
        self.text = text
        self.pos = 0

    def fail(self, message, pos=None):
        pos = self.pos if pos is None else pos
        line = self.text.count("\n", 0, pos) + 1
        raise SourceError(f"{self.path}:{line}: {message}")

    def peek(self):
        return self.text[self.pos] if self.pos < len(self.text) else ""

    def skip_space(self):
        while self.pos < len(self.text):
            if self.text[self.pos].isspace():
                self.pos += 1
            elif self.text.startswith("//", self.pos):
                end = self.text.find("\n", self.pos)
                self.pos = len(self.text) if end < 0 else end + 1
            elif self.text.startswith("/*", self.pos):
                end = self.text.find("*/", self.pos + 2)
                if end < 0:
                    self.fail("unterminated comment")
                self.pos = end + 2
            else:
                return

    def expect(self, char):
        self.skip_space()
        if self.peek() != char:
            self.fail(f"expected '{char}', found {self.peek()!r}" if self.peek() else f"expected '{char}' before the end")
        self.pos += 1

    def name(self):
        self.skip_space()
        match = re.compile(r"[A-Za-z0-9_]+").match(self.text, self.pos)
        if not match:
            self.fail(f"expected a name, found {self.peek()!r}" if self.peek() else "expected a name before the end")
        self.pos = match.end()
        return match.group(0)

    def hex_digits(self, least, most):
        match = re.compile("[0-9A-Fa-f]{%d,%d}" % (least, most)).match(self.text, self.pos)
        if not match:
            count = str(least) if least == most else f"{least} to {most}"
            self.fail(f"escape needs {count} hex digits")
        self.pos = match.end()
        return int(match.group(0), 16)

    def escape(self):
        """One escape after its backslash, as a list of code points."""
        start = self.pos - 1
        char = self.peek()
        if not char:
            self.fail("backslash at the end")
        self.pos += 1
        if char == "u":
            value = self.hex_digits(4, 4)
        elif char == "U":
            value = self.hex_digits(8, 8)
        elif char == "x":
            if self.peek() == "{":
                self.pos += 1
                value = self.hex_digits(1, 8)
                if self.peek() != "}":
                    self.fail("unterminated \\x{...}")
                self.pos += 1
            else:
                value = self.hex_digits(1, 2)
        elif char in "01234567":
            match = re.compile("[0-7]{1,3}").match(self.text, self.pos - 1)
            self.pos = match.end()
            value = int(match.group(0), 8)
        elif char == "c":
            if not self.peek():
                self.fail("\\c at the end")
            value = ord(self.peek()) & 0x1F
            self.pos += 1
        elif char in SIMPLE_ESCAPES:
            value = SIMPLE_ESCAPES[char]
        elif char in "\r\n":
            self.fail("escaped line break: write \\n")
        else:
            value = ord(char)
        if value > 0x10FFFF:
            self.fail("escape beyond U+10FFFF", start)
        return value

    def quoted(self):
        """One quoted piece; the reader stands on its opening quote."""
        start = self.pos
        self.pos += 1
        units = []
        while True:
            char = self.peek()
            if not char:
                self.fail("unterminated string", start)
            self.pos += 1
            if char == '"':
                break
            if char in "\r\n":
                self.fail("line break inside a string: write \\n", start)
            units.append(self.escape() if char == "\\" else ord(char))
        return units

    def string_value(self):
        """The body of `id { ... }`: quoted pieces, concatenated as genrb does."""
        self.skip_space()
        if self.peek() != '"':
            self.fail("expected a quoted string (only strings belong in a string table)")
        points = []
        while self.peek() == '"':
            points += self.quoted()
            self.skip_space()
        return join_code_points(self, points)


def join_code_points(reader, points):
    """Code points to text, pairing surrogates written as two \\u escapes."""
    out = []
    index = 0
    while index < len(points):
        value = points[index]
        if 0xD800 <= value <= 0xDBFF and index + 1 < len(points) and 0xDC00 <= points[index + 1] <= 0xDFFF:
            value = 0x10000 + ((value - 0xD800) << 10) + (points[index + 1] - 0xDC00)
            index += 1
        elif 0xD800 <= value <= 0xDFFF:
            reader.fail("unpaired surrogate")
        if value == 0:
            reader.fail("NUL inside a string")
        out.append(chr(value))
        index += 1
    return "".join(out)


def parse(path):
    """(table name, {id: text}) of one genrb source."""
    with open(path, "rb") as file:
        data = file.read()
    try:
        text = data.decode("utf-8-sig")
    except UnicodeDecodeError as error:
        raise SourceError(f"{path}: not UTF-8 ({error})")
    reader = Reader(path, text)
    table = reader.name()
    reader.skip_space()
    if reader.peek() == ":":
        reader.pos += 1
        if reader.name() != "table":
            reader.fail("the top level must be a table")
    reader.expect("{")
    strings = {}
    while True:
        reader.skip_space()
        if reader.peek() == "}":
            reader.pos += 1
            break
        at = reader.pos
        key = reader.name()
        reader.skip_space()
        if reader.peek() == ":":
            reader.pos += 1
            if reader.name() != "string":
                reader.fail("only strings belong in a string table")
        if not re.fullmatch(r"[0-9]+", key) or int(key) > 0xFFFF:
            reader.fail(f"'{key}' is not a string id from 0 to 65535", at)
        number = int(key)
        if number in strings:
            reader.fail(f"id {number} appears twice", at)
        reader.expect("{")
        value = reader.string_value()
        reader.expect("}")
        if len(value.encode("utf-16-le")) // 2 > MAX_UNITS:
            reader.fail(f"id {number} is longer than {MAX_UNITS} UTF-16 units", at)
        strings[number] = value
    reader.skip_space()
    if reader.pos != len(text):
        reader.fail("text after the table")
    if table not in LANGUAGES:
        raise SourceError(f"{path}: no Windows language known for table '{table}'")
    return table, strings


def rc_string(text):
    """A quoted .rc string: quotes doubled, backslashes and control characters escaped."""
    out = ['"']
    previous = ""
    for char in text:
        code = ord(char)
        if char == "?" and previous == "?":
            # No trigraph for the preprocessor windres runs first.
            out.append("\\077")
        elif char == '"':
            out.append('""')
        elif char == "\\":
            out.append("\\\\")
        elif char == "\n":
            out.append("\\n")
        elif char == "\t":
            out.append("\\t")
        elif code < 0x20 or code == 0x7F:
            # Three octal digits: never runs into a following digit.
            out.append("\\%03o" % code)
        else:
            out.append(char)
        previous = char
    out.append('"')
    return "".join(out)


def cpp_string(text):
    """A u"" C++ literal of text, ASCII only."""
    out = ['u"']
    for char in text:
        code = ord(char)
        if char in '"\\?':
            out.append("\\" + char)
        elif 0x20 <= code < 0x7F:
            out.append(char)
        elif code < 0x20 or code == 0x7F:
            out.append("\\%03o" % code)
        elif code > 0xFFFF:
            out.append("\\U%08X" % code)
        else:
            out.append("\\u%04X" % code)
    out.append('"')
    return "".join(out)


def main():
    parser = argparse.ArgumentParser(description="genrb string tables to a Windows resource script")
    parser.add_argument("--rc", required=True, help="the .rc file to write")
    parser.add_argument("--texts", help="a C++ include listing every language, id and text")
    parser.add_argument("sources", nargs="+")
    arguments = parser.parse_args()

    tables = []
    seen = {}
    try:
        for source in arguments.sources:
            table, strings = parse(source)
            language = LANGUAGES[table][:2]
            if language in seen:
                raise SourceError(f"{source}: language of '{table}' already given by {seen[language]}")
            seen[language] = source
            tables.append((source, table, strings))
    except (SourceError, OSError) as error:
        print(f"WindowsStringTable: {error}", file=sys.stderr)
        return 1

    rc = ["// Generated by WindowsStringTable.py from the genrb sources; do not edit.", "#pragma code_page(65001)", ""]
    for source, table, strings in tables:
        primary, sub, names = LANGUAGES[table]
        rc.append(f"// {table} ({source})")
        rc.append(f"LANGUAGE 0x{primary:02X}, 0x{sub:02X} // {names}")
        rc.append("STRINGTABLE")
        rc.append("BEGIN")
        for number in sorted(strings):
            rc.append(f"    {number}, {rc_string(strings[number])}")
        rc.append("END")
        rc.append("")
    write_text(arguments.rc, "\n".join(rc))

    if arguments.texts:
        texts = ["// Generated by WindowsStringTable.py: {LANGID, id, text} of every string.", ""]
        for _, table, strings in tables:
            primary, sub, _ = LANGUAGES[table]
            for number in sorted(strings):
                texts.append(f"{{0x{(sub << 10) | primary:04X}, {number}, {cpp_string(strings[number])}}},")
        write_text(arguments.texts, "\n".join(texts) + "\n")
    return 0


def write_text(path, content):
    with open(path, "w", encoding="utf-8", newline="\n") as file:
        file.write(content)


if __name__ == "__main__":
    sys.exit(main())
