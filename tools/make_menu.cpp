// Builds the menu file 58ZZ from a readable UTF-8 source: 25 lines, each shown as up to
// 80 characters. Every line becomes a record of 82 bytes as the program reads it in text
// mode: the characters padded with blanks, then CR, then CR LF, which text mode delivers
// as LF. A file viewer shows one line per record; the program sees 82 bytes.
//
// Lines 1 to 24 are padded to 80 columns, so that a redraw covers whatever the screen
// showed. The last line is padded to 60 columns and then ended by a zero byte: the cursor
// stays on the screen after the menu is drawn (what is shown next goes to a fresh line of
// the message window), and the parameter screen's prompt on that row, which ends at column
// 60, is still covered.
//
// The message window (columns 4 to 75 of rows 2 to 11) scrolls over whatever the menu
// puts there, and a line that runs past its right edge writes into columns 76 to 80: the
// sample menu keeps rows 2 to 11 blank from column 4 on, and frames only what lies around.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "pc/cp437.h"

namespace {

// Decodes one UTF-8 sequence starting at s[i]; advances i.
char32_t decode(const std::string& s, size_t& i) {
    const auto b = static_cast<unsigned char>(s[i++]);
    if (b < 0x80) return b;
    int extra = (b >= 0xF0) ? 3 : (b >= 0xE0) ? 2 : 1;
    char32_t cp = b & (0x3F >> extra);
    while (extra-- > 0 && i < s.size())
        cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    return cp;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: make_menu SOURCE.txt OUTPUT\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "make_menu: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::string out;
    std::string line;
    int lines = 0;
    while (lines < 25 && std::getline(in, line)) {
        ++lines;
        std::string record;
        for (size_t i = 0; i < line.size();) {
            const char32_t cp = decode(line, i);
            const int b = pc::unicodeToCp437(cp);
            if (b < 0 || b == '\r' || b == '\n' || b == 0x1A || b == 0) {
                std::cerr << "make_menu: line " << lines << ": a character the menu cannot hold\n";
                return 1;
            }
            record += static_cast<char>(b);
        }
        if (record.size() > 80) {
            std::cerr << "make_menu: line " << lines << " is longer than 80 characters\n";
            return 1;
        }
        if (lines < 25) {
            record.resize(80, ' ');
        } else {
            record.resize(60, ' ');
            record.resize(80, '\0');
        }
        out += record + "\r\r\n";
    }
    if (lines < 25) {
        std::cerr << "make_menu: the menu needs 25 lines\n";
        return 1;
    }
    std::ofstream o(argv[2], std::ios::binary);
    o << out;
    return o ? 0 : 1;
}
