#include "sim/device58zz.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "sim/intel_hex.h"
#include "sim/scripted_host.h"
#include "sim/simulated_line.h"

namespace {

using sim::Device58zz;
using sim::DeviceSettings;

constexpr char kXon = 0x11;
constexpr char kXoff = 0x13;
constexpr char kEsc = 0x1B;
const std::string kStatus = "\r\n58zz bereit  ROM-Typ 2764  Puffer 8 KB\r\n*";
const std::string kRomList = "\r\nROM-Typ  1=2716  2=2732  3=2764  4=27128  5=27256  6=27512\r\n*";

// The device on a simulated line, and the PC's end of it: bytes are taken from the line
// the moment they become readable, with their arrival times.
struct Bench {
    sim::VirtualClock clock;
    Device58zz device;
    sim::SimulatedLine line;
    std::string got;
    std::vector<uint64_t> times;
    size_t readPos = 0;  // how far a paced sender has read `got`

    explicit Bench(const DeviceSettings& settings = {}) : device(settings), line(clock, device) {
        line.setModemControl(true, true);
    }

    uint64_t now() { return clock.monotonicMicros(); }

    void readAll() {
        uint8_t byte = 0;
        while (line.readByte(byte)) {
            got.push_back(static_cast<char>(byte));
            times.push_back(now());
        }
    }
    // One event further, but not past `limit`. False when nothing happens before it.
    bool step(uint64_t limit = UINT64_MAX) {
        readAll();
        const uint64_t due = line.dueMicros();
        if (due > limit || due == UINT64_MAX) return false;
        EXPECT_GT(due, now()) << "a due time that does not move on";
        if (due <= now()) return false;
        clock.advanceTo(due);
        readAll();
        return true;
    }
    void runUntil(uint64_t until) {
        while (step(until)) {
        }
        clock.advanceTo(until);
        readAll();
    }
    void runFor(uint64_t micros) { runUntil(now() + micros); }

    // Each byte goes out when the previous one has left, as the BIOS send does; the PC
    // does not look at what comes back.
    void send(std::string_view text) {
        for (const char c : text) {
            line.transmit(static_cast<uint8_t>(c));
            while (!line.transmitterIdle()) step();
        }
    }
    std::string take() {
        std::string all;
        all.swap(got);
        times.clear();
        readPos = 0;
        return all;
    }
    // A command and everything the device answers within the next 300 ms.
    std::string ask(std::string_view text) {
        take();
        send(text);
        runFor(300000);
        return take();
    }

    // The upload's paced send, as the program does it with its default parameters: after
    // each byte one byte is read from what has arrived (if any); on XOFF the sender waits
    // for XON or for the echo of the byte just sent.
    bool sendPaced(uint8_t ch) {
        line.transmit(ch);
        while (!line.transmitterIdle()) step();
        readAll();
        if (readPos >= got.size() || got[readPos++] != kXoff) return true;
        const uint64_t giveUp = now() + 60000000;
        for (;;) {
            while (readPos >= got.size()) {
                if (!step(giveUp)) return false;
            }
            const char d = got[readPos++];
            if (d == kXon || d == static_cast<char>(ch)) return true;
        }
    }
    // Shift-F9 with a file: S6, the offset, CR, five seconds, then the file paced; the
    // file is read in text mode, so its CR LF line ends arrive as LF.
    bool upload(const std::string& file, uint16_t offset) {
        char command[8];
        std::snprintf(command, sizeof command, "S6%04X\r", offset);
        send(command);
        runFor(5000000);
        for (const char c : file) {
            if (c == '\r') continue;
            if (!sendPaced(static_cast<uint8_t>(c))) return false;
        }
        return true;
    }
};

DeviceSettings fastDevice() {
    DeviceSettings s;
    s.processMicrosPerByte = 0;
    s.programMicrosPerByte = 0;
    return s;
}

std::vector<uint8_t> pattern(size_t n, unsigned seed) {
    std::vector<uint8_t> data(n);
    for (size_t i = 0; i < n; ++i)
        data[i] = static_cast<uint8_t>((i * 131 + seed * 7 + (i >> 5)) & 0xFF);
    return data;
}

size_t count(const std::string& text, char c) {
    size_t n = 0;
    for (const char x : text) n += x == c;
    return n;
}

TEST(Device58zz, PoweredLinesAndTheStatusLineAtLineSpeed) {
    Bench b;
    EXPECT_EQ(b.line.modemLines(), pc::kLineDcd | pc::kLineDsr | pc::kLineCts);
    b.send("\x1b");
    b.runFor(100000);
    EXPECT_EQ(b.got, kStatus);
    // ESC arrives after one byte time (1042 us at 9600 8N1), the answer's first byte one
    // byte time later, and the rest back to back.
    ASSERT_EQ(b.times.size(), kStatus.size());
    EXPECT_EQ(b.times.front(), 2084u);
    EXPECT_EQ(b.times.back() - b.times.front(), (kStatus.size() - 1) * 1042);
}

TEST(Device58zz, CommandsAndAnswers) {
    struct Case {
        const char* name;
        std::string keys;
        std::string answer;
    };
    const Case cases[] = {
        {"esc", "\x1b", kStatus},
        {"unknown character", "X", "\r\n?\r\n*"},
        {"line feed and NUL are ignored", std::string("\n\0", 2), ""},
        {"rom type list and a choice", "R5", kRomList + "\r\nROM-Typ 27256  Puffer 32 KB\r\n*"},
        {"a digit outside the list", "R7", kRomList + "\r\n?\r\n*"},
        {"selection down twice and set", "//\r",
         "\r\nAuswahl 27128\r\n*\r\nAuswahl 27256\r\n*\r\nROM-Typ 27256  Puffer 32 KB\r\n*"},
        {"selection up wraps", "   ",
         "\r\nAuswahl 2732\r\n*\r\nAuswahl 2716\r\n*\r\nAuswahl 27512\r\n*"},
        {"normal", "P4", "\r\nNormal  Offset 0000  Split aus\r\n*"},
        {"page toggles", "P5P5", "\r\nPage-Modus ein\r\n*\r\nPage-Modus aus\r\n*"},
        {"split cycles", "P7P7P7",
         "\r\nSplit gerade Bytes\r\n*\r\nSplit ungerade Bytes\r\n*\r\nSplit aus\r\n*"},
        {"offset", "P60100\r", "\r\nOffset 0100\r\n*"},
        {"offset beyond the rom", "P62000\r", "\r\nOffset 2000 zu gross\r\n*"},
        {"option shows the settings", "P61F00\rP5PB",
         "\r\nOffset 1F00\r\n*\r\nPage-Modus ein\r\n*\r\nOption  Offset 1F00  Split aus  Page ein\r\n*"},
        {"no device function below 4", "P3", "\r\n?\r\n*"},
        {"a command letter cancels a pending digit", "PR", kRomList},
        {"edit: set, step down and up", "O0010\r5A\r  ",
         "\r\n0010 = FF\r\n*\r\n0011 = FF\r\n*\r\n0010 = 5A\r\n*\r\n000F = FF\r\n*"},
        {"edit: a third digit", "O\r123/", "\r\n0000 = FF\r\n*\r\n?\r\n*\r\n0001 = FF\r\n*"},
        {"edit wraps at the rom's end", "R1O07FF\r/",
         kRomList + "\r\nROM-Typ 2716  Puffer 2 KB\r\n*" + "\r\n07FF = FF\r\n*\r\n0000 = FF\r\n*"},
        {"select without a transfer digit", "S9", "\r\n?\r\n*"},
        {"esc in the middle of an entry", "P612\x1b", kStatus},
    };
    for (const Case& c : cases) {
        Bench b(fastDevice());
        EXPECT_EQ(b.ask(c.keys), c.answer) << c.name;
    }
}

TEST(Device58zz, ChipFunctionsActBetweenBufferAndChip) {
    Bench b(fastDevice());
    auto chip = b.device.chip();
    EXPECT_EQ(b.ask("PC"), "\r\nLeertest o.k.\r\n*");
    b.ask("O0010\r5A\r");
    EXPECT_EQ(b.ask("PD"), "\r\nProgrammieren o.k.\r\n*");
    EXPECT_EQ(chip[0x10], 0x5A);
    EXPECT_EQ(b.ask("PC"), "\r\nnicht leer ab Adresse 0010\r\n*");
    EXPECT_EQ(b.ask("PE"), "\r\nVergleich o.k.\r\n*");
    b.ask("O0010\rFF\r");
    EXPECT_EQ(b.ask("PE"), "\r\nFehler bei Adresse 0010: Puffer FF  Chip 5A\r\n*");
    // An EPROM cell cannot get its bits back: 5A cannot become A5.
    b.ask("O0010\rA5\r");
    EXPECT_EQ(b.ask("PD"), "\r\nProgrammierfehler bei Adresse 0010\r\n*");
    EXPECT_EQ(b.ask("PA"), "\r\nProgrammierfehler bei Adresse 0010\r\n*");
    EXPECT_EQ(b.ask("PF"), "\r\nnicht leer ab Adresse 0010\r\n*");
    EXPECT_EQ(b.ask("P9"), "\r\nChip geloescht\r\n*");
    EXPECT_EQ(b.ask("PF"), "\r\nProgrammieren und Vergleich o.k.\r\n*");
    EXPECT_EQ(chip[0x10], 0xA5);
    EXPECT_EQ(chip[0x11], 0xFF);
}

TEST(Device58zz, OffsetAndSplitMapBufferBytesToChipAddresses) {
    Bench b(fastDevice());
    auto chip = b.device.chip();
    for (size_t a = 0; a < chip.size(); ++a) chip[a] = static_cast<uint8_t>(a * 3);
    b.ask("P61000\rP7");  // chip from 1000h on, even buffer bytes
    EXPECT_EQ(b.ask("P8"), "\r\nChip in Puffer kopiert\r\n*");
    auto buffer = b.device.buffer();
    EXPECT_EQ(buffer[0], chip[0x1000]);
    EXPECT_EQ(buffer[2], chip[0x1001]);
    EXPECT_EQ(buffer[0x1FFE], chip[0x1FFF]);
    EXPECT_EQ(buffer[1], 0xFF);  // the odd bytes are another chip's
    EXPECT_EQ(b.ask("PE"), "\r\nVergleich o.k.\r\n*");
    EXPECT_EQ(b.ask("P4PC"),
              "\r\nNormal  Offset 0000  Split aus\r\n*\r\nnicht leer ab Adresse 0000\r\n*");
}

TEST(Device58zz, ProgrammingTakesTimeAndKeysMeanwhileAreNotRead) {
    Bench b;  // 100 us per byte: 8 KB take about 0.82 s
    b.send("PD");
    b.runFor(700000);
    b.send("X");
    b.runFor(100000);
    EXPECT_EQ(b.got, "");
    b.runFor(200000);
    EXPECT_EQ(b.take(), "\r\nProgrammieren o.k.\r\n*");
    // Page programming is eight times as fast.
    b.send("P5");
    b.runFor(100000);
    b.take();
    b.send("PD");
    b.runFor(150000);
    EXPECT_EQ(b.take(), "\r\nProgrammieren o.k.\r\n*");
}

TEST(Device58zz, UploadStoresRecordsAtTheirAddressPlusTheOffset) {
    Bench b(fastDevice());
    const auto data = pattern(40, 1);
    ASSERT_TRUE(b.upload(sim::encodeIntelHex(data.data(), data.size(), 0x0010), 0x0100));
    b.runFor(300000);
    EXPECT_EQ(b.got, "Empfang ab 0100\r\nEmpfang o.k.  4 Datensaetze  40 Bytes\r\n*");
    EXPECT_EQ(b.device.mode(), Device58zz::Mode::Command);
    auto buffer = b.device.buffer();
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 0x110, buffer.begin() + 0x110 + 40), data);
    EXPECT_EQ(buffer[0x10F], 0xFF);
    EXPECT_EQ(buffer[0x138], 0xFF);
    EXPECT_EQ(b.ask("X"), "\r\n?\r\n*");  // the line end after the end record was no command
}

TEST(Device58zz, BadUploadsEndWithAGermanErrorLine) {
    const auto data = pattern(48, 2);
    std::string corrupt = sim::encodeIntelHex(data.data(), data.size());
    corrupt[45 + 20] = corrupt[45 + 20] == '0' ? '1' : '0';  // a digit in record 2
    struct Case {
        const char* name;
        std::string file;
        uint16_t offset;
        std::string answer;
    };
    const Case cases[] = {
        {"checksum", corrupt, 0, "Fehler in Datensatz 2\r\n*"},
        {"not hex at all", "Hallo\n", 0, "Fehler in Datensatz 1\r\n*"},
        {"unsupported record type", ":020000040001F9\n:00000001FF\n", 0,
         "Fehler in Datensatz 1\r\n*"},
        {"beyond the buffer", sim::encodeIntelHex(data.data(), 16), 0x1FF8,
         "Datensatz 1: Adresse 2000 ausserhalb des Puffers\r\n*"},
    };
    for (const Case& c : cases) {
        Bench b(fastDevice());
        ASSERT_TRUE(b.upload(c.file, c.offset)) << c.name;
        b.runFor(100000);
        EXPECT_EQ(b.take(),
                  "Empfang ab " + std::string(c.offset ? "1FF8" : "0000") + "\r\n" + c.answer)
            << c.name;
        // The rest of the file is ignored until the line has been quiet for a second.
        b.send("X");
        b.runFor(500000);
        EXPECT_EQ(b.take(), "") << c.name;
        b.runFor(1000000);
        EXPECT_EQ(b.ask("X"), "\r\n?\r\n*") << c.name;
    }
}

TEST(Device58zz, EscBreaksOffAReception) {
    Bench b(fastDevice());
    b.send("S60000\r:1000");
    b.runFor(100000);
    EXPECT_EQ(b.ask("\x1b"), "Abbruch\r\n" + kStatus);
    EXPECT_EQ(b.device.mode(), Device58zz::Mode::Command);
}

// A PC that sends without looking: the device is slow (one byte per 10 s), so its input
// buffer only fills.
TEST(Device58zz, XoffAtTheNearlyFullMarkAndXonWhenDrained) {
    DeviceSettings s;
    s.processMicrosPerByte = 10000000;
    Bench b(s);
    b.send("S60000\r");
    b.runFor(100000);
    EXPECT_EQ(b.take(), "Empfang ab 0000\r\n");
    const std::string file(60, ' ');  // blanks between records: the decoder skips them
    b.send(file.substr(0, 39));
    b.runFor(5000);
    EXPECT_EQ(b.got.find(kXoff), std::string::npos);
    b.send(file.substr(39, 1));
    b.runFor(2 * 1042);
    EXPECT_EQ(b.take(), std::string(1, kXoff)) << "XOFF once 40 bytes wait";
    b.send(file.substr(40, 7));
    b.runFor(5000);
    EXPECT_EQ(b.take(), "");
    b.send(file.substr(47, 1));
    b.runFor(2 * 1042);
    EXPECT_EQ(b.take(), std::string(1, kXoff)) << "XOFF again 8 bytes later";
    // 48 wait; XON when no more than 16 do, that is after 32 bytes worked off.
    b.runFor(31 * 10000000);
    EXPECT_EQ(b.got, "");
    b.runFor(10000000);
    EXPECT_EQ(b.got, std::string(1, kXon));
    EXPECT_EQ(b.device.inputWaiting(), 16u);
}

TEST(Device58zz, EchoModeEchoesOnArrivalAndHoldsTheEchoesDuringAPause) {
    DeviceSettings s;
    s.pacing = sim::Pacing::Echo;
    s.processMicrosPerByte = 10000000;
    Bench b(s);
    b.send("S60000\r");
    b.runFor(100000);
    b.take();
    const std::string file = ":0300300002337A1E" + std::string(23, '\n');  // 40 bytes
    b.send(file);
    b.runFor(3 * 1042);
    EXPECT_EQ(b.take(), file.substr(0, 39) + kXoff);
    // 40 wait; at 16 the held echo of the last byte goes out, and no XON.
    b.runFor(23 * 10000000);
    EXPECT_EQ(b.got, "");
    b.runFor(10000000);
    EXPECT_EQ(b.take(), file.substr(39));
    EXPECT_EQ(b.device.inputWaiting(), 16u);
}

TEST(Device58zz, PacedUploadOfEightKilobytesLosesNothingInEitherPacing) {
    for (const sim::Pacing pacing : {sim::Pacing::XonXoff, sim::Pacing::Echo}) {
        const char* name = pacing == sim::Pacing::Echo ? "echo" : "xon/xoff";
        DeviceSettings s;  // 1.5 ms per byte: slower than the line, so pacing is needed
        s.pacing = pacing;
        Bench b(s);
        const auto data = pattern(8192, 3);
        ASSERT_TRUE(b.upload(sim::encodeIntelHex(data.data(), data.size()), 0)) << name;
        b.runFor(2000000);
        EXPECT_EQ(b.device.overflows(), 0u) << name;
        EXPECT_LE(b.device.inputPeak(), 64u) << name;
        EXPECT_GE(b.device.inputPeak(), 40u) << name;
        EXPECT_GT(count(b.got, kXoff), 10u) << name;
        EXPECT_NE(b.got.find("Empfang o.k.  513 Datensaetze  8192 Bytes\r\n*"), std::string::npos)
            << name;
        EXPECT_EQ(std::vector<uint8_t>(b.device.buffer().begin(), b.device.buffer().end()), data)
            << name;
        if (pacing == sim::Pacing::Echo) {
            EXPECT_EQ(count(b.got, kXon), 0u);
        } else {
            // Every pause ends in one XON; a pause may have had a repeated XOFF.
            EXPECT_GT(count(b.got, kXon), 10u);
            EXPECT_GE(count(b.got, kXoff), count(b.got, kXon));
        }
    }
}

TEST(Device58zz, DownloadSendsTheBufferAsIntelHexThenTheEndCharacter) {
    struct Case {
        const char* name;
        uint8_t eof;
        uint8_t recordBytes;
    };
    const Case cases[] = {{"defaults", 0x00, 16}, {"ctrl-z, 32-byte records", 0x1A, 32}};
    for (const Case& c : cases) {
        DeviceSettings s;
        s.eofChar = c.eof;
        s.recordBytes = c.recordBytes;
        Bench b(s);
        b.ask("R1");  // 2716: 2 KB
        const auto data = pattern(2048, 4);
        std::copy(data.begin(), data.end(), b.device.buffer().begin());
        const std::string expected =
            sim::encodeIntelHex(data.data(), data.size(), 0, c.recordBytes) +
            static_cast<char>(c.eof) + "*";
        b.send("S8\r");
        b.runFor(expected.size() * 1042 + 10000);
        EXPECT_EQ(b.got, expected) << c.name;
        EXPECT_EQ(b.device.mode(), Device58zz::Mode::Command) << c.name;
    }
}

// The PC holds the device during a download; after XOFF (or RTS off) has reached it, only
// the byte already on the wire still arrives.
TEST(Device58zz, DownloadObeysXoffAndRtsWithinAByte) {
    struct Case {
        const char* name;
        uint8_t handshake;
        uint32_t ignoreXoff;
        bool byRts;
        size_t after;  // bytes arriving once the hold has reached the device; 0: not held
    };
    const Case cases[] = {
        {"xoff", sim::kHandshakeRts, 0, false, 1},
        {"xoff ignored for 5 bytes", sim::kHandshakeRts, 5, false, 6},
        {"rts off", sim::kHandshakeRts, 0, true, 1},
        {"rts off, lines not in use", 0, 0, true, 0},
        {"dtr and rts in use", sim::kHandshakeRts | sim::kHandshakeDtr, 0, true, 1},
    };
    for (const Case& c : cases) {
        DeviceSettings s;
        s.handshakeLines = c.handshake;
        s.faults.ignoreXoffBytes = c.ignoreXoff;
        Bench b(s);
        b.ask("R1");
        const std::string expected =
            sim::encodeIntelHex(b.device.buffer().data(), 2048) + '\0' + "*";
        b.send("S8\r");
        b.runFor(100000);
        uint64_t reached = 0;
        if (c.byRts) {
            reached = b.now();
            b.line.setModemControl(true, false);
        } else {
            b.line.transmit(kXoff);
            reached = b.now() + 1042;
        }
        b.runFor(200000);
        size_t after = 0;
        // A byte that arrived the moment RTS dropped had left before; XOFF acts at its
        // arrival, after a byte that completes at the same moment.
        for (const uint64_t t : b.times) after += c.byRts ? t > reached : t >= reached;
        if (c.after == 0) {
            EXPECT_GT(after, 150u) << c.name;
        } else {
            EXPECT_EQ(after, c.after) << c.name;
        }
        if (c.byRts) {
            b.line.setModemControl(true, true);
        } else {
            b.send(std::string(1, kXon));
        }
        b.runFor(expected.size() * 1042);
        EXPECT_EQ(b.got, expected) << c.name << ": nothing lost";
    }
}

TEST(Device58zz, HandshakeLinesHoldAnswersUntilTheyAreOn) {
    Bench b;
    b.line.setModemControl(true, false);
    b.send("\x1b");
    b.runFor(200000);
    EXPECT_EQ(b.got, "");
    b.line.setModemControl(true, true);
    b.runFor(200000);
    EXPECT_EQ(b.take(), kStatus);
}

TEST(Device58zz, NoiseFaultAddsABytePerIntervalThatStaysOffTheProtocol) {
    DeviceSettings s;
    s.faults.noiseEveryBytes = 50;
    Bench b(s);
    b.ask("R1");
    const std::string clean = sim::encodeIntelHex(b.device.buffer().data(), 2048) + '\0' + "*";
    b.send("S8\r");
    b.runFor((clean.size() + clean.size() / 50) * 1042 + 10000);
    ASSERT_EQ(b.got.size(), clean.size() + clean.size() / 50);
    std::string without;
    for (size_t i = 0; i < b.got.size(); ++i) {
        if (i % 51 == 50) {
            const char n = b.got[i];
            EXPECT_TRUE(n != kXon && n != kXoff && n != kEsc && n != '*' && n != '\0')
                << "at " << i;
        } else {
            without.push_back(b.got[i]);
        }
    }
    EXPECT_EQ(without, clean);
    // Outside a transfer there is no noise; on demand there is.
    EXPECT_EQ(b.ask("X"), "\r\n?\r\n*");
    b.device.sendNoise(3, b.now());
    b.runFor(10000);
    EXPECT_EQ(b.take().size(), 3u);
}

TEST(Device58zz, DsrDropsAfterSoManyBytesAndComesBack) {
    DeviceSettings s;
    s.faults.dropDsrAfterBytes = 100;
    s.faults.dsrOffMicros = 50000;
    Bench b(s);
    b.send("S8\r");
    b.runFor(98 * 1042);
    EXPECT_EQ(b.line.modemLines(), pc::kLineDcd | pc::kLineDsr | pc::kLineCts);
    b.runFor(2 * 1042);
    EXPECT_EQ(b.line.modemLines(), pc::kLineDcd | pc::kLineCts);
    b.runFor(50000);
    EXPECT_EQ(b.line.modemLines(), pc::kLineDcd | pc::kLineDsr | pc::kLineCts);
}

TEST(Device58zz, StallFaultLeavesAGapAndLosesNothing) {
    DeviceSettings s;
    s.faults.stallAfterBytes = 10;
    s.faults.stallMicros = 300000;
    Bench b(s);
    b.ask("R1");
    const std::string expected = sim::encodeIntelHex(b.device.buffer().data(), 2048) + '\0' + "*";
    b.send("S8\r");
    b.runFor(expected.size() * 1042 + 400000);
    EXPECT_EQ(b.got, expected);
    uint64_t widest = 0;
    for (size_t i = 1; i < b.times.size(); ++i)
        widest = std::max(widest, b.times[i] - b.times[i - 1]);
    EXPECT_GE(widest, 300000u);
    EXPECT_LT(widest, 300000u + 3 * 1042);
}

TEST(Device58zz, PowerOffDropsEveryLineAndPowerOnSendsTheStatusLine) {
    DeviceSettings s;
    s.faults.powerOffAfterBytes = 20;
    s.faults.powerOffMicros = 500000;
    Bench b(s);
    b.device.buffer()[5] = 0x12;
    b.send("S8\r");
    b.runFor(30 * 1042);
    EXPECT_EQ(b.line.modemLines(), 0);
    EXPECT_EQ(b.take().size(), 20u);
    b.send("\x1b");  // nobody listens
    b.runFor(400000);
    EXPECT_EQ(b.got, "");
    b.runFor(200000);
    EXPECT_EQ(b.line.modemLines(), pc::kLineDcd | pc::kLineDsr | pc::kLineCts);
    EXPECT_EQ(b.take(), kStatus);
    EXPECT_EQ(b.device.buffer()[5], 0xFF) << "the RAM buffer does not survive";

    // The same on demand.
    b.device.powerOff(b.now());
    EXPECT_EQ(b.line.modemLines(), 0);
    b.runFor(100000);
    b.device.powerOn(b.now());
    b.runFor(100000);
    EXPECT_EQ(b.take(), kStatus);
}

TEST(Device58zz, AFrameOtherThanTheDevicesGarblesUnlessItFollowsThePc) {
    {
        Bench b;
        b.line.configure({4800, 'N', 8, 1});
        b.send("\x1b");
        b.runFor(300000);
        EXPECT_FALSE(b.got.empty());
        EXPECT_EQ(b.got.find("58zz"), std::string::npos);
    }
    {
        DeviceSettings s;
        s.anyFrame = true;
        Bench b(s);
        b.line.configure({300, 'E', 7, 1});
        b.send("\x1b");
        b.runFor(3000000);
        EXPECT_EQ(b.got, kStatus);
        EXPECT_EQ(b.times.back() - b.times.front(), (kStatus.size() - 1) * 33333);
    }
}

}  // namespace
