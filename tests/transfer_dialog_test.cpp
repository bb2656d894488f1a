// The transfer file dialog: the name line, the checks, the overwrite question, the open.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "console/console.h"
#include "pc/cp437.h"
#include "pc/machine.h"
#include "pc/services.h"
#include "support/line_rig.h"
#include "support/scripted_line.h"
#include "support/scripted_pc.h"
#include "transfer/transfer_dialog.h"

using namespace testsupport;

namespace {

// A row from column 4, the window's first, trailing blanks cut.
std::string windowRow(const ScriptedPc& pc, int row) {
    std::string s = pc.row(row);
    // A row comes without trailing blanks and may be shorter than the window's left edge, where
    // substr would throw. Columns 76 to 80 are kept, so text beyond the window shows up in a
    // comparison.
    s = s.size() > 3 ? s.substr(3) : "";
    return s;
}

// Permission bits do not stop root: the dialog that has to meet them runs with the
// effective user set to nobody, and the folder opened for it to look into.
class AsOrdinaryUser {
public:
    explicit AsOrdinaryUser(const std::string& folder) {
        // Any other user already meets the permission bits, so there is nothing to drop and this
        // does not count as a failure.
        if (geteuid() != 0) return;
        ::chmod(folder.c_str(), 0755);
        // Only the effective user changes. The real user stays root, which is what lets the
        // destructor switch back.
        dropped_ = ::seteuid(65534) == 0;
        failed_ = !dropped_;
    }
    ~AsOrdinaryUser() {
        // Going on as the wrong user would spoil the tests that follow, so a failed return to root
        // ends the whole test program.
        if (dropped_ && ::seteuid(0) != 0) std::abort();
    }
    bool failed() const { return failed_; }

private:
    bool dropped_ = false;
    bool failed_ = false;
};

// Both numbers start at -1, which is neither a result the tests expect nor a count of open files,
// so a dialog that never returned cannot pass for one that failed in an orderly way.
struct TransferDialog : ::testing::Test {
    ScriptedPc pc;
    int16_t result = -1;
    int openAfter = -1;  // host files open when the dialog returned
    std::string name;

    // Runs the dialog on a fresh window line with the keys typed from 10 ms on.
    void ask(int16_t mode, const std::string& keys) {
        pc.type(keys, ms(10));
        // A fatal assertion leaves only this method, not the test that called it. The test goes on
        // and then fails on the values that are still at their start.
        ASSERT_EQ(pc.run(
                      [&] {
                          messageLine();
                          result = askTransferFile(mode);
                          // The count is taken before the close below, so it shows what the dialog
                          // itself left open: 1 after a success, 0 after a failure.
                          openAfter = pc.files().openFiles();
                          name = transferFileName;
                          if (result != 0) pc::dosFclose(transferFile);
                      },
                      sec(5)),
                  0);
    }
};

// Each case gets a PC and a folder of its own, so a file created or emptied in one is not there in
// the next.
TEST(TransferDialogCases, NamesChecksAndAnswers) {
    struct Case {
        const char* name;
        // The prompt and the opening are checked apart: in the last case 'X' brings the prompt for
        // sending, yet the file is created as for receiving.
        int16_t mode;
        const char* keys;
        int16_t result;
        // What stands here depends on how many lines the dialog wrote. A name and its outcome fill
        // rows 9 and 10; with an overwrite question the name prompt has moved up to row 8; after
        // an empty name no outcome follows, so the prompt is on row 10 and row 9 is blank.
        std::string row9, row10;  // the window's last lines; row 11 is always fresh
        // Empty after a J: opening the file for receiving has already cut it to nothing, though
        // the test writes no byte.
        std::string fileAfter;    // of "old", which holds "keep" before
        std::string note;         // the status row's: why the file could not be opened
    } cases[] = {
        {"send, found", 'S', "old\r", 1, "Welche Datei soll gesendet werden ? : old",
         "                    Datei old sendebereit", "keep", ""},
        {"send, missing", 'S', "nix\r", 0, "Welche Datei soll gesendet werden ? : nix",
         "Datei nix nicht gefunden", "keep", "nix: No such file or directory"},
        {"send, a directory", 'S', "dir\r", 0, "Welche Datei soll gesendet werden ? : dir",
         "Datei dir nicht gefunden", "keep", "dir: Is a directory"},
        {"send, a path", 'S', "dir/in.txt\r", 1, "Welche Datei soll gesendet werden ? : dir/in.txt",
         "                    Datei dir/in.txt sendebereit", "keep", ""},
        {"send, empty name", 'S', "\r", 0, "", "Welche Datei soll gesendet werden ? :", "keep", ""},
        {"receive, empty name", 'E', "\r", 0, "",
         "Unter welchem Namen sollen die Daten gespeichert werden ? :", "keep", ""},
        {"receive, new file", 'E', "neu\r", 1,
         "Unter welchem Namen sollen die Daten gespeichert werden ? : neu",
         "                    Datei neu empfangsbereit", "keep", ""},
        {"receive, existing, j", 'E', "old\rj", 1, "Datei old besteht, ueberschreiben? (J/N) Ja",
         "                    Datei old empfangsbereit", "", ""},
        {"receive, existing, J", 'E', "old\rJ", 1, "Datei old besteht, ueberschreiben? (J/N) Ja",
         "                    Datei old empfangsbereit", "", ""},
        {"receive, a directory", 'E', "dir\rJ", 0, "Datei dir besteht, ueberschreiben? (J/N) Ja",
         "Fehler beim Anlegen der Datei dir", "keep", "dir: Is a directory"},
        {"receive, a missing folder", 'E', "weg/x\r", 0,
         "Unter welchem Namen sollen die Daten gespeichert werden ? : weg/x",
         "Fehler beim Anlegen der Datei weg/x", "keep", "weg/x: No such file or directory"},
        {"another mode receives", 'X', "neu\r", 1, "Welche Datei soll gesendet werden ? : neu",
         "                    Datei neu empfangsbereit", "keep", ""},
    };
    for (const Case& c : cases) {
        ScriptedPc p;
        p.files().writeFile("old", "keep");
        std::filesystem::create_directory(p.files().path("dir"));
        p.files().writeFile("dir/in.txt", "x");
        p.type(c.keys, ms(10));
        int16_t result = -1;
        int open = -1;
        // The 0 tells a dialog that came back from one still waiting for a key when the five
        // seconds are over.
        ASSERT_EQ(p.run(
                      [&] {
                          messageLine();
                          result = askTransferFile(c.mode);
                          open = p.files().openFiles();
                          if (result != 0) pc::dosFclose(transferFile);
                      },
                      sec(5)),
                  0)
            << c.name;
        EXPECT_EQ(result, c.result) << c.name;
        // The result serves as the expected count too: 1 goes with exactly one open file, 0 with
        // none.
        EXPECT_EQ(open, c.result) << c.name << ": a failed dialog leaves nothing open";
        EXPECT_EQ(windowRow(p, 9), c.row9) << c.name;
        EXPECT_EQ(windowRow(p, 10), c.row10) << c.name;
        EXPECT_EQ(windowRow(p, 11), "") << c.name;
        EXPECT_EQ(p.cursorColumn(), 4) << c.name;
        EXPECT_EQ(p.files().readFile("old"), c.fileAfter) << c.name;
        EXPECT_EQ(p.terminal().notes().file, c.note) << c.name;
        // Two cases type this name, the plain receive and the one with mode 'X'; both must leave a
        // new, empty file.
        if (std::string(c.keys) == "neu\r") {
            EXPECT_TRUE(p.files().has("neu")) << c.name << ": created without a question";
            EXPECT_EQ(p.files().readFile("neu"), "") << c.name;
        }
    }
}

TEST(TransferDialogCases, DeclinedOverwriteLeavesTheFileAndTheCursorBehindTheQuestion) {
    // Only j and J agree. Enter and a blank count as a no, just like N or any other letter tried
    // here.
    for (const char* answer : {"N", "\r", "x", " "}) {
        ScriptedPc p;
        p.files().writeFile("old", "keep");
        p.type(std::string("old\r") + answer, ms(10));
        int16_t result = -1;
        int open = -1;
        ASSERT_EQ(p.run(
                      [&] {
                          messageLine();
                          result = askTransferFile('E');
                          open = p.files().openFiles();
                      },
                      sec(5)),
                  0);
        const std::string question = "Datei old besteht, ueberschreiben? (J/N) ";
        EXPECT_EQ(result, 0) << answer;
        EXPECT_EQ(open, 0) << answer;
        // The row comes without its trailing blank, so the question is compared without its last
        // character. The cursor does count that blank: the question is 41 characters long, which
        // puts the cursor at column 4 + 41 = 45.
        EXPECT_EQ(windowRow(p, 11), question.substr(0, question.size() - 1)) << answer;
        EXPECT_EQ(p.cursorColumn(), 4 + static_cast<int>(question.size())) << answer;
        // Declining writes no further line, so the question is still on the bottom row, not on row
        // 9 as after a J.
        EXPECT_EQ(p.cursorRow(), 11) << answer;
        EXPECT_EQ(p.files().readFile("old"), "keep") << answer;
    }
}

// A symbolic link is an existing name, also one that points to nothing yet: a download
// into it asks first, since it would create the file wherever the link points, and J
// writes through the link. An upload from a dangling one finds no file.
TEST(TransferDialogCases, ADanglingLinkIsAnExistingName) {
    struct Case {
        const char* name;
        int16_t mode;
        const char* keys;
        int16_t result;
        std::vector<std::string> rows;  // the window's rows 9 to 11
        bool targetAfter;               // the file the link points to is there afterwards
    } cases[] = {
        {"receive, J",
         kModeReceive,
         "link\rJ",
         1,
         {"Datei link besteht, ueberschreiben? (J/N) Ja",
          "                    Datei link empfangsbereit", ""},
         true},
        {"receive, N",
         kModeReceive,
         "link\rN",
         0,
         {"", "Unter welchem Namen sollen die Daten gespeichert werden ? : link",
          "Datei link besteht, ueberschreiben? (J/N)"},
         false},
        {"send",
         kModeSend,
         "link\r",
         0,
         {"Welche Datei soll gesendet werden ? : link", "Datei link nicht gefunden", ""},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPc p;
        // The folder has to exist while the file in it does not: J can then create the target, and
        // the link still dangles before that.
        std::filesystem::create_directory(p.files().path("far"));
        // The target is relative to the folder that holds the link, not to the directory the tests
        // run in.
        std::filesystem::create_symlink("far/target", p.files().path("link"));
        p.type(c.keys, ms(10));
        int16_t result = -1;
        ASSERT_EQ(p.run(
                      [&] {
                          messageLine();
                          result = askTransferFile(c.mode);
                          if (result != 0) {
                              // The four bytes are looked for under the target's own name below,
                              // which proves that they went through the link.
                              pc::dosFwrite("data", 1, 4, transferFile);
                              pc::dosFclose(transferFile);
                          }
                      },
                      sec(5)),
                  0);
        EXPECT_EQ(result, c.result);
        // The extra parentheses keep the macro from taking the commas between the braces for
        // separators of its arguments.
        EXPECT_EQ((std::vector<std::string>{windowRow(p, 9), windowRow(p, 10), windowRow(p, 11)}),
                  c.rows);
        // This looks at the link itself and does not follow it. A download that put a plain file
        // in the link's place would fail here, even with the right data in it.
        EXPECT_TRUE(std::filesystem::is_symlink(p.files().path("link")));
        EXPECT_EQ(p.files().has("far/target"), c.targetAfter);
        if (c.targetAfter) {
            EXPECT_EQ(p.files().readFile("far/target"), "data");
        }
        EXPECT_EQ(p.files().openFiles(), 0);
    }
}

TEST_F(TransferDialog, ReadOnlyTargetGetsTheQuestionThenFailsToOpen) {
    // The file is made and its mode set before the user changes: the folder belongs to root when
    // root runs the tests, and an ordinary user could not create anything in it.
    pc.files().writeFile("ro", "keep");
    ::chmod(pc.files().path("ro").c_str(), 0444);
    // The object lives until the end of the test body. The fixture goes after it, so the temporary
    // folder is removed as root again.
    AsOrdinaryUser user(pc.files().folder());
    ASSERT_FALSE(user.failed()) << "cannot leave root to meet the permission bits";
    ask('E', "ro\rJ");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(openAfter, 0);
    EXPECT_EQ(windowRow(pc, 9), "Datei ro besteht, ueberschreiben? (J/N) Ja");
    EXPECT_EQ(windowRow(pc, 10), "Fehler beim Anlegen der Datei ro");
    EXPECT_EQ(pc.terminal().notes().file, "ro: Permission denied") << "the status row says why";
    // Mode 0444 still lets everyone read, so the content can be checked while the ordinary user is
    // in force.
    EXPECT_EQ(pc.files().readFile("ro"), "keep");
}

// Mode 0000 shuts out the file's owner as well, so the test also holds when an ordinary user runs
// it and no user is switched. The window shows the same text as for a missing file; only the note
// tells the two apart.
TEST_F(TransferDialog, UnreadableFileToSendIsNotFound) {
    pc.files().writeFile("secret", "x");
    ::chmod(pc.files().path("secret").c_str(), 0000);
    AsOrdinaryUser user(pc.files().folder());
    ASSERT_FALSE(user.failed()) << "cannot leave root to meet the permission bits";
    ask('S', "secret\r");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(openAfter, 0);
    EXPECT_EQ(windowRow(pc, 10), "Datei secret nicht gefunden");
    EXPECT_EQ(pc.terminal().notes().file, "secret: Permission denied") << "the status row says why";
}

TEST_F(TransferDialog, AFileThatOpensClearsTheNoteOfOneThatDidNot) {
    pc.files().writeFile("da", "x");
    pc.type("weg\r", ms(10));
    // This name is for the second dialog, so it is typed well after the Enter that ends the first
    // one.
    pc.type("da\r", ms(500));
    std::string noteBetween;
    ASSERT_EQ(pc.run(
                  [&] {
                      messageLine();
                      EXPECT_EQ(askTransferFile('S'), 0);
                      // Copied at this point because the second dialog, which opens its file,
                      // clears the note.
                      noteBetween = pc::boundMachine().notes().file;
                      EXPECT_EQ(askTransferFile('S'), 1);
                      pc::dosFclose(transferFile);
                  },
                  sec(5)),
              0);
    EXPECT_EQ(noteBetween, "weg: No such file or directory");
    EXPECT_EQ(pc.terminal().notes().file, "");
}

TEST(TransferDialogCases, TheNameLineEditsLikeTheDosConsole) {
    struct Case {
        const char* name;
        std::vector<pc::Key> keys;  // then Enter
        // A key with an ASCII value of 0 is an extended key and is passed on by its scan code; the
        // others go by their character.
        std::string taken;
        int bells;
    } cases[] = {
        {"backspace takes the last character off",
         {{'A', 0}, {'B', 0}, {'\b', 0}, {'C', 0}},
         "AC",
         0},
        {"backspace erases the echo", {{'A', 0}, {'B', 0}, {'\b', 0}}, "A", 0},
        {"backspace on an empty line keeps the prompt and beeps",
         {{'\b', 0}, {'\b', 0}, {'a', 0}},
         "a",
         2},
        {"case and blanks as typed",
         {{'N', 0}, {' ', 0}, {'x', 0}, {'.', 0}, {'T', 0}},
         "N x.T",
         0},
        {"an extended key is no part of it and beeps",
         {{'A', 0}, {0, kF1}, {0, kUp}, {'B', 0}},
         "AB",
         2},
    };
    for (const Case& c : cases) {
        ScriptedPc p;
        uint64_t at = ms(10);
        for (const pc::Key& k : c.keys) {
            if (k.ascii == 0) p.extended(k.scan, at += ms(20));
            else p.key(k.ascii, at += ms(20));
        }
        p.key('\r', at += ms(20));
        ASSERT_EQ(p.run(
                      [&] {
                          messageLine();
                          askTransferFile('E');
                          // The result is not kept here, so the handle itself tells whether a file
                          // was opened and has to be closed.
                          if (transferFile != pc::kNoFile) pc::dosFclose(transferFile);
                      },
                      sec(5)),
                  0)
            << c.name;
        EXPECT_EQ(std::string(transferFileName), c.taken) << c.name;
        // The whole row is compared, so a character that backspace took from the name but left on
        // the screen would show: A, B, backspace, C has to read "AC".
        EXPECT_EQ(windowRow(p, 9),
                  "Unter welchem Namen sollen die Daten gespeichert werden ? : " + c.taken)
            << c.name;
        EXPECT_EQ(p.bells(), c.bells) << c.name;
    }
}

// A control character is no part of a file name: it beeps and leaves the name, the files
// and the screen exactly as typing the same name without it does; letters beyond ASCII
// (code page 437) are taken. The menu stands around the window, so that an echo over the
// menu line that the name runs onto (the 16th character goes to row 12) would show.
TEST(TransferDialogCases, ControlCharactersAreRefusedAndLeaveNoTrace) {
    struct Case {
        const char* name;
        // A hex escape takes in every hex digit that follows it. That is why some keys are split
        // into two literals: in one piece, the E of "E.HEX" would become part of the escape.
        std::string keys;   // then Enter
        std::string clean;  // the same without what is refused: what must be stored
        // One for each refused key. The backspace in "ab\b\x1b" does its work silently, so that
        // case rings once, for Esc.
        int bells;
    } cases[] = {
        {"Esc before the name",
         "\x1b"
         "E.HEX",
         "E.HEX", 1},
        {"Ctrl-A and Ctrl-B",
         "\x01\x02"
         "ctl.hex",
         "ctl.hex", 2},
        {"DEL and Tab inside", "a\x7f\tb", "ab", 2},
        // Last before Enter, where no character is echoed over the cell afterwards.
        {"Ctrl-Z and Esc at the end", "xy\x1a\x1b", "xy", 2},
        {"after a backspace, in the cell it blanked", "ab\b\x1b", "a", 1},
        {"over the menu line the name runs onto", "abcdefghijklmno\x01", "abcdefghijklmno", 1},
        {"on a full line", "abcdefghijklmnopqrs\x1b", "abcdefghijklmnopqrs", 1},
        {"an umlaut is a letter", "\x84rger.txt", "\x84rger.txt", 0},
    };
    // Holds everything to be compared by value, since the PC and its folder are gone once the run
    // returns.
    struct Run {
        int status;
        std::vector<std::string> screen;
        int column, row, bells;
        std::string stored;
        std::vector<std::string> files;
    };
    const auto run = [](const std::string& keys) {
        ScriptedPc p;
        uint64_t at = ms(10);
        // Where char is signed, \x84 is negative; the cast makes it the key code 132.
        for (const char k : keys) p.key(static_cast<uint8_t>(k), at += ms(20));
        p.key('\r', at += ms(20));
        Run r;
        // The status is handed back and not asserted here, as a fatal assertion can only stand in
        // a function that returns nothing.
        r.status = p.run(
            [&] {
                for (int16_t row = 1; row <= 25; ++row)
                    putTextAt(1, row, 7, ("Menu line " + std::to_string(row)).c_str(), 1);
                messageLine();
                askTransferFile(kModeReceive);
                if (transferFile != pc::kNoFile) pc::dosFclose(transferFile);
            },
            sec(5));
        r.screen = p.screen();
        r.column = p.cursorColumn();
        r.row = p.cursorRow();
        r.bells = p.bells();
        r.stored = transferFileName;
        // No file is put into the folder beforehand, so the listing holds just what the dialog
        // created.
        for (const auto& entry : std::filesystem::directory_iterator(p.files().folder()))
            r.files.push_back(entry.path().filename().string());
        return r;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Run typed = run(c.keys);
        // The second run supplies the expected screen and cursor, so no layout has to be spelled
        // out for names that run past the window's edge.
        const Run clean = run(c.clean);
        ASSERT_EQ(typed.status, 0);
        EXPECT_EQ(typed.stored, c.clean);
        EXPECT_EQ(typed.bells, c.bells);
        // Shows that the bells counted above come from the refused keys and not from the name.
        EXPECT_EQ(clean.bells, 0);
        EXPECT_EQ(typed.screen, clean.screen) << sideBySide(typed.screen, clean.screen);
        EXPECT_EQ(typed.column, clean.column);
        EXPECT_EQ(typed.row, clean.row);
        // The file is created under the clean name (as UTF-8 on the host), and only it.
        char utf8[64];
        // The name can grow on the way: the umlaut is one byte in code page 437 and two in UTF-8,
        // so the 9 bytes of "\x84rger.txt" become 10.
        ASSERT_TRUE(pc::cp437NameToUtf8(c.clean.c_str(), utf8, sizeof utf8));
        EXPECT_EQ(typed.files, std::vector<std::string>{utf8});
    }
}

TEST(TransferDialogCases, AFullLineTakesNoMoreCharactersUntilBackspace) {
    // The send prompt leaves room for the whole name on its row.
    struct Case {
        const char* name;
        // In the last case T is refused on the full line, backspace takes off the s, and Z fills
        // the 19th place again: one bell, for the T.
        std::string keys;
        std::string taken;
        int bells;
    } cases[] = {
        {"19 characters fit", "abcdefghijklmnopqrs\r", "abcdefghijklmnopqrs", 0},
        {"the 20th and 21st ring and are not taken", "abcdefghijklmnopqrsTU\r",
         "abcdefghijklmnopqrs", 2},
        {"backspace makes room again", "abcdefghijklmnopqrsT\bZ\r", "abcdefghijklmnopqrZ", 1},
    };
    for (const Case& c : cases) {
        ScriptedPc p;
        // The file exists only under the name that should be taken, so a dialog that kept one
        // character more or less would not find it and would return 0.
        p.files().writeFile(c.taken, "x");
        uint64_t at = ms(10);
        for (const char k : c.keys) p.key(static_cast<uint8_t>(k), at += ms(20));
        int16_t result = -1;
        ASSERT_EQ(p.run(
                      [&] {
                          messageLine();
                          result = askTransferFile('S');
                          if (result != 0) pc::dosFclose(transferFile);
                      },
                      sec(5)),
                  0)
            << c.name;
        EXPECT_EQ(result, 1) << c.name;
        EXPECT_EQ(std::string(transferFileName), c.taken) << c.name;
        // The prompt's 38 characters begin at column 4, so 19 more end at column 60, well inside
        // the window.
        EXPECT_EQ(windowRow(p, 9), "Welche Datei soll gesendet werden ? : " + c.taken) << c.name;
        EXPECT_EQ(p.bells(), c.bells) << c.name;
    }
}

// Runs the whole program and not just the dialog: the key for an upload brings up the prompt, and
// Ctrl-C comes after two letters with no Enter.
TEST(TransferDialogBreak, CtrlCAtTheNamePromptLeavesThroughTheOrderlyExit) {
    ScriptedRig rig;
    ScriptedPc& pc = rig.pc;
    pc.files().writeFile("58ZZ", sampleMenu());
    pc.files().writeFile("COM1DEF", defaultParamFile());
    // Read before the program starts, to be compared in both halves after it has ended.
    const pc::FarPtr before = pc.machine().vector(0x0C);
    pc.extended(kShiftF9, sec(3));
    pc.type("ab\x03", sec(3) + ms(100));
    // The usual exit status of a program ended by a signal: SIGINT is 2, so this is 130.
    EXPECT_EQ(pc.run(sec(20)), 128 + SIGINT);
    // The run may last 20 seconds, but Ctrl-C comes soon after 3.1, so the program must leave at
    // once and not wait for the name to be finished.
    EXPECT_LT(pc.now(), sec(4));
    EXPECT_EQ(pc.machine().vector(0x0C).segment, before.segment);
    EXPECT_EQ(pc.machine().vector(0x0C).offset, before.offset);
    EXPECT_EQ(pc.screen(), std::vector<std::string>(25)) << sideBySide(pc.screen(), {});
    EXPECT_FALSE(rig.device().dtr());
    EXPECT_FALSE(rig.device().rts());
}

}  // namespace
