// The upload on the scripted PC, over a simulated 9600-baud line to a scripted device:
// the S6 command, the pacing by XOFF/XON or echo, the keys and every way the upload ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/key_codes.h"
#include "host/terminal/status_line.h"
#include "params/line_params.h"
#include "serial/line_setup.h"
#include "serial/receive_ring.h"
#include "sim/device58zz.h"
#include "sim/intel_hex.h"
#include "sim/simulated_line.h"
#include "support/line_rig.h"
#include "support/scripted_pc.h"
#include "support/scripted_peer.h"
#include "transfer/download.h"
#include "transfer/transfer_dialog.h"
#include "transfer/upload.h"

using namespace testsupport;

namespace {

constexpr size_t kCommandBytes = 7;  // S 6 four digits CR
// The five-second pause after the command ends at the fifth change of the clock's seconds.
constexpr uint64_t kFileStarts = sec(5);

// The bytes of the file that reached the device: what followed the command.
size_t dataBytes(const ScriptedPeer& device) {
    return device.got().size() > kCommandBytes ? device.got().size() - kCommandBytes : 0;
}

// The device holds the PC back after its n-th data byte, and lets it go `release` later
// with XON (0: never).
auto xoffAfter(size_t n, uint64_t release) {
    return [n, release](ScriptedPeer& d) {
        d.reaction = [n, release](ScriptedPeer& dev, uint8_t, uint64_t now) {
            if (dataBytes(dev) != n) return;
            dev.say(now, std::string(1, kXoff));
            if (release != 0) dev.say(now + release, std::string(1, kXon));
        };
    };
}

// The message window's part of a row, columns 4 to 75, trailing blanks cut.
std::string windowText(const ScriptedPc& pc, int row) {
    std::string s = pc.row(row);
    s = s.size() > 3 ? s.substr(3, 72) : "";
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

struct Upload : ::testing::Test {
    ScriptedPeer device;
    LineRig rig{device};
    ScriptedPc& pc = rig.pc;
    int16_t result = -1;
    int16_t keyLeft = -1;  // a key still waiting when the upload returned
    int openLeft = -1;

    // The file "f" holding `file`, and `keys` typed from 10 ms on; later keys are scripted
    // after this.
    void prepare(const std::string& file, const std::string& keys) {
        pc.files().writeFile("f", file);
        pc.type(keys, ms(10));
    }
    // Runs the upload on a fresh window line at 9600 baud.
    int run(const std::function<void()>& tweak = {}, uint64_t until = sec(60)) {
        return pc.run(
            [&] {
                openLineAt(9600, tweak);
                result = uploadFile();
                keyLeft = dosConsole(0x0B, 0, 0);
                openLeft = pc.files().openFiles();
            },
            until);
    }
    std::string window(int row) const { return windowText(pc, row); }
    std::string sentData() const { return device.got().substr(kCommandBytes); }
};

TEST_F(Upload, AWholeSessionOnTheScreen) {
    device.say(ms(1), "junk");  // waiting before the command: thrown away unseen
    device.reaction = [](ScriptedPeer& d, uint8_t byte, uint64_t now) {
        if (byte == '\n') d.say(now, "+");
    };
    prepare("AB\r\nCD\r\nE", "f\r1F\r");
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(device.got(), "S6001F\rAB\nCD\nE");
    EXPECT_EQ(result, 1);
    const std::vector<std::string> expected = {
        "",
        "",
        "",
        "",
        "Welche Datei soll gesendet werden ? : f",
        "                    Datei f sendebereit",
        "Offset :1F",  // the first digit on the prompt's last blank
        "   Zeile    1      Transfer PC -> 58zz  (Abbruch mit F5)",
        "            2+",  // each count and the device's answer after it, in one place
        "Transfer von f nach 2 Zeilen beendet",
        "",
    };
    std::vector<std::string> shown;
    for (int row = 1; row <= 11; ++row) shown.push_back(row == 1 ? "" : window(row));
    EXPECT_EQ(shown, expected) << sideBySide(shown, expected);

    // Around the screen: the file, its lines and every byte of it, and a complete end.
    const pc::TransferProgress& shownAround = pc.terminal().transfer();
    EXPECT_EQ(shownAround.phase, pc::TransferProgress::Phase::Ended);
    EXPECT_TRUE(shownAround.upload);
    EXPECT_EQ(shownAround.file, "f");
    EXPECT_EQ(shownAround.lines, 2);
    EXPECT_EQ(shownAround.bytes, 9u);
    EXPECT_EQ(shownAround.size, 9);
    EXPECT_EQ(shownAround.end, pc::TransferEnd::Complete);
}

// Around the screen: the line's settings beside the port, the pause after the command
// counted down, and the file's data up to its Ctrl-Z as the whole of what is sent.
TEST_F(Upload, AroundTheScreenTheSettingsThePauseAndTheDataUpToCtrlZ) {
    prepare(
        "AB\r\nCD\r\n\x1A"
        "after the end",
        "f\r\r");
    std::vector<pc::TransferProgress> paused;
    for (const uint64_t t : {sec(1), sec(4)})
        pc.at(t, [&] { paused.push_back(pc.terminal().transfer()); });
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(sentData(), "AB\nCD\n");

    const pc::PortStatus& port = pc.terminal().port();
    ASSERT_TRUE(port.settingsKnown);
    EXPECT_EQ(host::settingsText(port.settings), "9600 8N1");

    ASSERT_EQ(paused.size(), 2u);
    for (const pc::TransferProgress& p : paused) {
        EXPECT_EQ(p.phase, pc::TransferProgress::Phase::Starting);
        EXPECT_EQ(p.file, "f");
        EXPECT_EQ(p.startsMicros, kFileStarts)
            << "the pause ends at the fifth change of the seconds";
    }
    EXPECT_EQ(host::describeTransfer(paused[0], sec(1)), "Upload f: starting in 4 s");
    EXPECT_EQ(host::describeTransfer(paused[1], sec(4) + ms(300)), "Upload f: starting in 1 s");

    // CR LF counts as the file holds it; the Ctrl-Z and what follows it are no data.
    const pc::TransferProgress& done = pc.terminal().transfer();
    EXPECT_EQ(done.end, pc::TransferEnd::Complete);
    EXPECT_EQ(done.bytes, 8u);
    EXPECT_EQ(done.size, 8);
    EXPECT_NE(host::describeTransfer(done, 0).find("Upload f sent: 2 lines, 8/8 bytes (100%)"),
              std::string::npos)
        << host::describeTransfer(done, 0);
}

TEST(UploadCases, ExchangeAndEndsByCase) {
    // The device's XOFF, sent some time after the command, waits in the ring for the read
    // that follows the first byte of the file.
    const auto xoffBeforeTheFile = [](ScriptedPeer& dev, uint64_t now) {
        if (dev.got().size() == kCommandBytes) dev.say(now + sec(1), std::string(1, kXoff));
    };
    struct Case {
        const char* name;
        std::string file;
        std::string keys;  // the name and the offset
        int16_t timeoutSecs, param9;
        std::function<void(ScriptedPeer&)> device;
        std::string sent;  // everything the device received
        int16_t result;
        std::string row10, row11;
        uint64_t from, by;  // when the upload returns, after the file started
    } cases[] = {
        {"empty file",
         "",
         "f\r\r",
         0,
         0,
         {},
         "S60000\r",
         1,
         "Transfer von f nach 0 Zeilen beendet",
         "",
         0,
         ms(50)},
        {"a fourth digit ends the offset",
         "x",
         "f\r12aB",
         0,
         0,
         {},
         "S612AB\rx",
         1,
         "Transfer von f nach 0 Zeilen beendet",
         "",
         0,
         ms(50)},
        {"offset digits and Enter; other keys ignored",
         "x",
         "f\rg7\r",
         0,
         0,
         {},
         "S60007\rx",
         1,
         "Transfer von f nach 0 Zeilen beendet",
         "",
         0,
         ms(50)},
        {"CR LF reaches the device as LF, a lone CR stays",
         "A\rB\r\nC\r\n\r\nD",
         "f\r\r",
         0,
         0,
         {},
         "S60000\rA\rB\nC\n\nD",
         1,
         "Transfer von f nach 3 Zeilen beendet",
         "",
         0,
         ms(50)},
        {"nothing after a Ctrl-Z",
         "AB\r\n\x1A"
         "CD\r\n",
         "f\r\r",
         0,
         0,
         {},
         "S60000\rAB\n",
         1,
         "Transfer von f nach 1 Zeilen beendet",
         "",
         0,
         ms(50)},
        {"XON ends the wait", "abcdefgh", "f\r\r", 0, 0, xoffAfter(2, ms(300)), "S60000\rabcdefgh",
         1, "Transfer von f nach 0 Zeilen beendet", "", ms(300), ms(350)},
        {"the echo of the last byte ends the wait", "abcdefgh", "f\r\r", 0, 0,
         [](ScriptedPeer& d) {
             d.reaction = [](ScriptedPeer& dev, uint8_t, uint64_t now) {
                 if (dataBytes(dev) != 2) return;
                 dev.say(now, std::string(1, kXoff));
                 dev.echoAt(now + ms(300));
             };
         },
         "S60000\rabcdefgh", 1, "Transfer von f nach 0 Zeilen beendet", "", ms(300), ms(350)},
        {"any other byte starts the wait afresh", "abcdefgh", "f\r\r", 2, 0,
         [&](ScriptedPeer& d) {
             d.reaction = [&](ScriptedPeer& dev, uint8_t, uint64_t now) {
                 xoffBeforeTheFile(dev, now);
                 if (dataBytes(dev) == 1) dev.say(now + ms(300), "Q");
             };
         },
         "S60000\ra", 0, "Timeout - kein XON", "Uebertragung von f nach 0 Zeilen abgebrochen",
         sec(2) + ms(300), sec(2) + ms(400)},
        {"no XON within the cycles", "ab\r\ncd", "f\r\r", 2, 0,
         [&](ScriptedPeer& d) {
             d.reaction = [&](ScriptedPeer& dev, uint8_t, uint64_t now) {
                 xoffBeforeTheFile(dev, now);
             };
         },
         "S60000\ra", 0, "Timeout - kein XON", "Uebertragung von f nach 0 Zeilen abgebrochen",
         sec(2), sec(2) + ms(100)},
        {"time-out set, param9 0: an empty read fails",
         "ab",
         "f\r\r",
         3,
         0,
         {},
         "S60000\ra",
         0,
         "Uebertragungsfehler",
         "Uebertragung von f nach 0 Zeilen abgebrochen",
         0,
         ms(50)},
        {"time-out set, param9 0: a resume reads again", "ab", "f\r\r", 3, 0,
         [&](ScriptedPeer& d) {
             d.reaction = [&](ScriptedPeer& dev, uint8_t, uint64_t now) {
                 xoffBeforeTheFile(dev, now);
                 if (dataBytes(dev) == 1) dev.say(now + ms(100), std::string(1, kXon));
             };
         },
         "S60000\ra", 0, "Uebertragungsfehler", "Uebertragung von f nach 0 Zeilen abgebrochen",
         ms(100), ms(150)},
        {"param9: a cycle count of silence ends it", "ab", "f\r\r", 1, 1,
         [](ScriptedPeer& d) {
             d.reaction = [](ScriptedPeer& dev, uint8_t, uint64_t now) {
                 if (dataBytes(dev) == 1) dev.say(now + ms(500), "ok");
             };
         },
         "S60000\ra", 0, "Timeout - kein XON", "Uebertragung von f nach 0 Zeilen abgebrochen",
         sec(1) + ms(500), sec(1) + ms(600)},
    };
    for (const Case& c : cases) {
        ScriptedPeer dev;
        LineRig rig(dev);
        ScriptedPc& p = rig.pc;
        if (c.device) c.device(dev);
        p.files().writeFile("f", c.file);
        p.type(c.keys, ms(10));
        int16_t got = -1;
        ASSERT_EQ(p.run(
                      [&] {
                          openLineAt(9600, [&] {
                              LineParams.timeoutSecs = c.timeoutSecs;
                              LineParams.param9 = c.param9;
                          });
                          got = uploadFile();
                      },
                      sec(60)),
                  0)
            << c.name;
        EXPECT_EQ(dev.got(), c.sent) << c.name;
        EXPECT_EQ(got, c.result) << c.name;
        const auto row = [&](int r) { return windowText(p, r); };
        EXPECT_EQ(row(10), c.row10) << c.name;
        EXPECT_EQ(row(11), c.row11) << c.name;
        EXPECT_EQ(p.files().openFiles(), 0) << c.name;
        EXPECT_GE(p.now(), kFileStarts + c.from) << c.name;
        EXPECT_LE(p.now(), kFileStarts + c.by) << c.name;
    }
}

TEST_F(Upload, F5SendsEscapeAndEndsNormally) {
    std::string file;
    for (int i = 0; i < 60; ++i) file += "0123456789\r\n";
    prepare(file, "f\r\r");
    pc.extended(kF5, kFileStarts + ms(200));
    ASSERT_EQ(run(), 0);
    ASSERT_GE(device.got().size(), kCommandBytes + 2);
    ASSERT_EQ(device.got().back(), '\x1B');
    const std::string data =
        device.got().substr(kCommandBytes, device.got().size() - kCommandBytes - 1);
    std::string expected;
    for (int i = 0; i < 60; ++i) expected += "0123456789\n";
    EXPECT_GT(data.size(), 100u);
    EXPECT_LT(data.size(), 400u);
    EXPECT_EQ(data, expected.substr(0, data.size())) << "a prefix of the file, then ESC";
    const long lines = std::count(data.begin(), data.end(), '\n');
    EXPECT_EQ(result, 1);
    EXPECT_EQ(window(10), "Transfer von f nach " + std::to_string(lines) + " Zeilen beendet");
    EXPECT_EQ(openLeft, 0);
    EXPECT_EQ(pc.terminal().transfer().end, pc::TransferEnd::Stopped);
    EXPECT_EQ(pc.terminal().transfer().lines, lines);
}

TEST_F(Upload, KeysOutsideAWait) {
    // F8 rings the bell and the upload goes on; an ordinary key is dropped and gone.
    prepare(std::string(100, 'x'), "f\r\r");
    pc.extended(kF8, kFileStarts + ms(20));
    pc.key('q', kFileStarts + ms(40));
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(sentData(), std::string(100, 'x'));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(pc.bells(), 1);
    EXPECT_EQ(keyLeft, 0);
    EXPECT_EQ(window(10), "Transfer von f nach 0 Zeilen beendet");
}

TEST_F(Upload, KeysInsideAWait) {
    // F5 is swallowed in the wait, F8 breaks it off.
    xoffAfter(2, 0)(device);
    prepare("abcdefgh", "f\r\r");
    pc.key('q', kFileStarts + ms(100));
    pc.extended(kF5, kFileStarts + ms(200));
    pc.extended(kF8, kFileStarts + ms(400));
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(sentData().find('\x1B'), std::string::npos);
    EXPECT_LE(sentData().size(), 4u);
    EXPECT_EQ(pc.bells(), 0);
    EXPECT_EQ(keyLeft, 0);
    EXPECT_EQ(window(10), "Bediener-Abbruch");
    EXPECT_EQ(window(11), "Uebertragung von f nach 0 Zeilen abgebrochen");
    EXPECT_GE(pc.now(), kFileStarts + ms(400));
}

TEST_F(Upload, AfterAnUploadCutShortTheNextPromptBeginsAFreshLine) {
    xoffAfter(2, 0)(device);
    prepare("abcdefgh", "f\r\r");
    pc.extended(kF8, kFileStarts + ms(400));
    pc.type("\r", kFileStarts + sec(1));  // the second upload: no name
    ASSERT_EQ(pc.run(
                  [&] {
                      openLineAt(9600);
                      uploadFile();
                      result = uploadFile();
                  },
                  sec(60)),
              0);
    EXPECT_EQ(result, 0);
    const std::vector<std::string> expected = {
        "Welche Datei soll gesendet werden ? : f",
        "                    Datei f sendebereit",
        "Offset :",
        "   Zeile    1      Transfer PC -> 58zz  (Abbruch mit F5)‼",  // the XOFF shown
        "",
        "Bediener-Abbruch",
        "Uebertragung von f nach 0 Zeilen abgebrochen",
        "Welche Datei soll gesendet werden ? :",
        "",
    };
    std::vector<std::string> shown;
    for (int row = 3; row <= 11; ++row) shown.push_back(window(row));
    EXPECT_EQ(shown, expected) << sideBySide(shown, expected);
}

TEST_F(Upload, Param9KeepsReadingAndF8EndsIt) {
    // A device that keeps talking: without F8 this send would never end.
    device.reaction = [](ScriptedPeer& d, uint8_t, uint64_t now) {
        if (dataBytes(d) != 1) return;
        for (int i = 1; i <= 200; ++i) d.say(now + ms(50) * static_cast<uint64_t>(i), ".");
    };
    prepare("ab", "f\r\r");
    pc.extended(kF8, kFileStarts + sec(2));
    ASSERT_EQ(run([] { LineParams.param9 = 1; }), 0);
    EXPECT_EQ(sentData(), "a");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(window(10), "Bediener-Abbruch");
    EXPECT_EQ(window(11), "Uebertragung von f nach 0 Zeilen abgebrochen");
    EXPECT_LT(pc.now(), kFileStarts + sec(3));
}

// The Parts stop the upload here without a word; the operator would not know that the
// part is not programmed whole. The end is told, with the lines sent.
TEST_F(Upload, DsrOffMidFileStopsAtOnceAndSaysSo) {
    std::string file;
    for (int i = 0; i < 60; ++i) file += "0123456789\r\n";
    device.linesAt(kFileStarts + ms(200), pc::kLineDcd | pc::kLineCts);
    prepare(file, "f\r\r");
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(result, 7);
    const std::string data = sentData();
    EXPECT_GT(data.size(), 100u);
    EXPECT_LT(data.size(), 400u);
    const long lines = std::count(data.begin(), data.end(), '\n');
    char counter[24];
    std::snprintf(counter, sizeof counter, "%4ld", lines);
    EXPECT_EQ(window(9), std::string(9, ' ') + counter);
    EXPECT_EQ(window(10), "Keine Verbindung zum 58zz");
    EXPECT_EQ(window(11),
              "Uebertragung von f nach " + std::to_string(lines) + " Zeilen abgebrochen");
    EXPECT_EQ(openLeft, 0);
    const pc::TransferProgress& shownAround = pc.terminal().transfer();
    EXPECT_EQ(shownAround.end, pc::TransferEnd::ConnectionLost);
    EXPECT_EQ(shownAround.size, static_cast<int64_t>(file.size()));
    // The byte read but held back at the loss counts as taken from the file.
    EXPECT_GE(shownAround.bytes, data.size() + lines);
    EXPECT_LE(shownAround.bytes, data.size() + lines + 2);
}

TEST_F(Upload, DeviceOutputIsShownExceptDroppedBytesAndEscape) {
    device.reaction = [](ScriptedPeer& d, uint8_t, uint64_t now) {
        if (dataBytes(d) == 1) d.say(now, std::string("O\x1Bz\0K\x11", 6));
    };
    prepare(std::string(20, 'x'), "f\r\r");
    ASSERT_EQ(run([] { FilterTable['z'] = 255; }), 0);
    EXPECT_EQ(result, 1);
    // At the cursor, which the header left behind itself: NUL, ESC and the dropped z show
    // nothing, XON shows as any other byte.
    EXPECT_EQ(window(8), "   Zeile    1      Transfer PC -> 58zz  (Abbruch mit F5)OK◄");
    EXPECT_EQ(window(10), "Transfer von f nach 0 Zeilen beendet");
}

TEST_F(Upload, ACancelledDialogSendsNothing) {
    prepare("x", "nix\r");
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(device.got(), "");
    EXPECT_EQ(window(10), "Datei nix nicht gefunden");
}

// The file as text mode reads it: every byte value goes out as it is (NUL, XON, XOFF, ESC
// and FFh included), CR LF as LF, a lone CR as CR, and nothing after the first Ctrl-Z.
TEST_F(Upload, ABinaryFileGoesOutAsTextModeReadsIt) {
    std::string file;
    std::string expected;
    for (int b = 0; b < 256; ++b) {
        if (b == 0x1A) continue;
        file += static_cast<char>(b);
        expected += static_cast<char>(b);
    }
    file +=
        "\xFF\r\n\x1A"
        "after";
    expected += "\xFF\n";
    prepare(file, "f\r\r");
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(sentData() == expected) << "sent " << sentData().size() << " bytes";
    EXPECT_EQ(window(10), "Transfer von f nach 2 Zeilen beendet");
}

// Another program removes the file, or cuts it short, while it is being sent.
TEST_F(Upload, AFileRemovedWhileItIsSentGoesOutWhole) {
    std::string file;
    for (int i = 0; i < 600; ++i) file += "0123456789\r\n";
    device.reaction = [this](ScriptedPeer& d, uint8_t, uint64_t) {
        if (dataBytes(d) == 100) std::remove(pc.files().path("f").c_str());
    };
    prepare(file, "f\r\r");
    ASSERT_EQ(run(), 0);
    ASSERT_FALSE(pc.files().has("f"));
    EXPECT_EQ(result, 1);
    std::string expected;
    for (int i = 0; i < 600; ++i) expected += "0123456789\n";
    EXPECT_TRUE(sentData() == expected) << "sent " << sentData().size() << " bytes";
    EXPECT_EQ(window(10), "Transfer von f nach 600 Zeilen beendet");
}

TEST_F(Upload, AFileCutShortWhileItIsSentEndsAsAnAbort) {
    std::string file;
    for (int i = 0; i < 600; ++i) file += "0123456789\r\n";
    device.reaction = [this](ScriptedPeer& d, uint8_t, uint64_t) {
        if (dataBytes(d) == 100) pc.files().writeFile("f", "0123");
    };
    prepare(file, "f\r\r");
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(result, 0);
    // What was read before the cut (the first 4 KB, 341 lines and "0123") went out; then
    // the end of the file came too early, which is no end of the data.
    std::string expected;
    for (int i = 0; i < 341; ++i) expected += "0123456789\n";
    expected += "0123";
    EXPECT_TRUE(sentData() == expected) << "sent " << sentData().size() << " bytes";
    EXPECT_EQ(window(10), "Lesefehler bei Sende-Datei f");
    EXPECT_EQ(window(11), "Uebertragung von f nach 341 Zeilen abgebrochen");
    EXPECT_EQ(openLeft, 0);
    EXPECT_EQ(pc.terminal().transfer().end, pc::TransferEnd::FileError);
    EXPECT_EQ(pc.terminal().transfer().reason, "cut short while it was read");
}

// More lines than a 16-bit count holds, signed or not.
TEST_F(Upload, AFileOfSeventyThousandLines) {
    std::string file;
    for (int i = 0; i < 70000; ++i) file += "x\r\n";
    prepare(file, "f\r\r");
    std::string counter;
    device.reaction = [&](ScriptedPeer& d, uint8_t, uint64_t) {
        if (dataBytes(d) == 2 * 40000 + 1) counter = pc.row(11).substr(12);
    };
    ASSERT_EQ(run({}, sec(400)), 0);
    EXPECT_EQ(result, 1);
    const std::string sent = sentData();
    EXPECT_EQ(sent.size(), 140000u);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), '\n'), 70000);
    EXPECT_EQ(counter, "40000");
    EXPECT_EQ(window(10), "Transfer von f nach 70000 Zeilen beendet");
}

TEST(UploadAndDownload, RoundTripThroughTheDeviceModel) {
    // An Intel HEX file goes to the device model, paced by its XOFF and XON, and its whole
    // buffer comes back: what the device took is what the file held, and the file that
    // comes back is the device's text with DOS line ends and a Ctrl-Z.
    sim::Device58zz device;
    LineRig rig(device);
    ScriptedPc& pc = rig.pc;
    std::vector<uint8_t> data(1024);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
    pc.files().writeFile("rom.hex", sim::encodeIntelHex(data.data(), data.size()));
    pc.type("rom.hex\r\r", ms(10));
    pc.type("back.hex\r", sec(40));
    int16_t uploaded = -1;
    ASSERT_EQ(pc.run(
                  [&] {
                      openLineAt(9600);
                      uploaded = uploadFile();
                      downloadFile();
                  },
                  sec(120)),
              0);
    EXPECT_EQ(uploaded, 1);
    EXPECT_EQ(device.overflows(), 0u);
    EXPECT_GE(device.inputPeak(), device.settings().xoffMark)
        << "the device had to hold the PC back";
    ASSERT_GE(device.buffer().size(), data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), device.buffer().begin()));
    const std::string sent = sim::encodeIntelHex(device.buffer().data(), device.buffer().size());
    std::string stored;
    for (const char c : sent) stored += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_TRUE(pc.files().readFile("back.hex") == stored + "\x1A")
        << "the file that came back differs";
}

}  // namespace

namespace {

// The status stored before the upload says "no device" (it was stored before the device
// was plugged in again): the command still goes out, on the line as it is now, and the
// file's data do not reach the device without it.
TEST_F(Upload, AStatusStoredWhileTheDeviceWasAwayDoesNotHoldBackTheCommand) {
    device.linesAt(0, 0);
    device.linesAt(ms(5), pc::kLineDcd | pc::kLineDsr | pc::kLineCts);
    prepare("AB\r\n", "f\r\r");
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(device.got(), "S60000\rAB\n");
    EXPECT_EQ(result, 1);
}

}  // namespace

namespace {

// A command that cannot go out whole (CTS off from the start, or dropped inside it) ends
// the upload at once with its abort message: none of the file follows a command the device
// did not get, and nothing says "beendet".
TEST_F(Upload, ACommandThatCannotGoOutEndsTheUploadAtOnce) {
    struct Case {
        const char* name;
        uint64_t ctsOffAt;
        const char* got;
    } cases[] = {{"CTS off from the start", 0, ""}, {"CTS off inside the command", 1, "S6"}};
    for (const Case& c : cases) {
        ScriptedPeer dev;
        LineRig r{dev};
        if (c.ctsOffAt == 0) {
            dev.linesAt(0, pc::kLineDcd | pc::kLineDsr);
        } else {
            dev.reaction = [](ScriptedPeer& d, uint8_t, uint64_t now) {
                if (d.got() == "S6") d.linesAt(now, pc::kLineDcd | pc::kLineDsr);
            };
        }
        r.pc.files().writeFile("f", "AB\r\nCD\r\n");
        r.pc.type("f\r1F\r", ms(10));
        int16_t uploaded = -1;
        ASSERT_EQ(r.pc.run(
                      [&] {
                          openLineAt(9600);
                          uploaded = uploadFile();
                      },
                      sec(60)),
                  0)
            << c.name;
        EXPECT_EQ(dev.got().substr(0, 2), c.got) << c.name;
        EXPECT_LE(dev.got().size(), 3u) << c.name << ": no file data after a command cut short";
        EXPECT_EQ(uploaded, 7) << c.name;
        EXPECT_EQ(windowText(r.pc, 10), "Keine Verbindung zum 58zz") << c.name;
        EXPECT_EQ(windowText(r.pc, 11), "Uebertragung von f nach 0 Zeilen abgebrochen") << c.name;
        EXPECT_EQ(r.pc.terminal().transfer().end, pc::TransferEnd::ConnectionLost) << c.name;
        EXPECT_EQ(r.pc.files().openFiles(), 0) << c.name;
    }
}

}  // namespace

namespace {

// The file being sent blocks (a pipe whose writer has not come yet, or stalls): the upload
// waits for it, shown in the status row; F5 or F8 end the wait as a read error.
TEST(UploadStall, AFileThatBlocksIsWaitedForAndTheOperatorCanEndTheWait) {
    std::string file;
    for (int i = 0; i < 20; ++i) file += "0123456789\r\n";
    std::string sent;
    for (int i = 0; i < 20; ++i) sent += "0123456789\n";
    for (const uint8_t stopKey : {uint8_t{0}, uint8_t{kF5}, uint8_t{kF8}}) {
        ScriptedPeer device;
        LineRig rig{device};
        ScriptedPc& pc = rig.pc;
        pc.files().writeFile("f", file);
        pc.files().stallReads(true);
        pc.type("f\r\r", ms(10));
        bool waitingShown = false;
        pc.at(kFileStarts + ms(400),
              [&] { waitingShown = pc.terminal().transfer().waitingForFile; });
        if (stopKey == 0) pc.at(kFileStarts + ms(500), [&] { pc.files().stallReads(false); });
        else pc.extended(stopKey, kFileStarts + ms(500));
        int16_t result = -1;
        int16_t keyLeft = -1;
        ASSERT_EQ(pc.run(
                      [&] {
                          openLineAt(9600);
                          result = uploadFile();
                          keyLeft = dosConsole(0x0B, 0, 0);
                      },
                      sec(60)),
                  0);
        EXPECT_TRUE(waitingShown) << int{stopKey};
        EXPECT_FALSE(pc.terminal().transfer().waitingForFile) << int{stopKey};
        EXPECT_EQ(keyLeft, 0) << "the key is used up";
        EXPECT_EQ(pc.files().openFiles(), 0);
        if (stopKey == 0) {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(device.got().substr(kCommandBytes), sent);
            EXPECT_EQ(windowText(pc, 10), "Transfer von f nach 20 Zeilen beendet");
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(device.got().size(), kCommandBytes) << "nothing of the file went out";
            EXPECT_EQ(windowText(pc, 10), "Lesefehler bei Sende-Datei f");
            EXPECT_EQ(windowText(pc, 11), "Uebertragung von f nach 0 Zeilen abgebrochen");
            EXPECT_EQ(pc.terminal().transfer().end, pc::TransferEnd::FileError);
        }
    }
}

}  // namespace
