// Writes a genrb source whose every string in the trouble ranges is its own
// identifier, with a few entries chosen for particular tests.
#include <fstream>
#include <iostream>
#include <map>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: MakeTestStringTable OUTPUT\n";
        return 2;
    }
    std::map<int, std::string> texts;
    for (const auto& [first, last] : {std::pair{10000, 10399}, {13000, 25299}, {31000, 31009}}) {
        for (int id = first; id <= last; ++id) {
            texts[id] = std::to_string(id);
        }
    }
    texts[10000] = "%s|%s|%d|%d|%d|%d";
    texts[17004] = "X"; // context 7, code 2500: severity, upper case
    texts[17003] = "g"; // context 7, code 2500: UI type, lower case
    texts[25170] = "!"; // context 15, code 901: severity
    texts[25171] = "n"; // context 15, code 901: UI type, lower case
    texts[18060] = "-"; // context 8, code 206: caption without text
    texts[18063] = "-"; // context 8, code 206: message without text
    texts[30000] = std::string(5000, 'a');
    texts[30001] = "";
    texts[30002] = std::string(4093, 'b') + "\\U0001F600" + "tail"; // a pair across the cut
    texts[30003] = "テスト";

    std::ofstream out(argv[1]);
    out << "root:table {\n";
    for (const auto& [id, text] : texts) {
        out << "    " << id << " { \"" << text << "\" }\n";
    }
    out << "}\n";
    return out ? 0 : 1;
}
