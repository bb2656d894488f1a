/*
 * Checks the words that tell a user how the serial port and a file transfer are doing.
 * describePort and describeTransfer turn one value into text; StatusLine joins such texts into a
 * window title, a row shortened to a given width, and messages for the exit. The tests hand in the
 * current time in microseconds, so no real clock is involved. StatusLine works on what the last
 * update() brought, so update() comes before title(), row() and exitLines(). Its result says
 * whether the text was formatted anew, which depends on the revision numbers and, for a starting
 * or running transfer, on the time passed.
 */
#include "host/terminal/status_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pc::PortState;
using pc::PortStatus;
using pc::TransferEnd;
using pc::TransferProgress;

// The three lines whose absence is put into words. RI is left out: the "all off" case below sets
// RI alone, and the text does not mention it.
constexpr uint8_t kAllOn = pc::kLineDcd | pc::kLineDsr | pc::kLineCts;
constexpr uint64_t kSecond = 1000000;

PortStatus port(PortState state, uint8_t lines = kAllOn, std::string detail = {}) {
    PortStatus s;
    s.name = "/dev/ttyUSB0";
    s.state = state;
    s.lines = lines;
    s.linesFromPort = true;
    s.detail = std::move(detail);
    return s;
}

TEST(StatusLine, PortStates) {
    struct Case {
        const char* name;
        PortStatus status;
        const char* words;
    };
    // Lines that are off are named in the order DCD, DSR, CTS with "and" before the last, and a
    // detail follows in brackets.
    const std::vector<Case> cases = {
        {"connected", port(PortState::Connected), "/dev/ttyUSB0: connected"},
        {"DSR off", port(PortState::Connected, pc::kLineDcd | pc::kLineCts),
         "/dev/ttyUSB0: connected, DSR off"},
        {"two off", port(PortState::Connected, pc::kLineDcd),
         "/dev/ttyUSB0: connected, DSR and CTS off"},
        {"all off", port(PortState::Connected, pc::kLineRi),
         "/dev/ttyUSB0: connected, DCD, DSR and CTS off"},
        {"missing", port(PortState::Missing, 0), "/dev/ttyUSB0: not found, waiting for it"},
        {"gone", port(PortState::Gone, 0), "/dev/ttyUSB0: gone, reopening"},
        {"permission", port(PortState::PermissionDenied, 0), "/dev/ttyUSB0: permission denied"},
        {"in use", port(PortState::InUse, 0), "/dev/ttyUSB0: in use by another program"},
        {"connecting", port(PortState::Connecting, 0), "/dev/ttyUSB0: connecting"},
        {"failed", port(PortState::Failed, 0, "connection refused"),
         "/dev/ttyUSB0: cannot be opened (connection refused)"},
        {"a setting not taken", port(PortState::Connected, kAllOn, "speed 250000 not taken"),
         "/dev/ttyUSB0: connected (speed 250000 not taken)"},
    };
    for (const Case& c : cases) EXPECT_EQ(host::describePort(c.status), c.words) << c.name;

    // Once the system has set the line, its settings stand beside the port; a raw TCP
    // stream takes none, so none are shown for it.
    struct Settings {
        const char* name;
        pc::LineSettings settings;
        const char* words;
    };
    // LineSettings holds speed, parity, data bits, stop bits, but the text puts the data bits
    // before the parity: {300, 'E', 7, 2} reads "300 7E2". The loop sets settingsKnown for the TCP
    // case too, so there it is the name that keeps the settings out.
    const std::vector<Settings> settings = {
        {"/dev/ttyUSB0", {9600, 'N', 8, 1}, "/dev/ttyUSB0 9600 8N1: connected"},
        {"/dev/ttyUSB0", {300, 'E', 7, 2}, "/dev/ttyUSB0 300 7E2: connected"},
        {"rfc2217://lab:2217", {1200, 'O', 8, 1}, "rfc2217://lab:2217 1200 8O1: connected"},
        {"tcp://lab:4001", {9600, 'N', 8, 1}, "tcp://lab:4001: connected"},
    };
    for (const Settings& c : settings) {
        PortStatus p = port(PortState::Connected);
        p.name = c.name;
        p.settings = c.settings;
        p.settingsKnown = true;
        EXPECT_EQ(host::describePort(p), c.words);
    }

    PortStatus odd = port(PortState::Connected);
    // ESC ]2; up to BEL is the terminal sequence that sets a window title. Each of the two control
    // bytes becomes one "?", and the printable rest stays.
    odd.name = "/dev/tty\x1b]2;x\x07";
    EXPECT_EQ(host::describePort(odd), "/dev/tty?]2;x?: connected")
        << "no control codes reach the title";
}

// A running upload that starts at 10 s, not at 0, so that a text which took the current time for
// the elapsed time would fail. Tests that need an ended one set phase, end and endMicros
// themselves. The file name is in code page 437, while the expected texts have it in UTF-8, where
// 0x94 becomes C3 B6.
TransferProgress upload(int32_t lines, uint64_t bytes, int64_t size) {
    TransferProgress t;
    t.phase = TransferProgress::Phase::Running;
    t.upload = true;
    t.file = "TEIL\x94.HEX";  // an umlaut in code page 437
    t.lines = lines;
    t.bytes = bytes;
    t.size = size;
    t.startMicros = 10 * kSecond;
    return t;
}

TEST(StatusLine, Transfers) {
    EXPECT_EQ(host::describeTransfer(TransferProgress{}, 0), "") << "no transfer yet";

    TransferProgress t = upload(120, 2500, 10000);
    EXPECT_EQ(host::describeTransfer(t, 10 * kSecond + 500000),
              "Upload TEIL\xC3\xB6.HEX: 120 lines, 2500/10000 bytes (25%), 0:00")
        << "no rate before a second has passed";
    // 75 s less the start at 10 s is 65 s, shown as 1:05; 2500 bytes in 65 s are 38.46 per second,
    // cut to 38.
    EXPECT_EQ(host::describeTransfer(t, 75 * kSecond),
              "Upload TEIL\xC3\xB6.HEX: 120 lines, 2500/10000 bytes (25%), 1:05, 38 B/s");

    t.waitingForFile = true;
    EXPECT_EQ(
        host::describeTransfer(t, 75 * kSecond),
        "Upload TEIL\xC3\xB6.HEX: waiting for the file, 120 lines, 2500/10000 bytes (25%), 1:05, 38 B/s");
    t.phase = TransferProgress::Phase::Ended;
    t.end = TransferEnd::ConnectionLost;
    // The time now counts from 10 s to 20 s, so 2500 bytes give 250 B/s although the caller passes
    // 99 s. waitingForFile is still set, but an ended transfer no longer mentions it.
    t.endMicros = 20 * kSecond;
    EXPECT_EQ(
        host::describeTransfer(t, 99 * kSecond),
        "Upload TEIL\xC3\xB6.HEX INCOMPLETE, connection lost: 120 lines, 2500/10000 bytes (25%) in 0:10, 250 B/s")
        << "an ended transfer keeps its time";

    TransferProgress d;
    d.phase = TransferProgress::Phase::Ended;
    d.upload = false;
    d.file = "DATA";
    d.lines = 1;
    d.bytes = 3700;
    d.startMicros = 0;
    // 3700 s are 1 h, 1 min and 40 s, the case in which hours appear. No size is set, so the text
    // has neither a total nor a percentage.
    d.endMicros = 3700 * kSecond;
    d.end = TransferEnd::Complete;
    EXPECT_EQ(host::describeTransfer(d, 0),
              "Download DATA received: 1 line, 3700 bytes in 1:01:40, 1 B/s")
        << "the device's end character came: no more is known";
}

TEST(StatusLine, HowTransfersEndAndTheirStart) {
    TransferProgress t = upload(2, 8, 8);
    t.phase = TransferProgress::Phase::Ended;
    // end is left at its default here, which reads as "sent" for an upload; the current time of 0
    // does not matter once the transfer has ended.
    t.endMicros = t.startMicros + 2 * kSecond;
    EXPECT_EQ(host::describeTransfer(t, 0),
              "Upload TEIL\xC3\xB6.HEX sent: 2 lines, 8/8 bytes (100%) in 0:02, 4 B/s")
        << "what the device made of it is the device's to say";

    t.end = TransferEnd::FileError;
    t.bytes = 4;
    EXPECT_EQ(
        host::describeTransfer(t, 0),
        "Upload TEIL\xC3\xB6.HEX INCOMPLETE, file error: 2 lines, 4/8 bytes (50%) in 0:02, 2 B/s");
    t.reason = "cut short while it was read";
    EXPECT_EQ(
        host::describeTransfer(t, 0),
        "Upload TEIL\xC3\xB6.HEX INCOMPLETE, file error: cut short while it was read: 2 lines, 4/8 bytes (50%) "
        "in 0:02, 2 B/s");

    TransferProgress s;
    s.phase = TransferProgress::Phase::Starting;
    s.file = "PART.HEX";
    s.startsMicros = 20 * kSecond;
    EXPECT_EQ(host::describeTransfer(s, 15 * kSecond), "Upload PART.HEX: starting in 5 s");
    // The seconds left are rounded up. Here 4.999999 s remain and show as 5; one microsecond
    // before 19 s, 1.000001 s remain and show as 2. Rounding down would announce the start too
    // early. Once the start time has passed, the figure stays at 1.
    EXPECT_EQ(host::describeTransfer(s, 15 * kSecond + 1), "Upload PART.HEX: starting in 5 s");
    EXPECT_EQ(host::describeTransfer(s, 19 * kSecond - 1), "Upload PART.HEX: starting in 2 s");
    EXPECT_EQ(host::describeTransfer(s, 19 * kSecond + 1), "Upload PART.HEX: starting in 1 s");
    EXPECT_EQ(host::describeTransfer(s, 25 * kSecond), "Upload PART.HEX: starting in 1 s")
        << "never 0 s";

    // The countdown moves on without a new revision, as a running transfer's figures do.
    host::StatusLine status("58zz-pc");
    ASSERT_TRUE(status.update(port(PortState::Connected), s, {}, 15 * kSecond));
    EXPECT_EQ(status.title(), "58zz-pc - /dev/ttyUSB0: connected - uploading");
    ASSERT_TRUE(status.update(port(PortState::Connected), s, {}, 17 * kSecond));
    EXPECT_EQ(status.row(), "/dev/ttyUSB0: connected | Upload PART.HEX: starting in 3 s");
}

TEST(StatusLine, TitleRowAndWhenTheyChange) {
    host::StatusLine status("58zz-pc");
    PortStatus p = port(PortState::Missing, 0);
    TransferProgress t;
    // The first update() formats even though the revisions still have their default values. The
    // repeat below changes only the time, which does not count while there is no transfer.
    ASSERT_TRUE(status.update(p, t, {}, 0));
    EXPECT_EQ(status.title(), "58zz-pc - /dev/ttyUSB0: not found, waiting for it");
    EXPECT_EQ(status.row(), "/dev/ttyUSB0: not found, waiting for it");
    EXPECT_FALSE(status.update(p, t, {}, 5 * kSecond)) << "nothing new: nothing formatted";

    p.state = PortState::Connected;
    p.lines = kAllOn;
    ++p.revision;
    t = upload(0, 0, 100);
    // upload() returns a fresh value with the default revision, the one update() has already seen,
    // so it must be raised for the new transfer to count as a change.
    ++t.revision;
    ASSERT_TRUE(status.update(p, t, {}, 10 * kSecond));
    EXPECT_EQ(status.title(), "58zz-pc - /dev/ttyUSB0: connected - uploading");
    EXPECT_EQ(status.row(),
              "/dev/ttyUSB0: connected | Upload TEIL\xC3\xB6.HEX: 0 lines, 0/100 bytes (0%), 0:00");

    // While it runs, the bytes and the time move on without a new revision: shown a few
    // times a second, not at every refresh.
    t.bytes = 50;
    // A tenth of a second is too soon for a refresh, so kRunningRefreshMicros must stay above
    // 100000. The next call comes exactly one interval after the last formatting, and that is
    // already enough.
    EXPECT_FALSE(status.update(p, t, {}, 10 * kSecond + 100000));
    ASSERT_TRUE(status.update(p, t, {}, 10 * kSecond + host::StatusLine::kRunningRefreshMicros));
    EXPECT_NE(status.row().find("50/100 bytes (50%)"), std::string::npos) << status.row();

    // A narrow terminal: the port by its last name, the figures kept.
    EXPECT_EQ(status.row(100), status.row());
    // The full row needs 77 cells. Without "/dev/" it needs 72 and fits into 75; without the
    // port's name it needs 63 and fits into 64. At 60 the words "Upload", "bytes" and the brackets
    // are shortened as well, which brings it to 53.
    EXPECT_EQ(status.row(75),
              "ttyUSB0: connected | Upload TEIL\xC3\xB6.HEX: 0 lines, 50/100 bytes (50%), 0:00");
    EXPECT_EQ(status.row(64),
              "connected | Upload TEIL\xC3\xB6.HEX: 0 lines, 50/100 bytes (50%), 0:00")
        << "narrower still: the port is left to the title";
    EXPECT_EQ(status.row(60), "connected | Up TEIL\xC3\xB6.HEX: 0 lines, 50/100 B 50%, 0:00")
        << "and narrower: the words made short";
}

// Row 26 of an 80-column terminal has 79 cells to use (the last cell of the last line is
// left alone). However long the port's name and the file's, the state, the file, every
// figure and how the transfer ended fit.
TEST(StatusLine, EightyColumnsKeepTheStateTheFiguresAndTheEnd) {
    TransferProgress done;
    done.phase = TransferProgress::Phase::Ended;
    done.upload = false;
    done.file = "averyverylongname.h";  // 19 characters, as many as the prompt takes
    done.lines = 513;
    done.bytes = 23567;
    done.startMicros = 0;
    done.endMicros = 24 * kSecond;
    done.end = TransferEnd::Complete;
    TransferProgress big = upload(32768, 1441792, 1441792);
    big.file = "averyverylongname.h";
    TransferProgress lost = done;
    lost.end = TransferEnd::ConnectionLost;
    lost.endMicros = 1500 * kSecond;
    lost.lines = 32768;
    lost.bytes = 1441792;
    TransferProgress lostUpload = upload(14, 1079, 9869);
    lostUpload.file = "up.hex";
    lostUpload.phase = TransferProgress::Phase::Ended;
    lostUpload.end = TransferEnd::ConnectionLost;
    // A length that is no whole second: the time shows 0:01, but the rate is taken from the exact
    // 1.143 s, 1079 / 1.143 = 944 B/s. Dividing by the second shown would give 1079.
    lostUpload.endMicros = lostUpload.startMicros + 1143 * 1000;
    PortStatus simulated = port(PortState::Connected);
    simulated.name = "simulated 58zz";
    PortStatus gone = port(PortState::Gone, 0, "speed 9600 not taken");
    gone.name = "rfc2217://programmer.lab.example:2217";

    struct Case {
        const char* name;
        PortStatus port;
        TransferProgress transfer;
        uint64_t now;
        const char* row;
    };
    // File names lose only as many letters from the middle as the width demands. In the first case
    // the full name would make the row 80 cells long; "~" in place of "lo" makes it exactly 79. In
    // the last two, "connection lost" also becomes "link lost" and "lines" becomes "ln", and the
    // upload gives up its total but keeps the percentage. Rates are cut, not rounded: 23567 bytes
    // in 24 s are 981.96 and show as 981.
    const std::vector<Case> cases = {
        {"a download ended, as the simulated device gives it", simulated, done, 30 * kSecond,
         "connected | Down averyvery~ngname.h received: 513 lines, 23567 B, 0:24, 981 B/s"},
        {"an upload of 1.4 MB running", port(PortState::Connected), big, 1510 * kSecond,
         "connected | Up avery~ame.h: 32768 lines, 1441792/1441792 B 100%, 25:00, 961 B/s"},
        {"an upload ended when the line was lost, back since", port(PortState::Connected),
         lostUpload, 0,
         "connected | Up up.hex INCOMPLETE, link lost: 14 ln, 1079 B 10%, 0:01, 944 B/s"},
        {"the line gone at the end of a long download", gone, lost, 1600 * kSecond,
         "gone | Down aver~e.h INCOMPLETE, link lost: 32768 ln, 1441792 B, 25:00, 961 B/s"},
    };
    for (const Case& c : cases) {
        // A new object for each case, because the cases leave the revisions at their defaults and
        // a reused one could take the next case for unchanged.
        host::StatusLine status("58zz-pc");
        status.update(c.port, c.transfer, {}, c.now);
        EXPECT_EQ(status.row(79), c.row) << c.name;
    }
}

// What does not fit after every shortening is cut after a whole word, with " …"; the port
// (as far as the row names it) and its state stay.
TEST(StatusLine, TheRowIsCutAfterAWholeWord) {
    const std::string ellipsis = " \xE2\x80\xA6";
    PortStatus simulated = port(PortState::Connected);
    simulated.name = "simulated 58zz";
    simulated.settings = {9600, 'N', 8, 1};
    simulated.settingsKnown = true;
    pc::StatusNotes help;
    help.help = "no COM1DEF yet: Enter keeps a value; to save: Alt-F9, F1 (or Esc p, then F1)";
    help.revision = 1;
    pc::StatusNotes twoNotes;
    twoNotes.key = "F3 not sent: DSR off";
    twoNotes.file = "averyverylongname.h: No such file or directory";
    twoNotes.revision = 1;
    TransferProgress ended = upload(3, 10, 100);
    ended.phase = TransferProgress::Phase::Ended;
    ended.end = TransferEnd::Aborted;
    ended.endMicros = ended.startMicros;
    PortStatus failed =
        port(PortState::Failed, 0,
             "the server says: port 4 is not configured on this server, ask your admin for it");
    failed.name = "rfc2217://programmer.lab.example:2217";
    PortStatus noLines = port(PortState::Connected, 0, "try --ignore-modem-lines");
    noLines.name = "rfc2217://127.0.0.1:50110";
    noLines.settings = {9600, 'N', 8, 1};
    noLines.settingsKnown = true;

    struct Case {
        const char* name;
        PortStatus port;
        TransferProgress transfer;
        pc::StatusNotes notes;
        int columns;
        std::string row;
    };
    // Widths are cells, not bytes. At 48 columns the port and its state take 45, and the space and
    // "…" bring that to 47, though they are 49 bytes in UTF-8. At 20 columns not even the name
    // fits, so it is cut inside a word, 19 letters and "…" with no space. With the modem-line
    // hint, the settings would make 84 cells; dropping them leaves 75, so the hint stays whole.
    const std::vector<Case> cases = {
        // The port's name and settings are in the title; the note is what the row is for.
        {"a long note, no transfer",
         simulated,
         {},
         help,
         79,
         "connected | no COM1DEF yet: Enter keeps a value; to save: Alt-F9, F1 (or Esc" + ellipsis},
        {"two notes beside an ended transfer",
         port(PortState::Connected, pc::kLineDcd | pc::kLineCts), ended, twoNotes, 79,
         "connected, DSR off | F3 not sent: DSR off | averyverylongname.h: No such file" +
             ellipsis},
        {"a detail that says what to do goes before the settings",
         noLines,
         {},
         {},
         79,
         "127.0.0.1:50110: connected, DCD, DSR and CTS off (try --ignore-modem-lines)"},
        {"a long detail",
         failed,
         {},
         {},
         79,
         "programmer.lab.example:2217: cannot be opened (the server says: port 4 is not" +
             ellipsis},
        {"nothing but the state fits",
         failed,
         {},
         {},
         48,
         "programmer.lab.example:2217: cannot be opened" + ellipsis},
        {"not even that", failed, {}, {}, 20, "programmer.lab.exam\xE2\x80\xA6"},
    };
    for (const Case& c : cases) {
        host::StatusLine status("58zz-pc");
        status.update(c.port, c.transfer, c.notes, 0);
        EXPECT_EQ(status.row(c.columns), c.row) << c.name;
    }
}

TEST(StatusLine, TheWorkingFolderWhenThereIsRoom) {
    host::StatusLine status("58zz-pc");
    status.setFolder("~/.cache/58zz-pc/demo");
    TransferProgress t;
    status.update(port(PortState::Connected), t, {}, 0);
    EXPECT_EQ(status.row(79), "/dev/ttyUSB0: connected | in ~/.cache/58zz-pc/demo");
    // With the folder the row would take 50 cells. Unlike a note, the folder is not cut to fit: it
    // is left out altogether.
    EXPECT_EQ(status.row(40), "/dev/ttyUSB0: connected") << "only if it fits whole";
    EXPECT_EQ(status.row(), "/dev/ttyUSB0: connected") << "the title's text has none";
    t = upload(1, 10, 100);
    ++t.revision;
    status.update(port(PortState::Connected), t, {}, 11 * kSecond);
    EXPECT_EQ(status.row(200).find(" in ~"), std::string::npos) << "none while a transfer runs";

    struct Case {
        const char* folder;
        const char* home;
        const char* shown;
    };
    // The home folder is replaced only where it ends at a path separator, so "/home/u" does not
    // match "/home/user2", and a slash at its end makes no difference. A home that is null,
    // relative or just "/" changes nothing; taking "/" would put "~" before every absolute path.
    const std::vector<Case> cases = {
        {"/home/u/work", "/home/u", "~/work"},
        {"/home/u", "/home/u/", "~"},
        {"/home/user2/x", "/home/u", "/home/user2/x"},
        {"/home/u/x", nullptr, "/home/u/x"},
        {"/srv/x", "/", "/srv/x"},
        {"/home/u/x", "relative", "/home/u/x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host::homeShortened(c.folder, c.home), c.shown) << c.folder;
}

TEST(StatusLine, ExitLines) {
    struct Case {
        const char* name;
        std::vector<PortStatus> states;  // in the order seen
        TransferEnd end;
        std::vector<std::string> lines;
    };
    // The port's message depends on the whole sequence of states: Missing alone was never found,
    // whereas Gone after Connected is reported as the state at the end. Of the transfer ends tried
    // here, Complete and Stopped add no message and Aborted does.
    const std::vector<Case> cases = {
        {"all well", {port(PortState::Connected)}, TransferEnd::Complete, {}},
        {"never there",
         {port(PortState::Missing, 0)},
         TransferEnd::Complete,
         {"58zz-pc: /dev/ttyUSB0 was never found: it was waited for, and did not appear"}},
        {"gone at the end",
         {port(PortState::Connected), port(PortState::Gone, 0)},
         TransferEnd::Stopped,
         {"58zz-pc: at the end, /dev/ttyUSB0: gone, reopening"}},
        {"incomplete transfer",
         {port(PortState::Connected)},
         TransferEnd::Aborted,
         {"58zz-pc: the last transfer ended incomplete: Upload TEIL\xC3\xB6.HEX INCOMPLETE, aborted: 3 lines, 10/100 bytes (10%) in 0:00"}},
    };
    for (const Case& c : cases) {
        host::StatusLine status("58zz-pc");
        TransferProgress t = upload(3, 10, 100);
        t.phase = TransferProgress::Phase::Ended;
        t.end = c.end;
        // A transfer of no length has no rate, so the expected exit line stops at "in 0:00".
        t.endMicros = t.startMicros;
        uint32_t revision = 0;
        for (PortStatus p : c.states) {
            // Each state needs a revision of its own, or update() could pass over it and the
            // object would not learn that the port had been connected before.
            p.revision = ++revision;
            status.update(p, t, {}, 0);
        }
        EXPECT_EQ(status.exitLines(), c.lines) << c.name;
    }
}

TEST(StatusLine, TheSystemsNotesFollowTheStateAndAParamsNoteStaysToTheShell) {
    host::StatusLine status("58zz-pc");
    pc::StatusNotes notes;
    notes.key = "F3 not sent: DSR off";
    notes.revision = 1;
    const PortStatus dsrOff = port(PortState::Connected, pc::kLineDcd | pc::kLineCts);
    ASSERT_TRUE(status.update(dsrOff, TransferProgress{}, notes, 0));
    EXPECT_EQ(status.row(120), "/dev/ttyUSB0: connected, DSR off | F3 not sent: DSR off");
    EXPECT_EQ(status.title(), "58zz-pc - /dev/ttyUSB0: connected, DSR off")
        << "the title names the port only";

    // Beside a transfer too long for the row: an ended one gives way to the notes, a
    // running one keeps the row.
    notes.params = "COM1DEF not saved: Permission denied";
    notes.revision = 2;
    TransferProgress t = upload(513, 23567, 23567);
    t.phase = TransferProgress::Phase::Ended;
    t.endMicros = 34 * kSecond;
    ASSERT_TRUE(status.update(dsrOff, t, notes, 40 * kSecond));
    // Without the port's name, the state and both notes take exactly 80 cells, so nothing is cut
    // and the ended transfer has no room left.
    EXPECT_EQ(status.row(80),
              "connected, DSR off | F3 not sent: DSR off | COM1DEF not saved: Permission denied");
    t.phase = TransferProgress::Phase::Running;
    // Only the phase has changed, so the revision must tell update() that the transfer is to be
    // formatted again.
    ++t.revision;
    ASSERT_TRUE(status.update(dsrOff, t, notes, 40 * kSecond));
    EXPECT_NE(status.row(79).find("Up TEIL"), std::string::npos) << status.row(79);
    EXPECT_EQ(status.row(79).find("not sent"), std::string::npos) << status.row(79);

    const std::vector<std::string> atExit = {"58zz-pc: COM1DEF not saved: Permission denied"};
    // The transfer is running again at this point and the port is connected, so neither adds a
    // line; DSR being off is not reported at exit either.
    EXPECT_EQ(status.exitLines(), atExit) << "a key's note is of the moment; a lost save is not";

    notes.key = "\x1b]2;x";
    ++notes.revision;
    status.update(dsrOff, t, notes, 41 * kSecond);
    // At 200 columns nothing has to be cut, so the note is in the row and the missing ESC is due
    // to the replacement, not to a lack of room.
    EXPECT_EQ(status.row(200).find('\x1b'), std::string::npos)
        << "no control codes reach the terminal";
}

}  // namespace
