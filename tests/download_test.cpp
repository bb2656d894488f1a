// The download on the scripted PC with a scripted device: the S8 command, what reaches the
// file and how, every way the download ends, and the write-error and close-error paths.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>
#include <functional>
#include <string>
#include <vector>

#include "params/line_params.h"
#include "pc/io_ports.h"
#include "pc/services.h"
#include "serial/line_setup.h"
#include "serial/receive_ring.h"
#include "support/line_rig.h"
#include "support/scripted_line.h"
#include "support/scripted_pc.h"
#include "transfer/download.h"
#include "transfer/transfer_dialog.h"

using namespace testsupport;

namespace {

constexpr uint64_t kData = ms(100);             // the dialog is over by then
const std::string kEnd = std::string(1, '\0');  // the default end character

// The message window's part of a row, columns 4 to 75, trailing blanks cut.
std::string windowText(const ScriptedPc& pc, int row) {
    std::string s = pc.row(row);
    s = s.size() > 3 ? s.substr(3, 72) : "";
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// A key of a script: an ordinary one, or an extended one by its scan code.
struct TimedKey {
    uint64_t at;
    uint8_t ascii;
    uint8_t scan;
};

struct Session {
    ScriptedRig rig;
    ScriptedLine& line = rig.line;
    ScriptedPc& pc = rig.pc;
    int status = 0;
    int openLeft = -1;
    // The dialog's keys from 10 ms on, the device's bytes from kData on, then further keys.
    void go(const std::string& dialogKeys, const std::string& data,
            const std::vector<TimedKey>& keys, const std::function<void()>& tweak = {},
            uint64_t until = sec(30)) {
        pc.type(dialogKeys, ms(10));
        line.peer().say(kData, data);
        for (const TimedKey& k : keys) {
            if (k.ascii == 0) pc.extended(k.scan, k.at);
            else pc.key(k.ascii, k.at);
        }
        status = pc.run(
            [&] {
                resetLineParams();
                if (tweak) tweak();
                openSerialLine();
                line.peer().clearGot();
                downloadFile();
                openLeft = pc.files().openFiles();
            },
            until);
    }
    std::string window(int row) const { return windowText(pc, row); }
    std::vector<std::string> windowTail(int rows) const {
        std::vector<std::string> tail;
        for (int row = 12 - rows; row <= 11; ++row) tail.push_back(window(row));
        return tail;
    }
};

TEST(DownloadSession, TheScreenOfADownload) {
    Session r;
    r.go("d\r", "line 1\r\nline 2\r\n" + kEnd, {});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.line.peer().got(), "S8\r");
    const std::vector<std::string> expected = {
        "",
        "Unter welchem Namen sollen die Daten gespeichert werden ? : d",
        "  Zeile          Transfer 58zz -> PC  (Abbruch mit F5)",  // from column 3
        "            2",
        "Uebertragung nach 2 Zeilen beendet",
        "Datei geschlossen.",
        "",
    };
    std::vector<std::string> shown = r.windowTail(7);
    shown[2] = r.pc.row(7).substr(2);  // the header starts left of the window
    EXPECT_EQ(shown, expected) << sideBySide(shown, expected);
    EXPECT_EQ(r.pc.files().readFile("d"), "line 1\r\r\nline 2\r\r\n\x1A");
}

TEST(DownloadCases, WhatIsStoredAndHowItEnds) {
    struct Case {
        const char* name;
        std::function<void()> tweak;
        std::string data;  // from the device, at kData
        std::vector<TimedKey> keys;
        std::string file;  // byte for byte
        // The window's last lines before "Datei geschlossen."; any end but the normal one
        // also gives the count, and the file is then said to be incomplete.
        std::vector<std::string> endMessage;
        int bells;
        uint64_t from, by;  // when the download returns
    } cases[] = {
        {"the end character is not stored",
         [] { LineParams.eofChar = 0x04; },
         "AB\x04"
         "CD",
         {},
         "AB\x1A",
         {"Uebertragung nach 0 Zeilen beendet"},
         0,
         kData,
         kData + ms(20)},
        {"NUL ends by default",
         {},
         "AB" + kEnd + "CD",
         {},
         "AB\x1A",
         {"Uebertragung nach 0 Zeilen beendet"},
         0,
         kData,
         kData + ms(20)},
        {"a filtered NUL does not end it",
         [] { FilterTable[0] = 255; },
         "A" + kEnd + "B",
         {{ms(500), 0, kF5}},
         "AB\x1A",
         {"Uebertragung nach 0 Zeilen beendet"},
         0,
         ms(500),
         ms(520)},
        {"eofChar 255 never ends it; dropped bytes are not stored or counted",
         [] {
             LineParams.eofChar = 255;
             FilterTable['X'] = 255;
         },
         "a\xFF"
         "X"
         "b",
         {{ms(500), 0, kF5}},
         "ab\x1A",
         {"Uebertragung nach 0 Zeilen beendet"},
         0,
         ms(500),
         ms(520)},
        {"CR LF stored as CR CR LF, LF as CR LF, CR as CR; CRs counted",
         {},
         "a\r\nb\nc\rd" + kEnd,
         {},
         "a\r\r\nb\r\nc\rd\x1A",
         {"Uebertragung nach 2 Zeilen beendet"},
         0,
         kData,
         kData + ms(20)},
        {"Ctrl-Z in the data is stored like any byte",
         {},
         "\x1A\x1A"
         "a\x1A" +
             kEnd,
         {},
         "\x1A\x1A"
         "a\x1A\x1A",
         {"Uebertragung nach 0 Zeilen beendet"},
         0,
         kData,
         kData + ms(20)},
        {"exactly 256 bytes, then the end",
         {},
         std::string(256, 'q') + kEnd,
         {},
         std::string(256, 'q') + "\x1A",
         {"Uebertragung nach 0 Zeilen beendet"},
         0,
         kData,
         kData + ms(20)},
        {"F5 ends it and sends nothing",
         {},
         "abc",
         {{ms(300), 0, kF5}},
         "abc\x1A",
         {"Uebertragung nach 0 Zeilen beendet"},
         0,
         ms(300),
         ms(320)},
        {"F8 is the operator's abort",
         {},
         "a\rb",
         {{ms(300), 0, kF8}},
         "a\rb\x1A",
         {"Bedienerabbruch", "Abbruch nach 1 Zeilen."},
         0,
         ms(300),
         ms(320)},
        {"other keys: ordinary ones dropped, extended ones ring",
         {},
         "ab",
         {{ms(200), 'x', 0}, {ms(210), 0, kF9}, {ms(220), 0, kUp}, {ms(300), 0, kF5}},
         "ab\x1A",
         {"Uebertragung nach 0 Zeilen beendet"},
         2,
         ms(300),
         ms(320)},
        {"a silence of timeoutSecs seconds",
         [] { LineParams.timeoutSecs = 2; },
         "ab",
         {},
         "ab\x1A",
         {"Zeitueberschreitung", "Abbruch nach 0 Zeilen."},
         0,
         kData + sec(2),
         kData + sec(2) + ms(100)},
    };
    for (const Case& c : cases) {
        Session r;
        r.go("d\r", c.data, c.keys, c.tweak);
        ASSERT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(r.line.peer().got(), "S8\r") << c.name;
        EXPECT_EQ(r.pc.files().readFile("d"), c.file) << c.name;
        std::vector<std::string> expected = c.endMessage;
        expected.push_back("Datei geschlossen.");
        if (c.endMessage.size() > 1) expected.push_back("Datei d ist unvollstaendig.");
        expected.push_back("");
        const std::vector<std::string> shown = r.windowTail(expected.size());
        EXPECT_EQ(shown, expected) << c.name << sideBySide(shown, expected);
        const pc::TransferProgress& around = r.pc.terminal().transfer();
        EXPECT_EQ(around.phase, pc::TransferProgress::Phase::Ended) << c.name;
        EXPECT_FALSE(around.upload) << c.name;
        EXPECT_EQ(around.bytes, c.file.size()) << c.name;
        EXPECT_EQ(around.end == pc::TransferEnd::Aborted, c.endMessage.size() > 1) << c.name;
        EXPECT_EQ(r.openLeft, 0) << c.name;
        EXPECT_EQ(r.pc.bells(), c.bells) << c.name;
        EXPECT_GE(r.pc.now(), c.from) << c.name;
        EXPECT_LE(r.pc.now(), c.by) << c.name;
    }
}

TEST(DownloadCases, WithoutATimeOutASilenceHasNoLimit) {
    Session r;
    r.go("d\r", "ab", {}, {}, sec(120));
    EXPECT_EQ(r.status, ScriptedPc::kStillRunning);
}

TEST(DownloadCases, LossOfDsrEndsItLikeTheEnd) {
    Session r;
    r.line.peer().linesAt(ms(400), kLinesReady & ~pc::kLineDsr);
    r.go("d\r", "ab\r", {});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.pc.files().readFile("d"), "ab\r\x1A") << "what came is kept";
    const std::vector<std::string> expected = {"Keine Verbindung zum Host",
                                               "Abbruch nach 1 Zeilen.", "Datei geschlossen.",
                                               "Datei d ist unvollstaendig.", ""};
    EXPECT_EQ(r.windowTail(expected.size()), expected)
        << sideBySide(r.windowTail(expected.size()), expected);
    EXPECT_EQ(r.pc.terminal().transfer().end, pc::TransferEnd::ConnectionLost);
    EXPECT_EQ(r.pc.terminal().transfer().lines, 1);
    EXPECT_EQ((portStatus & pc::kMsrDsr), 0)
        << "the terminal loop sends nothing to a device that has gone";
    EXPECT_LE(r.pc.now(), ms(420));
}

TEST(DownloadCases, F5DuringAFloodIsNoticedWhenTheRingRunsEmpty) {
    std::string flood;
    for (int i = 0; i < 3000; ++i) flood += static_cast<char>('a' + i % 26);
    Session r;
    r.line.peer().say(kData, flood);
    r.line.peer().say(sec(2), "late");
    // F5 reaches the keyboard with the first bytes of the flood, and waits there while the
    // ring holds bytes.
    r.go("d\r", "", {{kData, 0, kF5}});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.pc.files().readFile("d"), flood + "\x1A")
        << "the flood in the ring is stored whole";
    EXPECT_LT(r.pc.now(), sec(2));
}

TEST(DownloadCases, ACancelledDialogSendsNothingAndShowsNoHeader) {
    Session r;
    r.pc.files().writeFile("d", "keep");
    r.go("d\rn", "", {});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.line.peer().got(), "");
    EXPECT_EQ(r.pc.row(10).find("Transfer"), std::string::npos);
    EXPECT_EQ(r.pc.files().readFile("d"), "keep");
}

TEST(DownloadErrors, WriteAndCloseFailures) {
    std::string stream;  // 600 bytes, a CR in every third
    for (int i = 0; i < 200; ++i) stream += "ab\r";
    struct Case {
        const char* name;
        long writeBudget;  // -1: no fault
        bool closeFails;
        std::string data;
        char answer;
        std::vector<std::string> tail;  // the window's last lines
        bool kept;
        std::string file;
        std::string reason;  // the host's, shown around the screen with the file error
    } cases[] = {
        {"a short block write, delete: j",
         300,
         false,
         stream + kEnd,
         'j',
         {"Schreibfehler bei Empfangs-Datei d", "Abbruch nach 170 Zeilen.", "",
          "Datei loeschen? (J/N) : J"},
         false,
         "",
         "No space left on device"},
        {"a short block write, delete: N",
         300,
         false,
         stream + kEnd,
         'N',
         {"Schreibfehler bei Empfangs-Datei d", "Abbruch nach 170 Zeilen.", "",
          "Datei loeschen? (J/N) :"},
         true,
         stream.substr(0, 300),
         "No space left on device"},
        {"a short block write and a failed close",
         300,
         true,
         stream + kEnd,
         'N',
         {"Abbruch nach 170 Zeilen.", "", "Datei konnte nicht abgeschlossen werden.", "",
          "Datei loeschen? (J/N) :"},
         true,
         stream.substr(0, 300),
         "No space left on device"},
        {"a short final write: the close decides",
         10,
         false,
         "0123456789" + kEnd,
         'j',
         {"Uebertragung nach 0 Zeilen beendet", "", "Schreibfehler bei Empfangs-Datei d",
          "Datei geschlossen.", ""},
         true,
         "0123456789",
         "No space left on device"},
        {"a failed close, delete: J",
         -1,
         true,
         "ab\r" + kEnd,
         'J',
         {"Uebertragung nach 1 Zeilen beendet", "", "Datei konnte nicht abgeschlossen werden.", "",
          "Datei loeschen? (J/N) : J"},
         false,
         "",
         "Input/output error"},
        {"a failed close, delete: Enter",
         -1,
         true,
         "ab\r" + kEnd,
         '\r',
         {"Uebertragung nach 1 Zeilen beendet", "", "Datei konnte nicht abgeschlossen werden.", "",
          "Datei loeschen? (J/N) :"},
         true,
         "ab\r\x1A",
         "Input/output error"},
    };
    for (const Case& c : cases) {
        Session r;
        if (c.writeBudget >= 0) r.pc.files().failWritesAfter(c.writeBudget);
        r.pc.files().failCloses(c.closeFails);
        r.go("d\r", c.data, {{ms(500), static_cast<uint8_t>(c.answer), 0}});
        ASSERT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(r.windowTail(static_cast<int>(c.tail.size())), c.tail) << c.name;
        EXPECT_EQ(r.pc.files().has("d"), c.kept) << c.name;
        if (c.kept) {
            EXPECT_EQ(r.pc.files().readFile("d"), c.file) << c.name;
        }
        EXPECT_EQ(r.openLeft, 0) << c.name;
        EXPECT_EQ(r.pc.terminal().transfer().end, pc::TransferEnd::FileError) << c.name;
        EXPECT_EQ(r.pc.terminal().transfer().reason, c.reason) << c.name;
    }
}

TEST(DownloadErrors, AFullDeviceShowsAtTheFirstBlock) {
    Session r;
    r.go("/dev/full\rJ", std::string(300, 'x') + kEnd, {{ms(500), 'N', 0}});
    ASSERT_EQ(r.status, 0);
    const std::vector<std::string> tail = {"Schreibfehler bei Empfangs-Datei /dev/full",
                                           "Abbruch nach 0 Zeilen.", "", "Datei loeschen? (J/N) :"};
    EXPECT_EQ(r.windowTail(4), tail);
}

// Another program removes the file, or the folder it is in, while the download runs: what
// is written then can never be read again, so the next write fails, and so does the close.
TEST(DownloadErrors, TheTargetRemovedWhileDataArrive) {
    std::string first;  // 600 bytes: two blocks written, 88 bytes held
    for (int i = 0; i < 200; ++i) first += "ab\r";
    struct Case {
        const char* name;
        const char* target;
        std::string before, after;  // the data before and after the removal
        std::vector<std::string> tail;
    } cases[] = {
        {"the file, mid-block",
         "d",
         first,
         std::string(300, 'c') + kEnd,
         {"Schreibfehler bei Empfangs-Datei d", "Abbruch nach 200 Zeilen.", "",
          "Datei konnte nicht abgeschlossen werden.", "", "Datei loeschen? (J/N) :"}},
        {"the folder, mid-block",
         "sub/d",
         first,
         std::string(300, 'c') + kEnd,
         {"Schreibfehler bei Empfangs-Datei sub/d", "Abbruch nach 200 Zeilen.", "",
          "Datei konnte nicht abgeschlossen werden.", "", "Datei loeschen? (J/N) :"}},
        {"the file, before the last write",
         "d",
         "ab\rab\r",
         "c" + kEnd,
         {"Uebertragung nach 2 Zeilen beendet", "", "Schreibfehler bei Empfangs-Datei d", "",
          "Datei konnte nicht abgeschlossen werden.", "", "Datei loeschen? (J/N) :"}},
    };
    for (const Case& c : cases) {
        Session r;
        const std::string target = r.pc.files().path(c.target);
        const std::string folder = r.pc.files().path("sub");
        const bool inFolder = std::string(c.target).find('/') != std::string::npos;
        if (inFolder) {
            ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
        }
        r.line.peer().say(kData, c.before);
        r.line.peer().say(ms(400), c.after);
        r.pc.at(ms(300), [&] {
            EXPECT_EQ(unlink(target.c_str()), 0);
            if (inFolder) {
                EXPECT_EQ(rmdir(folder.c_str()), 0);
            }
        });
        r.go(std::string(c.target) + "\r", "", {{ms(500), 'N', 0}});
        ASSERT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(r.windowTail(static_cast<int>(c.tail.size())), c.tail) << c.name;
        EXPECT_EQ(r.openLeft, 0) << c.name;
    }
}

// More lines than a 16-bit count holds, signed or not.
TEST(DownloadCases, SeventyThousandLines) {
    std::string data;
    for (int i = 0; i < 70000; ++i) data += "x\r";
    Session r;
    r.go("d\r", data + kEnd, {});
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(r.pc.files().readFile("d") == data + "\x1A");
    EXPECT_EQ(r.window(9), "Uebertragung nach 70000 Zeilen beendet");
}

}  // namespace

namespace {

// A signal in the middle of a download: the program ends through its orderly exit, and the
// file holds everything received so far, ended by its Ctrl-Z, not just the full blocks.
TEST(DownloadSignal, TheFileKeepsWhatWasReceivedWhenASignalEndsTheProgram) {
    for (const int signo : {SIGTERM, SIGHUP, SIGINT}) {
        ScriptedRig rig;
        ScriptedLine& line = rig.line;
        ScriptedPc& pc = rig.pc;
        pc.files().writeFile("58ZZ", sampleMenu());
        pc.files().writeFile("COM1DEF", defaultParamFile());
        pc.extended(kShiftF10, sec(3));
        pc.type("got.txt\r", sec(3) + ms(10));
        const std::string data = std::string(300, 'a') + "\r\n" + std::string(100, 'b');
        line.peer().say(sec(4), data);  // no end character: the download is still running
        pc.signal(signo, sec(6));
        EXPECT_EQ(pc.run(sec(60)), 128 + signo) << signo;
        std::string expected = std::string(300, 'a') + "\r\r\n" + std::string(100, 'b') + "\x1A";
        EXPECT_EQ(pc.files().readFile("got.txt"), expected) << signo;
        EXPECT_EQ(pc.files().openFiles(), 0);
        EXPECT_FALSE(line.peer().dtr());
    }
}

// The quit request of a terminal that cannot show the screen (Alt-F10 under its notice)
// ends the program through the orderly exit whatever the system is doing: at the name
// prompt it does not become a refused key, in the J/N question no "no", and a running
// download keeps its file as on a signal. The status is that of Alt-F10.
TEST(DownloadSignal, AQuitRequestLeavesThroughTheOrderlyExitFromAnyStep) {
    struct Case {
        const char* name;
        const char* keys;    // after Shift-F10
        bool data;           // the device sends a line and more, with no end
        const char* file;    // the file to look at afterwards
        std::string before;  // what it holds before the run ("" for none)
        std::string after;   // and after it ("" for none)
    };
    const std::string data = std::string(300, 'a') + "\r\n" + std::string(100, 'b');
    const Case cases[] = {
        {"at the name prompt", "got", false, "got", "", ""},
        {"in the overwrite question", "old.txt\r", false, "old.txt", "keep", "keep"},
        {"in a running download", "got.txt\r", true, "got.txt", "",
         std::string(300, 'a') + "\r\r\n" + std::string(100, 'b') + "\x1A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedRig rig;
        ScriptedPc& pc = rig.pc;
        pc.files().writeFile("58ZZ", sampleMenu());
        pc.files().writeFile("COM1DEF", defaultParamFile());
        if (!c.before.empty()) pc.files().writeFile(c.file, c.before);
        const pc::FarPtr vectorBefore = pc.machine().vector(0x0C);
        pc.extended(kShiftF10, sec(3));
        pc.type(c.keys, sec(3) + ms(10));
        if (c.data) rig.line.peer().say(sec(4), data);
        pc.terminal().quitRequestAt(sec(6));
        EXPECT_EQ(pc.run(sec(60)), 0);
        EXPECT_LT(pc.now(), sec(6) + ms(50));
        EXPECT_EQ(pc.files().has(c.file), !c.after.empty());
        if (!c.after.empty()) {
            EXPECT_EQ(pc.files().readFile(c.file), c.after);
        }
        EXPECT_EQ(pc.files().openFiles(), 0);
        EXPECT_EQ(pc.screen(), std::vector<std::string>(25)) << sideBySide(pc.screen(), {});
        EXPECT_EQ(pc.machine().vector(0x0C).segment, vectorBefore.segment);
        EXPECT_EQ(pc.machine().vector(0x0C).offset, vectorBefore.offset);
        EXPECT_FALSE(rig.line.peer().dtr());
    }
}

}  // namespace

namespace {

// As for the upload: a status stored while the device was away does not hold back the S8,
// which would leave the download waiting for data it never asked for.
TEST(DownloadCases, AStatusStoredWhileTheDeviceWasAwayDoesNotHoldBackTheCommand) {
    Session r;
    r.line.peer().linesAt(0, 0);
    r.line.peer().linesAt(ms(5), kLinesReady);
    r.go("d\r", "ab" + kEnd, {});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.line.peer().got(), "S8\r");
    EXPECT_EQ(r.pc.files().readFile("d"), "ab\x1A");
}

}  // namespace

namespace {

// An S8 that cannot go out (CTS off) ends the download at once, as a lost device does:
// it never waits for data it did not ask for, and the file says it is incomplete.
TEST(DownloadCases, ACommandThatCannotGoOutEndsTheDownloadAtOnce) {
    Session r;
    r.line.peer().linesAt(0, kLinesReady & ~pc::kLineCts);
    r.go("d\r", "ab" + kEnd, {});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.line.peer().got(), "");
    EXPECT_EQ(r.pc.files().readFile("d"), "\x1A");
    const std::vector<std::string> expected = {"Keine Verbindung zum Host",
                                               "Abbruch nach 0 Zeilen.", "Datei geschlossen.",
                                               "Datei d ist unvollstaendig.", ""};
    EXPECT_EQ(r.windowTail(5), expected) << sideBySide(r.windowTail(5), expected);
    EXPECT_EQ(r.pc.terminal().transfer().end, pc::TransferEnd::ConnectionLost);
    EXPECT_EQ(r.openLeft, 0);
}

}  // namespace

namespace {

// The target file blocks (a pipe whose reader stops reading): the download waits for it
// with the line served, the status row says so, and F5 or F8 give the wait up as a write
// error, the key used up so that it does not answer the question that follows.
TEST(DownloadStall, AFileThatBlocksIsWaitedForAndTheOperatorCanEndTheWait) {
    std::string stream;  // 600 bytes, a CR in every third: the second block meets the stall
    for (int i = 0; i < 200; ++i) stream += "ab\r";
    struct Case {
        const char* name;
        uint8_t stopKey;  // 0: the file takes bytes again at 1.5 s
        char answer;
        std::vector<std::string> tail;
        bool kept;
        std::string file;
    } cases[] = {
        {"F8, delete: j",
         kF8,
         'j',
         {"Schreibfehler bei Empfangs-Datei d", "Abbruch nach 170 Zeilen.", "",
          "Datei loeschen? (J/N) : J"},
         false,
         ""},
        {"F5, delete: N",
         kF5,
         'N',
         {"Schreibfehler bei Empfangs-Datei d", "Abbruch nach 170 Zeilen.", "",
          "Datei loeschen? (J/N) :"},
         true,
         stream.substr(0, 300)},
        {"the file goes on",
         0,
         'x',
         {"Uebertragung nach 200 Zeilen beendet", "Datei geschlossen.", ""},
         true,
         stream + "\x1A"},
    };
    for (const Case& c : cases) {
        Session r;
        r.pc.files().stallWritesAfter(300);
        bool waitingShown = false;
        r.pc.at(ms(1400), [&] { waitingShown = r.pc.terminal().transfer().waitingForFile; });
        if (c.stopKey == 0) r.pc.at(ms(1500), [&] { r.pc.files().stallWritesAfter(-1); });
        std::vector<TimedKey> keys = {{sec(3), static_cast<uint8_t>(c.answer), 0}};
        if (c.stopKey != 0) keys.insert(keys.begin(), {sec(2), 0, c.stopKey});
        r.go("d\r", stream + kEnd, keys);
        ASSERT_EQ(r.status, 0) << c.name;
        EXPECT_TRUE(waitingShown) << c.name;
        EXPECT_FALSE(r.pc.terminal().transfer().waitingForFile) << c.name;
        EXPECT_EQ(r.windowTail(static_cast<int>(c.tail.size())), c.tail) << c.name;
        EXPECT_EQ(r.pc.files().has("d"), c.kept) << c.name;
        if (c.kept) {
            EXPECT_EQ(r.pc.files().readFile("d"), c.file) << c.name;
        }
        EXPECT_EQ(r.openLeft, 0) << c.name;
        EXPECT_EQ(r.pc.terminal().transfer().end,
                  c.stopKey != 0 ? pc::TransferEnd::FileError : pc::TransferEnd::Complete)
            << c.name;
    }
}

// A signal while the target blocks ends the program at once through its orderly exit: the
// file keeps what it took. The last block written at the exit gets a second's grace when it
// is the write that blocks; a block cut off by the stall is not followed by another.
TEST(DownloadStall, ASignalEndsTheProgramWhileTheFileBlocks) {
    const std::string data = std::string(300, 'a') + "\r\n" + std::string(100, 'b');
    struct Case {
        const char* name;
        long takes;           // bytes the file takes before it blocks
        uint64_t exitBefore;  // after the signal
        uint64_t exitAfter;
    } cases[] = {
        {"mid-block", 100, ms(100), 0},
        {"the exit's own write", 256, ms(1200), ms(900)},
    };
    for (const Case& c : cases) {
        ScriptedRig rig;
        ScriptedPc& pc = rig.pc;
        pc.files().writeFile("58ZZ", sampleMenu());
        pc.files().writeFile("COM1DEF", defaultParamFile());
        pc.files().stallWritesAfter(c.takes);
        pc.extended(kShiftF10, sec(3));
        pc.type("got.txt\r", sec(3) + ms(10));
        rig.line.peer().say(sec(4), data);
        pc.signal(SIGTERM, sec(6));
        EXPECT_EQ(pc.run(sec(60)), 128 + SIGTERM) << c.name;
        EXPECT_LT(pc.now(), sec(6) + c.exitBefore) << c.name;
        EXPECT_GE(pc.now(), sec(6) + c.exitAfter) << c.name;
        EXPECT_EQ(pc.files().readFile("got.txt"), data.substr(0, static_cast<size_t>(c.takes)))
            << c.name;
        EXPECT_EQ(pc.files().openFiles(), 0) << c.name;
        EXPECT_FALSE(rig.line.peer().dtr()) << c.name;
    }
}

}  // namespace
