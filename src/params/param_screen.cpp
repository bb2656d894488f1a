// The parameter screen: the full-screen editor of LineParams. Nineteen numbered items; a
// first pass through all of them while the set is not complete, a menu afterwards.
#include "params/param_screen.h"

#include <cctype>
#include <cstring>

#include "console/console.h"
#include "console/key_codes.h"
#include "console/menu_screen.h"
#include "params/line_params.h"
#include "params/param_file.h"
#include "pc/services.h"
#include "serial/line_setup.h"

namespace {

constexpr int16_t kAttribute = 7;

constexpr int kShownFilterString = 42;
constexpr int kShownFilterChars = 67;
constexpr int kTypedFilterString = 42;
constexpr int kTypedFilterChars = 68;

const char* const kRule =
    "-------------------------------------------+------------------------------------";
const char* const kFullRule =
    "--------------------------------------------------------------------------------";

struct ScreenText {
    int16_t row;
    const char* text;
};

const ScreenText kScreenTexts[] = {
    {1, "                 P A R A M E T E R   fuer COM1:"},
    {3, "00__Parameter-File-Name_______:"},
    {4, kRule},
    {5, "01__Baudrate    (300..9600)_____           | 05__Duplex    (F,H)_______"},
    {6, "02__Parity      (N,S,M,E,O)_____           | 06__XON,XOFF  (hh,hh)_____"},
    {7, "03__Datenbits   (5,6,7,8)_______           | 07__DTR Pin 20  (0,1)_____"},
    {8, "04__Stopbits    (1,1.5,2)_______           | 08__RTS Pin 4   (0,1)_____"},
    {9, kRule},
    {10, "09__Timeout     (dddd) sec______           | 10__End-of-File-Zeichen (hh)__"},
    {11, kRule},
    {19, kFullRule},
    {20, "17__Filter String (hh,hh  ff)___"},
    {22, "18__Filter Char   (hh,hh  ff)___"},
};

const char* const kMenuPrompt =
    "Nr. / F1(Init + Speichern) / F2(Menue) / F8(Init + Menue)  :        ";

// The bit that each item sets in enteredMask when it ends.
const uint16_t kItemBits[19] = {
    0x0001, 0x0002, 0x0004, 0x0008, 0x0010, 0x0020, 0x8000, 0x8000, 0x8000, 0x0800,
    0x1000, 0x0020, 0x0040, 0x0080, 0x0100, 0x0200, 0x0400, 0x2000, 0x4000,
};

// Typed text of the item editors, and the item number typed at the menu.
char itemInput[80];

// The byte as a signed value, as the XON and XOFF bytes are shown: 91 hex shows as ff91.
int16_t signedByte(uint8_t b) { return static_cast<int8_t>(b); }

// A typed field taken as a decimal number, as atoi does in 16 bits: leading white space,
// one sign, the digits up to the first other character; 0 when there is no digit.
int16_t decimalValue(const char* text) {
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    uint16_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        value = static_cast<uint16_t>(value * 10 + (*text - '0'));
    if (negative) value = static_cast<uint16_t>(0u - value);
    return static_cast<int16_t>(value);
}

bool isBaudRate(int16_t rate) {
    return rate == 9600 || rate == 4800 || rate == 2400 || rate == 1200 || rate == 600 ||
           rate == 300;
}

// A blank (or any white space) in the stop-bits text would split it into two values in
// the parameter file and shift every value after it, so such a text is not taken.
bool isStopBitsText(const char* text) {
    if (text[0] != '1' && text[0] != '2') return false;
    for (const char* p = text; *p != '\0'; ++p)
        if (*p == ' ' || (*p >= '\t' && *p <= '\r')) return false;
    return true;
}

// One key at (column, row): read without echo, upper-cased, printed there. An extended key
// or a backspace is no value of a one-key field: refused with a beep, and read again.
int16_t readOneKey(int16_t column, int16_t row) {
    gotoXY(column, row);
    for (;;) {
        const uint16_t whole = readKey();
        if ((whole & 0xFF) == 0 || whole == '\b') {
            refuseKey();
            continue;
        }
        const int16_t key = static_cast<int16_t>(std::toupper(whole));
        pc::conPrintf("%c", key);
        return key;
    }
}

// Items 02 and 05: every key but Enter is stored at once, until the field holds a letter
// of the set; the value then goes one column left of the key's cell, with a blank over
// the echo.
void editLetter(char* field, const char* accepted, int16_t column, int16_t row) {
    do {
        const int16_t key = readOneKey(column, row);
        if (key != kEnter) *field = static_cast<char>(key);
    } while (charInSet(accepted, *field) == 0);
    gotoXY(static_cast<int16_t>(column - 1), row);
    pc::conPrintf("%c ", *field);
}

// Items 07 and 08: one hexadecimal digit, 0 or 1.
void editFlag(int16_t* field, int16_t row) {
    do {
        *field = readHex(73, row, 1, *field);
    } while (*field != 0 && *field != 1);
    gotoXY(72, row);
    pc::conPrintf("%x ", *field);
}

// The file name at (33, 3) and blanks over the rest of row 3: blanks go out one at a time
// until the cursor has left the row, which leaves it at column 1 of row 4.
void showFileName() {
    gotoXY(33, 3);
    pc::conPrintf("%s", LineParams.paramFileName);
    showChar(0);
    const int16_t row = cursorRow;
    while (cursorRow == row) showChar(' ');
}

void editFileName() {
    readTextField(50, 3, 13, itemInput);
    if (itemInput[0] != '\0') {
        std::strcpy(LineParams.paramFileName, itemInput);
        if (fileExists(LineParams.paramFileName) != 0) {
            gotoXY(66, 3);
            pc::conPrintf("lesen? (J/N)");
            // An extended key is no answer but N; it is read whole and not printed.
            const int16_t answer = static_cast<int16_t>(std::toupper(readKey() & 0xFF));
            if (answer != 0) pc::conPrintf("%c", answer);
            if (answer == 'J') {
                // The load makes the set complete when it succeeds; the item's own bit is
                // not set, so that a failed load leaves the set incomplete.
                showParamValues(1);
                return;
            }
        }
    }
    if (LineParams.paramFileName[0] != '\0') LineParams.enteredMask |= kItemBits[0];
    showFileName();
}

// Item 17: up to 42 entries of seven bits, ended by 7F (Enter alone gives it).
void editFilterString() {
    uint8_t* const list = LineParams.filterString;
    gotoXY(33, 20);
    std::memset(list, 0, 50);
    int n = 0;
    for (int entry = 1; entry <= kTypedFilterString; ++entry) {
        const uint8_t value = static_cast<uint8_t>(readHex(0, 0, 2, 0x7F) & 0x7F);
        list[n++] = value;
        if (value == 0x7F) break;
        pc::conPrintf(",");
        if (entry == 16) pc::conPrintf("  ");
    }
    // The entry stored last ends the string: the 7F that ended the list, or the 42nd.
    list[n - 1] = 0;
}

// Item 18: up to 68 bytes, ended by FF (Enter alone gives it). A typed 00 drops the NUL
// byte at once, though it also ends the list as the loader walks it.
void editFilterChars() {
    uint8_t* const list = LineParams.filterChars;
    gotoXY(33, 22);
    std::memset(list, 0, 200);
    resetFilterTable();
    int n = 0;
    for (int entry = 1; entry <= kTypedFilterChars; ++entry) {
        const uint8_t value = static_cast<uint8_t>(readHex(0, 0, 2, 0xFF));
        list[n++] = value;
        if (value == 0xFF) break;
        if (value == 0) FilterTable[0] = 255;
        pc::conPrintf(",");
        if (entry == 16 || entry == 42) pc::conPrintf("  ");
    }
    list[n - 1] = 0;
    // The editor's rule: the first byte, then the bytes from the second up to the first
    // zero, so that a list that begins with 00 still counts from its second byte.
    if (list[0] != 0) FilterTable[list[0]] = 255;
    for (int i = 1; i < 200 && list[i] != 0; ++i) FilterTable[list[i]] = 255;
}

// Waits for a key at the menu prompt and returns it whole: a character, or an extended
// key's scan code in the high byte (readKey).
uint16_t menuKey() {
    do {
        pc::pacingEventWait();
    } while (dosConsole(0x0B, 0, 0) == 0);
    const int16_t key = dosConsole(0x06, 0xFF, 0);
    if (key != 0) return static_cast<uint16_t>(key);
    return static_cast<uint16_t>(dosConsole(0x07, 0, 0) << 8);
}

// The menu after a complete set: item numbers until F1, F2 or F8.
void runMenu() {
    for (;;) {
        gotoXY(1, 25);
        pc::conPrintf("%s", kMenuPrompt);
        gotoXY(64, 25);
        const uint16_t whole = menuKey();
        // The code alone decides for F1, F2 and F8, so that the characters with their
        // codes (; < B) act as they do. Any other extended key is no item number.
        const int16_t key = static_cast<int16_t>((whole & 0xFF) != 0 ? whole : whole >> 8);
        if ((whole & 0xFF) == 0 && key != kF1 && key != kF2 && key != kF8) {
            refuseKey();
            continue;
        }
        if (key == kF8) {
            applyLineParams();
            return;
        }
        if (key == kF2) return;
        if (key == kF1) {
            clearScreenFrom(1, 23, 0);
            saveParamFile();
            applyLineParams();
            return;
        }
        if (key == kEnter) continue;
        // Nothing to take back at the start of the number; and a line feed, whose echo on
        // row 25 would run off the screen, is no character of it.
        if (key == '\b' || key == '\n') {
            refuseKey();
            continue;
        }
        itemInput[0] = static_cast<char>(key);
        itemInput[1] = '\0';
        dosConsole(0x06, key, 0);
        // The second key: an extended key or a line feed is refused and the key read again;
        // a backspace takes the first one back, and the prompt, with its blanks, covers its
        // echo.
        uint16_t secondWhole = readKey();
        while ((secondWhole & 0xFF) == 0 || secondWhole == '\n') {
            refuseKey();
            secondWhole = readKey();
        }
        const int16_t second = static_cast<int16_t>(secondWhole);
        if (second == '\b') continue;
        if (second != kEnter) {
            dosConsole(0x06, second, 0);
            itemInput[1] = static_cast<char>(second);
            itemInput[2] = '\0';
        }
        const int16_t item = decimalValue(itemInput);
        if (item >= 0 && item <= 18) editParamItem(item);
    }
}

}  // namespace

void startParams(const char* name) {
    if (name[0] != '\0' && fileExists(name) != 0) {
        // Also when the file cannot be opened: the set counts as complete and the port is
        // programmed from what is in memory.
        loadParamFile(name);
        LineParams.enteredMask = kAllEntered;
        applyLineParams();
        return;
    }
    if (name[0] != '\0') pc::conPrintf("\n\n         %s nicht vorhanden.", name);
    // Without a parameter file the screen goes through every item in turn: the status row
    // says how, while it is open. The set is not saved then; the screen's F1 does that.
    char help[80];
    pc::dosSprintf(help, sizeof help, "no %s: Enter keeps a value; save: Alt-F9, F1",
                   name[0] != '\0' ? name : "parameter file");
    pc::statusNote(pc::NoteKind::Help, help);
    runParamScreen();
    pc::statusNote(pc::NoteKind::Help, "");
    drawMenuScreen();
}

void runParamScreen() {
    clearScreenFrom(1, 1, 1);
    for (const ScreenText& line : kScreenTexts) putTextAt(1, line.row, kAttribute, line.text, 1);
    showParamValues(0);
    if (LineParams.enteredMask != kAllEntered) {
        editParamItem(0);
        if (LineParams.enteredMask != kAllEntered)
            for (int16_t item = 1; item <= 18; ++item) editParamItem(item);
        applyLineParams();
        return;
    }
    runMenu();
}

void showParamValues(int16_t loadFirst) {
    const LineParamsRecord& p = LineParams;
    if (loadFirst != 0) loadParamFile(p.paramFileName);
    showFileName();
    gotoXY(33, 5);
    pc::conPrintf("%d", p.baudRate);
    gotoXY(33, 6);
    pc::conPrintf("%c", p.parity);
    gotoXY(33, 7);
    pc::conPrintf("%x", p.dataBits);
    gotoXY(33, 8);
    pc::conPrintf("%s", p.stopBits);
    gotoXY(72, 5);
    pc::conPrintf("%c", p.duplex);
    gotoXY(33, 10);
    pc::conPrintf("%d", p.timeoutSecs);
    gotoXY(76, 10);
    pc::conPrintf("%02x", p.eofChar);

    gotoXY(33, 20);
    for (int i = 0; i < kShownFilterString && p.filterString[i] != 0; ++i) {
        pc::conPrintf("%02x ", p.filterString[i] & 0x7F);
        if (i == 15) pc::conPrintf("  ");
    }
    // The first byte is shown only when it is not zero, and the walk always goes on from
    // the second, as the editor's rule counts the list.
    gotoXY(33, 22);
    if (p.filterChars[0] != 0) pc::conPrintf("%02x", p.filterChars[0] & 0x7F);
    for (int i = 1; i < kShownFilterChars && p.filterChars[i] != 0; ++i) {
        pc::conPrintf(",%02x", p.filterChars[i] & 0x7F);
        if (i == 15 || i == 41) pc::conPrintf("  ");
    }

    gotoXY(72, 6);
    pc::conPrintf("%02x,%02x", signedByte(p.xonChar), signedByte(p.xoffChar));
    gotoXY(72, 7);
    pc::conPrintf("%d", p.dtrHandshake);
    gotoXY(72, 8);
    pc::conPrintf("%d", p.rtsHandshake);
}

void editParamItem(int16_t item) {
    if (item < 0 || item > 18) return;
    LineParamsRecord& p = LineParams;
    switch (item) {
        case 0: editFileName(); return;  // sets its bit itself, and only when no file was loaded
        case 1:
            do {
                readTextField(33, 5, 4, itemInput);
                const int16_t rate = decimalValue(itemInput);
                if (rate != 0) p.baudRate = rate;
            } while (!isBaudRate(p.baudRate));
            gotoXY(33, 5);
            pc::conPrintf("%d  ", p.baudRate);
            break;
        case 2: editLetter(&p.parity, "NSMEO", 34, 6); break;
        case 3:
            do {
                readTextField(34, 7, 1, itemInput);
                p.dataBits = itemInput[0] != '\0' ? decimalValue(itemInput) : 8;
            } while (p.dataBits < 5 || p.dataBits > 8);
            gotoXY(33, 7);
            pc::conPrintf("%x ", p.dataBits);
            break;
        case 4:
            do {
                readTextField(33, 8, 4, itemInput);
                if (itemInput[0] != '\0') std::strcpy(p.stopBits, itemInput);
            } while (!isStopBitsText(p.stopBits));
            gotoXY(33, 8);
            pc::conPrintf("%s  ", p.stopBits);
            break;
        case 5: editLetter(&p.duplex, "FH", 73, 5); break;
        case 6:
            p.xonChar = static_cast<uint8_t>(readHex(77, 6, 2, p.xonChar));
            gotoXY(72, 6);
            pc::conPrintf("%02x,     ", signedByte(p.xonChar));
            p.xoffChar = static_cast<uint8_t>(readHex(77, 6, 2, p.xoffChar));
            gotoXY(72, 6);
            pc::conPrintf("%02x,%02x  ", signedByte(p.xonChar), signedByte(p.xoffChar));
            break;
        case 7: editFlag(&p.dtrHandshake, 7); break;
        case 8: editFlag(&p.rtsHandshake, 8); break;
        case 9:
            readTextField(37, 10, 4, itemInput);
            p.timeoutSecs = itemInput[0] != '\0' ? decimalValue(itemInput) : 0;
            gotoXY(33, 10);
            pc::conPrintf("%d    ", p.timeoutSecs);
            break;
        case 10:
            p.eofChar = readHex(78, 10, 2, p.eofChar);
            gotoXY(76, 10);
            pc::conPrintf("%02x  ", p.eofChar);
            break;
        case 17: editFilterString(); break;
        case 18: editFilterChars(); break;
        default: break;  // 11 to 16 have no editor
    }
    p.enteredMask |= kItemBits[item];
}
