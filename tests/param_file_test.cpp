// The parameter file on the scripted PC: the exact text of a save, round trips, files that
// are short or garbled, and saves and loads that fail.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "params/line_params.h"
#include "console/console.h"
#include "console/key_codes.h"
#include "params/param_file.h"
#include "support/scripted_pc.h"

using namespace testsupport;

namespace {

// What saving the defaults gives: 378 characters.
std::string defaultsFile() {
    // The head is 31 characters: 300 as hex 12c, parity, data bits, the stop bits padded to four
    // places, the duplex letter, then eight zeros for param6 to param10, the time-out, param12 and
    // the end-of-file character.
    std::string text = "12c N 8    1 F 0 0 0 0 0 0 0 0 ";
    // 172 zeros are the 129 list bytes and the 43 bytes of the filter string, 344 characters in
    // all.
    for (int i = 0; i < 172; ++i) text += "0 ";
    // The last two values are DTR off and RTS on, with no space after them: 31 + 344 + 3 = 378.
    return text + "0 1";
}

// A record unlike the defaults in every field, to see what a load replaces and what it keeps.
LineParamsRecord recordBefore() {
    // This overwrites the global LineParams and leaves it at the defaults; only the returned copy
    // carries the odd values. A caller that still needs what a run left in LineParams must copy it
    // out first.
    resetLineParams();
    LineParamsRecord p = LineParams;
    p.baudRate = 1200;
    p.parity = 'O';
    p.dataBits = 6;
    std::strcpy(p.stopBits, "1.5");
    p.duplex = 'H';
    p.param6 = 6, p.param7 = 7, p.param8 = 8, p.param9 = 9, p.param10 = 10, p.param12 = 12;
    p.timeoutSecs = 30;
    p.eofChar = 0x1A;
    // These three are followed by 00, so the list is 5, 6, 7. A load that never reaches the list
    // values must still drop exactly these bytes.
    p.filterChars[0] = 5, p.filterChars[1] = 6, p.filterChars[2] = 7;
    p.filterChars[150] = 0x55;  // beyond what the file carries
    // One byte lies inside the 43 the file carries and one beyond them, so a load that clears only
    // the carried part is noticed.
    p.filterString[0] = 0x51, p.filterString[60] = 0x52;
    p.dtrHandshake = 1;
    p.rtsHandshake = 0;
    p.xonChar = 0x05;
    p.xoffChar = 0x06;
    // A partly filled mask: after a load it must read 0xFFFF, after a failed open still 0x0123.
    p.enteredMask = 0x0123;
    return p;
}

// Compares field by field, so a failure names the case and the field. A new field in the record
// must be added here, or its loss in a save or load goes unnoticed.
void expectParams(const LineParamsRecord& a, const LineParamsRecord& e, const std::string& what) {
#define EXPECT_FIELD(f) EXPECT_EQ(a.f, e.f) << what << ": " #f
    EXPECT_STREQ(a.paramFileName, e.paramFileName) << what;
    EXPECT_FIELD(baudRate);
    EXPECT_FIELD(parity);
    EXPECT_FIELD(dataBits);
    // The bounded length check comes before the string comparison, which would read past the array
    // if the terminator were missing. On failure, ASSERT leaves this function only; the calling
    // test goes on.
    ASSERT_LT(strnlen(a.stopBits, sizeof a.stopBits), sizeof a.stopBits)
        << what << ": stopBits unterminated";
    EXPECT_STREQ(a.stopBits, e.stopBits) << what;
    EXPECT_FIELD(duplex);
    EXPECT_FIELD(param6);
    EXPECT_FIELD(param7);
    EXPECT_FIELD(param8);
    EXPECT_FIELD(param9);
    EXPECT_FIELD(param10);
    EXPECT_FIELD(timeoutSecs);
    EXPECT_FIELD(param12);
    EXPECT_FIELD(eofChar);
    for (size_t i = 0; i < sizeof a.filterChars; ++i) EXPECT_FIELD(filterChars[i]) << " at " << i;
    for (size_t i = 0; i < sizeof a.filterString; ++i) EXPECT_FIELD(filterString[i]) << " at " << i;
    EXPECT_FIELD(dtrHandshake);
    EXPECT_FIELD(rtsHandshake);
    EXPECT_FIELD(xonChar);
    EXPECT_FIELD(xoffChar);
    EXPECT_FIELD(enteredMask);
#undef EXPECT_FIELD
}

// The FilterTable drops exactly these bytes (and FF, which the identity maps to 255).
void expectDropped(const std::set<int>& dropped, const std::string& what) {
    for (int i = 0; i < 256; ++i) {
        // 255 means dropped, but it is also the identity value of entry FF. Whether FF was in the
        // list can therefore not be told from the table, which is why the cases leave it out of
        // their dropped sets.
        const int expected = dropped.count(i) != 0 || i == 255 ? 255 : i;
        EXPECT_EQ(FilterTable[i], expected) << what << ": entry " << i;
    }
}

// Serves as the sign that a load went through to programming the port; after a failed open the
// line must still be masked.
bool portProgrammed(ScriptedPc& pc) {
    return (pc.machine().pic().mask() & 0x10) == 0;  // IRQ 4 unmasked by the set-up
}

// How many names the PC's folder holds.
long filesIn(ScriptedPc& pc) {
    // Counts the entries of the folder itself without descending: a subdirectory or a link is one
    // entry, whatever is behind it.
    return std::distance(std::filesystem::directory_iterator(pc.files().folder()),
                         std::filesystem::directory_iterator{});
}

struct ParamFile : ::testing::Test {
    ScriptedPc pc;
    // The assertion sits in a helper, so a run that ends with another code marks the test as
    // failed but does not stop the lines after the call.
    void run(const std::function<void()>& body) { ASSERT_EQ(pc.run(body, sec(120)), 0); }
};

TEST_F(ParamFile, DefaultsAreSavedAsTheExactText) {
    run([] {
        resetLineParams();
        saveParamFile();
    });
    EXPECT_EQ(pc.files().readFile("COM1DEF"), defaultsFile());
    EXPECT_EQ(defaultsFile().size(), 378u);
    EXPECT_EQ(pc.row(23), "o.k.  gespeichert.");
    EXPECT_GE(pc.now(), sec(2));  // the pause after the message
    EXPECT_EQ(pc.files().openFiles(), 0);
    EXPECT_EQ(filesIn(pc),
              1);  // nothing but COM1DEF is left behind
}

// Loads text into a record that starts as recordBefore(); returns what the load left.
LineParamsRecord loadText(const std::string& text, ScriptedPc& pc) {
    // Replaces any COM1DEF a previous run on the same machine saved, so a round trip can feed the
    // saved text back in here.
    pc.files().writeFile("COM1DEF", text);
    const LineParamsRecord before = recordBefore();
    LineParamsRecord after{};
    // EXPECT and not ASSERT, since googletest's fatal assertions return without a value and do not
    // compile in a function that returns one.
    EXPECT_EQ(pc.run(
                  [&] {
                      LineParams = before;
                      loadParamFile("COM1DEF");
                      // The record is copied while the body still runs, because later calls to
                      // recordBefore() reset the global.
                      after = LineParams;
                  },
                  sec(10)),
              0);
    return after;
}

TEST(ParamFileLoad, TheDefaultsTextGivesTheDefaults) {
    ScriptedPc pc;
    const LineParamsRecord after = loadText(defaultsFile(), pc);
    const LineParamsRecord before = recordBefore();
    resetLineParams();
    LineParamsRecord expected = LineParams;
    expected.xonChar = before.xonChar;  // not in the file: a load leaves them
    expected.xoffChar = before.xoffChar;
    expected.filterChars[150] = before.filterChars[150];  // beyond the 129 bytes of the file
    // A load that could open its file sets all 16 bits, whatever the mask held before and however
    // little the file contained.
    expected.enteredMask = 0xFFFF;
    expectParams(after, expected, "defaults");
    expectDropped({}, "defaults");
    EXPECT_TRUE(portProgrammed(pc));
    EXPECT_EQ(pc.files().openFiles(), 0);
}

// Each case changes the defaults, saves them, looks for a telling piece in the text and loads that
// text over a quite different record. A value that was not written or not read back then shows up
// as the one from recordBefore().
TEST(ParamFileLoad, RoundTrips) {
    struct Case {
        const char* name;
        std::function<void(LineParamsRecord&)> set;
        std::string inFile;  // a piece of the saved text
        std::set<int> dropped;
    } cases[] = {
        {"defaults", [](LineParamsRecord&) {}, "12c N 8    1 F 0 ", {}},
        {"9600 E 7 2",
         [](LineParamsRecord& p) {
             // 9600 is 0x2580, so the text begins with 2580; the stop bits "2" are padded with
             // three spaces after the separating one.
             p.baudRate = 9600, p.parity = 'E', p.dataBits = 7, std::strcpy(p.stopBits, "2");
             p.duplex = 'H';
         },
         "2580 E 7    2 H ",
         {}},
        {"stop bits 1.5, time-out 10, end of file 1a, the values without an editor",
         [](LineParamsRecord& p) {
             std::strcpy(p.stopBits, "1.5");
             p.timeoutSecs = 10, p.eofChar = 0x1A;
             // Negative values are written as 16-bit two's complement, so -2 appears as fffe and
             // must come back as -2.
             p.param6 = 1, p.param7 = -2, p.param8 = 0x7FFF, p.param9 = 4, p.param10 = 5,
             p.param12 = 6;
         },
         " 1.5 F 1 fffe 7fff 4 5 a 6 1a 0 ",
         {}},
        {"list bytes 7f, 80, 9b, fe and ff",
         [](LineParamsRecord& p) {
             // The bytes are written sign-extended to 16 bits: 7F stays 7f, but 80 becomes ff80
             // and FF becomes ffff. The load has to cut them back to one byte.
             const uint8_t list[] = {0x7F, 0x80, 0x9B, 0xFE, 0xFF};
             std::memcpy(p.filterChars, list, sizeof list);
         },
         " 0 7f ff80 ff9b fffe ffff 0 ",
         {0x7F, 0x80, 0x9B, 0xFE}},
        {"a 00 ends the list as it is loaded",
         [](LineParamsRecord& p) {
             // All three bytes are saved and restored in the record, but the table is built only
             // up to the 00: 0D is dropped and 0A passes.
             p.filterChars[0] = 0x0D, p.filterChars[1] = 0x00, p.filterChars[2] = 0x0A;
         },
         " d 0 a 0 ",
         {0x0D}},
        {"a list that begins with 00 counts as empty",
         [](LineParamsRecord& p) { p.filterChars[0] = 0x00, p.filterChars[1] = 0x0A; },
         " 0 a 0 ",
         {}},
        {"129 list bytes are carried, the filter string's 43 as well",
         [](LineParamsRecord& p) {
             // The list has no 00 within its 129 bytes. The values run from 20 to 5F and start
             // again, the last one (i = 128) being 20.
             for (int i = 0; i < 129; ++i) p.filterChars[i] = static_cast<uint8_t>(0x20 + i % 64);
             // The last byte, i = 42, is 0x61 + 16 = 0x71. The piece looked for therefore ends in
             // 71, followed directly by the two handshake values 1 and 0.
             for (int i = 0; i < 43; ++i) p.filterString[i] = static_cast<uint8_t>(0x61 + i % 26);
             p.dtrHandshake = 1, p.rtsHandshake = 0;
         },
         " 7a 61 62 63 64 65 66 67 68 69 6a 6b 6c 6d 6e 6f 70 71 1 0",
         [] {
             // 129 list entries hold only 64 different bytes, 20 to 5F.
             std::set<int> s;
             for (int i = 0; i < 64; ++i) s.insert(0x20 + i);
             return s;
         }()},
    };
    for (const Case& c : cases) {
        ScriptedPc pc;
        LineParamsRecord saved{};
        ASSERT_EQ(pc.run(
                      [&] {
                          // LineParams is global and outlives the machine of each case, so what
                          // the previous case left must go before this one sets its values.
                          resetLineParams();
                          c.set(LineParams);
                          // Values unlike the 05 and 06 of recordBefore(): if the file did carry
                          // them, the load would bring back 91 and 93 and the comparison would
                          // fail.
                          LineParams.xonChar = 0x91;  // never part of the file
                          LineParams.xoffChar = 0x93;
                          // Copied before the save, so the expectation is what the case set and
                          // not what saving may have made of it.
                          saved = LineParams;
                          saveParamFile();
                      },
                      sec(10)),
                  0)
            << c.name;
        const std::string text = pc.files().readFile("COM1DEF");
        EXPECT_NE(text.find(c.inFile), std::string::npos) << c.name << ": " << text;

        const LineParamsRecord before = recordBefore();
        const LineParamsRecord after = loadText(text, pc);
        LineParamsRecord expected = saved;
        expected.xonChar = before.xonChar;
        expected.xoffChar = before.xoffChar;
        // The saved record has 0 here, but only list bytes 0 to 128 are in the file, so the loaded
        // record keeps its own byte.
        expected.filterChars[150] = before.filterChars[150];
        expected.filterString[60] = 0;  // the load clears the whole filter string first
        expected.enteredMask = 0xFFFF;
        expectParams(after, expected, c.name);
        expectDropped(c.dropped, c.name);
    }
}

TEST(ParamFileLoad, ShortAndGarbledFilesKeepWhatCouldNotBeRead) {
    const std::string defaults = defaultsFile();
    std::string spread = defaults;
    // The index runs over the growing text. The first blank, at 3, becomes tab, LF, space; that
    // new space lands at 5, which is no multiple of 3, so inserted blanks are not replaced again
    // and the loop ends.
    for (size_t i = 0; i < spread.size(); ++i)
        if (spread[i] == ' ' && i % 3 == 0) spread.replace(i, 1, i % 2 == 0 ? "\r\n" : "\t\n ");

    struct Case {
        const char* name;
        std::string text;
        std::function<void(LineParamsRecord&)> expect;  // changes to the record before
        std::set<int> dropped;
    } cases[] = {
        {"an empty file", "", [](LineParamsRecord&) {}, {5, 6, 7}},
        {"three values and the end",
         "2580 E 7",
         [](LineParamsRecord& p) { p.baudRate = 9600, p.parity = 'E', p.dataBits = 7; },
         {5, 6, 7}},
        {"values spread over lines with CR LF and tabs",
         spread,
         [](LineParamsRecord& p) {
             // resetLineParams() works on the global, not on p. The record is therefore taken from
             // there, and the fields the file does not carry are put back from the copy.
             LineParamsRecord keep = p;
             resetLineParams();
             p = LineParams;
             p.xonChar = keep.xonChar, p.xoffChar = keep.xoffChar;
             p.filterChars[150] = keep.filterChars[150];
         },
         {}},
        {"a word that is no number stops every value after it",
         "12c N 8 2 F 1 2 zz 4 5 6 7 8 9 9 9 9",
         [](LineParamsRecord& p) {
             // Reading stops at zz, which stands in the place of param8. That field and all after
             // it keep their old values, although proper numbers follow.
             p.baudRate = 0x12C, p.parity = 'N', p.dataBits = 8, std::strcpy(p.stopBits, "2");
             p.duplex = 'F', p.param6 = 1, p.param7 = 2;
         },
         {5, 6, 7}},
        {"a long stop-bits word keeps five characters, and the next value is read",
         "12c N 8 1.5xyzw F 3",
         [](LineParamsRecord& p) {
             // The rest of the word, zw, is skipped and not taken for the next value: F still
             // lands in the duplex field and 3 in param6.
             p.baudRate = 0x12C, p.parity = 'N', p.dataBits = 8, std::strcpy(p.stopBits, "1.5xy");
             p.duplex = 'F', p.param6 = 3;
         },
         {5, 6, 7}},
        {"a stop-bits word running to the end of the file",
         "12c N 8 1234567",
         [](LineParamsRecord& p) {
             // The end of the file closes the word; it is stored cut to five characters, and the
             // duplex letter keeps its old H.
             p.baudRate = 0x12C, p.parity = 'N', p.dataBits = 8, std::strcpy(p.stopBits, "12345");
         },
         {5, 6, 7}},
        {"prefixes, signs and numbers longer than 16 bits",
         "0x2580 e +7 2 f -1 FFFF 123456 0X 10 -0x10 0 0",
         [](LineParamsRecord& p) {
             p.baudRate = 9600, p.parity = 'e', p.dataBits = 7, std::strcpy(p.stopBits, "2");
             // Numbers are hex and keep their low 16 bits as a signed value: FFFF gives -1 and
             // 123456 gives 0x3456. A bare 0X counts as 0 and does not stop the reading.
             p.duplex = 'f', p.param6 = -1, p.param7 = -1, p.param8 = 0x3456, p.param9 = 0;
             // 10 is hex, so 16, and -0x10 gives a time-out of -16; letters in lower case are
             // stored as they stand.
             p.param10 = 0x10, p.timeoutSecs = -16, p.param12 = 0, p.eofChar = 0;
         },
         {5, 6, 7}},
        {"list values: 100 is 0, ff and ffff are both FF",
         defaults.substr(0, 31) + "41 ff80 ffff ff 100 42",
         [](LineParamsRecord& p) {
             resetLineParams();
             // p still holds the record from before at this point, since the reset touched only
             // the global; the copy must be made before p is overwritten.
             LineParamsRecord keep = p;
             p = LineParams;
             p.xonChar = keep.xonChar, p.xoffChar = keep.xoffChar;
             // Each value keeps its low byte: 100 becomes 00, ff80 becomes 80. The 00 ends the
             // list for the table, so 42 is in the record but is not dropped.
             const uint8_t list[] = {0x41, 0x80, 0xFF, 0xFF, 0x00, 0x42};
             std::memcpy(p.filterChars, list, sizeof list);
             p.filterChars[150] = keep.filterChars[150];
             // The text ends within the list, so the two handshake values behind it are not
             // reached and stay as they were.
             p.dtrHandshake = keep.dtrHandshake, p.rtsHandshake = keep.rtsHandshake;
         },
         {0x41, 0x80}},
        {"a NUL byte is a parity letter, and the letter after it no number",
         std::string("12c \0N 8", 8),
         [](LineParamsRecord& p) { p.baudRate = 0x12C, p.parity = '\0'; },
         {5, 6, 7}},
    };
    for (const Case& c : cases) {
        ScriptedPc pc;
        const LineParamsRecord after = loadText(c.text, pc);
        // Built anew with the same function loadText() starts from, so each case has to state only
        // what the load changes.
        LineParamsRecord expected = recordBefore();
        // The filter string is cleared even when the file is empty. This comes before the case's
        // own changes, which may replace the whole record.
        std::memset(expected.filterString, 0, sizeof expected.filterString);
        c.expect(expected);
        // Set after the case's changes, because those that assign the defaults would overwrite the
        // mask.
        expected.enteredMask = 0xFFFF;
        expectParams(after, expected, c.name);
        expectDropped(c.dropped, c.name);
        // Even a file with nothing readable in it leads to a port set-up, made from the values
        // that were kept.
        EXPECT_TRUE(portProgrammed(pc)) << c.name;
        EXPECT_EQ(pc.row(24), "") << c.name;  // nothing is reported
    }
}

TEST(ParamFileLoad, AFileThatCannotBeOpenedChangesNothingAndWaitsTwentySeconds) {
    ScriptedPc pc;
    // A directory of that name exists but cannot be opened as a file, so the open fails for
    // another reason than a missing name.
    std::filesystem::create_directory(pc.files().path("COM1DEF"));
    const LineParamsRecord before = recordBefore();
    LineParamsRecord after{};
    uint16_t table9 = 0;
    ASSERT_EQ(pc.run(
                  [&] {
                      LineParams = before;
                      FilterTable[9] = 255;  // a rebuild would make it 9 again
                      loadParamFile("COM1DEF");
                      after = LineParams;
                      table9 = FilterTable[9];
                  },
                  sec(60)),
              0);
    expectParams(after, before, "directory");
    EXPECT_EQ(table9, 255);
    EXPECT_EQ(pc.row(24), "Fehler beim Eroeffnen von COM1DEF !");
    EXPECT_EQ(pc.bells(), 1);
    // Nobody presses a key here, so the message stands for its full twenty seconds; a second is
    // allowed either way.
    EXPECT_GE(pc.now(), sec(19));
    EXPECT_LE(pc.now(), sec(21));
    EXPECT_FALSE(portProgrammed(pc));

    // The same failure with a key at 3 s: the wait must end with the key, well before its twenty
    // seconds. The message names the file that was asked for.
    ScriptedPc keyed;
    keyed.key('x', sec(3));
    ASSERT_EQ(keyed.run([] { loadParamFile("MISSING"); }, sec(60)), 0);
    EXPECT_EQ(keyed.row(24), "Fehler beim Eroeffnen von MISSING !");
    EXPECT_LT(keyed.now(), sec(4));
}

// Saves a record that differs from the defaults (9600 bits per second), over a COM1DEF
// that holds the defaults unless the test has put something else there.
void saveChanged(ScriptedPc& pc, const char* answer) {
    // A file, link or read-only file the test has prepared must stay as it is, or the save would
    // not meet the condition under test.
    if (!pc.files().has("COM1DEF")) pc.files().writeFile("COM1DEF", defaultsFile());
    pc.type(answer, ms(10));
    ASSERT_EQ(pc.run(
                  [] {
                      resetLineParams();
                      // 9600 changes the first value from 12c to 2580, so the first five
                      // characters tell a new file from the old one.
                      LineParams.baudRate = 9600;
                      saveParamFile();
                  },
                  sec(30)),
              0);
}

TEST(ParamSave, OverwritingAnExistingFileAsksFirst) {
    ScriptedPc pc;
    // The small letter is accepted like the capital one, and the screen shows the answer as the
    // word Ja.
    saveChanged(pc, "j");
    EXPECT_EQ(pc.row(23), "COM1DEF schon vorhanden; Ueberschreiben (J/N) ? Ja  o.k.  gespeichert.");
    EXPECT_EQ(pc.files().readFile("COM1DEF").substr(0, 5), "2580 ");
    EXPECT_EQ(filesIn(pc), 1);
}

TEST(ParamSave, AnyAnswerButJKeepsTheFileAndShowsNothingMore) {
    // Enter and the English y count as a no, just like N.
    for (const char* answer : {"N", "\r", "y"}) {
        ScriptedPc pc;
        saveChanged(pc, answer);
        EXPECT_EQ(pc.files().readFile("COM1DEF"), defaultsFile()) << answer;
        EXPECT_EQ(pc.row(23), "COM1DEF schon vorhanden; Ueberschreiben (J/N) ?") << answer;
        // After a no there is no message and so no pause; the save returns at once.
        EXPECT_LT(pc.now(), sec(1)) << answer;
    }
}

// A save that fails at the open, at a write or at the close keeps what was there, and says
// so until a key: the message stays on row 23 and the status row names the host's reason.
// The key (an extended one here, F1) is taken whole and does nothing more; without a key
// the message goes after twenty seconds, as after a failed load. The next save that lands
// clears the note.
TEST(ParamSave, AFailedSaveKeepsTheOldFileAndSaysWhyUntilAKey) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        std::function<void(ScriptedPc&)> fault;
        const char* reason;
    };
    const Case cases[] = {
        {"a directory of the name",
         [](ScriptedPc& pc) { fs::create_directory(pc.files().path("COM1DEF")); },
         "Is a directory"},
        {"a full disk", [](ScriptedPc& pc) { pc.files().failWritesAfter(100); },
         "No space left on device"},
        {"a failed close", [](ScriptedPc& pc) { pc.files().failCloses(true); },
         "Input/output error"},
    };
    const std::string message = "Fehler beim Eroeffnen von COM1DEF !";
    for (const Case& c : cases) {
        for (const bool keyed : {true, false}) {
            const std::string what = std::string(c.name) + (keyed ? ", a key" : ", no key");
            ScriptedPc pc;
            // The fault is set up before the old file is written, so that the check after it can
            // see whether the name is already taken by a directory.
            c.fault(pc);
            const bool directory = fs::is_directory(pc.files().path("COM1DEF"));
            if (!directory) pc.files().writeFile("COM1DEF", defaultsFile());
            pc.type("J", ms(10));
            if (keyed) pc.extended(kF1, sec(5));
            std::string shownBefore;
            // Four seconds is after the answer and before the key at 5 s, so the row is seen while
            // the message is still waiting.
            pc.at(sec(4), [&] { shownBefore = pc.row(23); });
            // Starts at a value the status call must replace, so a body that did not get that far
            // cannot pass for an empty keyboard.
            int16_t keyLeft = -1;
            ASSERT_EQ(pc.run(
                          [&] {
                              resetLineParams();
                              LineParams.baudRate = 9600;
                              saveParamFile();
                              // DOS function 0Bh reports whether input is waiting. An extended key
                              // arrives as two bytes, 00 and a code; if the wait took only the
                              // first, the second would show up here.
                              keyLeft = dosConsole(0x0B, 0, 0);
                          },
                          sec(60)),
                      0)
                << what;
            EXPECT_EQ(shownBefore, message) << what;
            EXPECT_EQ(pc.row(23), message) << what;
            EXPECT_EQ(pc.bells(), 1) << what;
            EXPECT_EQ(pc.machine().notes().params, std::string("COM1DEF not saved: ") + c.reason)
                << what;
            EXPECT_EQ(keyLeft, 0) << what << ": the key is left for the menu";
            if (keyed) {
                EXPECT_GE(pc.now(), sec(5)) << what;
                EXPECT_LT(pc.now(), sec(6)) << what;
            } else {
                EXPECT_GE(pc.now(), sec(19)) << what;
                EXPECT_LE(pc.now(), sec(21)) << what;
            }
            // The old state is checked for its kind: the directory is still a directory, and a
            // file still has its complete old text, even when the disk filled up after 100 bytes.
            if (directory) EXPECT_TRUE(fs::is_directory(pc.files().path("COM1DEF"))) << what;
            else EXPECT_EQ(pc.files().readFile("COM1DEF"), defaultsFile()) << what;
            EXPECT_EQ(filesIn(pc), 1) << what << ": the temporary file is removed";
        }
    }

    ScriptedPc pc;
    pc.files().writeFile("COM1DEF", defaultsFile());
    pc.files().failCloses(true);
    pc.type("J", ms(10));
    // One script serves both saves: J at 10 ms answers the first question, the blank at 1 s ends
    // the error message, and the J at 2 s answers the second question.
    pc.key(' ', sec(1));
    pc.type("J", sec(2));
    std::string noteBetween;
    ASSERT_EQ(pc.run(
                  [&] {
                      resetLineParams();
                      LineParams.baudRate = 9600;
                      saveParamFile();
                      // Taken between the saves, because the second one clears the note.
                      noteBetween = pc.machine().notes().params;
                      pc.files().failCloses(false);
                      saveParamFile();
                  },
                  sec(30)),
              0);
    EXPECT_EQ(noteBetween, "COM1DEF not saved: Input/output error");
    EXPECT_EQ(pc.machine().notes().params, "");
    EXPECT_EQ(pc.row(23), "COM1DEF schon vorhanden; Ueberschreiben (J/N) ? Ja  o.k.  gespeichert.");
    EXPECT_EQ(pc.files().readFile("COM1DEF").substr(0, 5), "2580 ");
}

// What the user set up around the file stays: a link stays a link to the same file, which
// keeps its mode; no file the user has, whatever its name, is touched or left behind.
TEST(ParamSave, ThroughASymlinkTheTargetIsReplacedWithItsModeAndTheLinkStays) {
    ScriptedPc pc;
    namespace fs = std::filesystem;
    const fs::path folder = pc.files().folder();
    fs::create_directory(folder / "conf");
    pc.files().writeFile("conf/params", defaultsFile());
    fs::permissions(folder / "conf/params", fs::perms(0640));
    // The link's target is relative to the folder the link is in; the save has to resolve it from
    // there and leave its text unchanged.
    fs::create_symlink("conf/params", folder / "COM1DEF");
    // A file with a name that a temporary copy might well use; a save that picked it would destroy
    // the user's text.
    pc.files().writeFile("COM1DEF.$$$", "the user's own");
    saveChanged(pc, "J");
    EXPECT_EQ(pc.row(23), "COM1DEF schon vorhanden; Ueberschreiben (J/N) ? Ja  o.k.  gespeichert.");
    ASSERT_TRUE(fs::is_symlink(folder / "COM1DEF"));
    EXPECT_EQ(fs::read_symlink(folder / "COM1DEF"), "conf/params");
    EXPECT_EQ(pc.files().readFile("conf/params").substr(0, 5), "2580 ");
    EXPECT_EQ(fs::status(folder / "conf/params").permissions(), fs::perms(0640));
    EXPECT_EQ(pc.files().readFile("COM1DEF.$$$"), "the user's own");
    EXPECT_EQ(filesIn(pc), 3);  // COM1DEF, COM1DEF.$$$, conf
    // The target's own folder holds only params: no temporary file is left beside it either.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "conf"), fs::directory_iterator{}), 1);
}

TEST(ParamSave, AReadOnlyFileIsNotReplaced) {
    // The mode bits do not hold root back, so the save would succeed and the test would prove
    // nothing.
    if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
    ScriptedPc pc;
    pc.files().writeFile("COM1DEF", defaultsFile());
    // Renaming a new file over this one needs write permission only for the folder, so the refusal
    // must come from the mode of the file itself.
    std::filesystem::permissions(pc.files().path("COM1DEF"), std::filesystem::perms(0444));
    saveChanged(pc, "J");
    EXPECT_EQ(pc.row(23), "Fehler beim Eroeffnen von COM1DEF !");
    EXPECT_EQ(pc.machine().notes().params, "COM1DEF not saved: Permission denied");
    EXPECT_EQ(pc.files().readFile("COM1DEF"), defaultsFile());
    EXPECT_EQ(filesIn(pc), 1);
}

}  // namespace
