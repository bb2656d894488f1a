// Extended keys and Backspace in every kind of field: a text field, the transfer file name,
// a hexadecimal field, a one-key field, the parameter menu's item number and a J/N question.
// An extended key is never taken for the character of its scan code (F1 is no ';', Up no
// 'H'): it beeps and leaves the field as it was; Backspace at the start of a field does
// nothing but beep (in a hexadecimal field, which takes nothing but digits, it does nothing
// at all), and the label before the field stays as it was. A control character is no part
// of a text field's text (the parameter file's name included) and beeps too.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "params/line_params.h"
#include "params/param_screen.h"
#include "pc/services.h"
#include "support/scripted_pc.h"
#include "transfer/transfer_dialog.h"

using namespace testsupport;

namespace {

// Extended keys whose scan codes are characters a field would take.
constexpr pc::Key kBackspace{'\b', 0x0E};
constexpr pc::Key kCtrlJ{'\n', 0x1C};        // its echo would drop the cursor a row
constexpr pc::Key kF1Key{0, kF1};            // 3Bh ';'
constexpr pc::Key kF3Key{0, kF3};            // 3Dh '='
constexpr pc::Key kF7Key{0, kF7};            // 41h 'A'
constexpr pc::Key kF10Key{0, kF10};          // 44h 'D'
constexpr pc::Key kShiftF9Key{0, kShiftF9};  // 5Ch '\'
constexpr pc::Key kAltF10Key{0, kAltF10};    // 71h 'q'
constexpr pc::Key kUpKey{0, kUp};            // 48h 'H'
constexpr pc::Key kRightKey{0, 0x4D};        // 'M'
constexpr pc::Key kEndKey{0, 0x4F};          // 'O'
constexpr pc::Key kAltXKey{0, 0x2D};         // '-'
constexpr pc::Key kF2Key{0, kF2};

std::vector<pc::Key> text(const std::string& s) {
    std::vector<pc::Key> keys;
    for (const char c : s) keys.push_back(pc::Key{static_cast<uint8_t>(c), 0});
    return keys;
}

std::vector<pc::Key> operator+(std::vector<pc::Key> a, const std::vector<pc::Key>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A text field of four characters at column 10, behind a label that must stay.
std::string textFieldAfterLabel() {
    putTextAt(1, 3, 7, "Label:___", 1);
    char buffer[5] = "????";
    readTextField(10, 3, 4, buffer);
    return std::string(buffer);
}

// The parameter menu of a complete set; what it left in the duplex item.
std::string paramMenuThenDuplex() {
    resetLineParams();
    LineParams.enteredMask = kAllEntered;
    runParamScreen();
    return std::string(1, LineParams.duplex);
}

struct Case {
    const char* name;
    std::vector<pc::Key> keys;
    std::function<std::string()> field;  // runs the field, returns what it took
    std::string taken;
    int row;              // the row the field stands on
    std::string rowText;  // as it is left
    int bells;
};

TEST(FieldKeys, ExtendedKeysAndBackspaceAreRefusedInEveryKindOfField) {
    const std::string namePrompt = "Welche Datei soll gesendet werden ? : ";
    const std::string menuPrompt = "Nr. / F1(Init + Speichern) / F2(Menue) / F8(Init + Menue)  :";
    const Case cases[] = {
        {"text field after its label",
         std::vector<pc::Key>{kBackspace, kBackspace, kF1Key, kShiftF9Key} + text("ab") +
             std::vector<pc::Key>{kAltF10Key, kUpKey, kCtrlJ} + text("c\r"),
         textFieldAfterLabel, "abc", 3, "Label:___abc", 7},
        {"text field: Backspace after a character, then at the start again",
         text("a") + std::vector<pc::Key>{kBackspace, kBackspace} + text("b\r"),
         textFieldAfterLabel, "b", 3, "Label:___b", 1},
        {"text field: control characters, Esc and Tab among them",
         text("\x1b"
              "a\x01\t"
              "b\x7f\x1a\r"),
         textFieldAfterLabel, "ab", 3, "Label:___ab", 5},
        {"parameter file name: control characters",
         text("\x1b"
              "n\x01"
              "eu\t\r"),
         [] {
             resetLineParams();
             editParamItem(0);
             return std::string(LineParams.paramFileName);
         },
         "neu", 3, std::string(32, ' ') + "neu", 3},
        {"transfer file name",
         std::vector<pc::Key>{kBackspace, kF1Key} + text("ab") + std::vector<pc::Key>{kUpKey} +
             text("c") + std::vector<pc::Key>{kShiftF9Key} + text("\r"),
         [] {
             messageLine();
             askTransferFile(kModeSend);
             if (transferFile != pc::kNoFile) pc::dosFclose(transferFile);
             return std::string(transferFileName);
         },
         "abc", 9, "   " + namePrompt + "abc", 4},
        {"hexadecimal field",
         std::vector<pc::Key>{kBackspace, kF7Key, kF10Key} + text("a") +
             std::vector<pc::Key>{kRightKey} + text("d"),
         [] {
             putTextAt(1, 4, 7, "Offset : ", 1);
             return std::to_string(readHex(10, 4, 2, 0x13));
         },
         std::to_string(0xAD), 4, "Offset : AD", 3},  // Backspace silent, three keys beep
        {"one-key field (parity)",
         std::vector<pc::Key>{kBackspace, kRightKey, kEndKey, kUpKey} + text("e"),
         [] {
             resetLineParams();
             editParamItem(2);
             return std::string(1, LineParams.parity);
         },
         "E", 6, std::string(32, ' ') + "E", 4},
        {"parameter menu: keys with no meaning there open no item",
         std::vector<pc::Key>{kUpKey, kF3Key, kBackspace, kCtrlJ, kF2Key}, paramMenuThenDuplex, "F",
         25, menuPrompt, 4},
        {"parameter menu: an extended second key of an item number",
         text("0") + std::vector<pc::Key>{kAltXKey, kCtrlJ} + text("5h") +
             std::vector<pc::Key>{kF2Key},
         paramMenuThenDuplex, "H", 25, menuPrompt, 2},
        {"J/N question: an extended key declines, its scan code is no later key",
         text("abc\r") + std::vector<pc::Key>{kF7Key},
         [] {
             messageLine();
             const int16_t result = askTransferFile(kModeReceive);
             return std::to_string(result);
         },
         "0", 11, "   Datei abc besteht, ueberschreiben? (J/N)", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPc pc;
        pc.files().writeFile("abc", "x");
        uint64_t at = ms(10);
        for (const pc::Key& k : c.keys) {
            if (k.ascii == 0) pc.extended(k.scan, at);
            else pc.key(k.ascii, at);
            at += ms(5);
        }
        std::string taken;
        int16_t left = -1;  // a key still waiting when the field is done: a scan code let through
        const int status = pc.run(
            [&] {
                taken = c.field();
                left = dosConsole(0x0B, 0, 0);
            },
            sec(5));
        EXPECT_EQ(status, 0) << "the field did not end";
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(pc.row(c.row), c.rowText);
        EXPECT_EQ(pc.bells(), c.bells);
        EXPECT_EQ(left, 0);
        EXPECT_EQ(pc.files().readFile("abc"), "x");
    }
}

}  // namespace
