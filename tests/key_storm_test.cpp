// Random key storms on every screen of the whole program, on the scripted PC: the
// connection wait, the terminal loop (with the device model, with a scripted device that
// talks at random and drops its lines, and with a device that goes away for good), the
// parameter screen's first pass and its menu, both transfer dialogs, an upload and a
// download. After the storm a fixed sequence of keys (leavingKeys) must end the program
// with status 0; the program must leave the port, the interrupt vector and the screen as
// the exit does; and every byte it sent must be one that the key tables allow where it
// was sent (checkSent). ASan and UBSan run the same storms in CI.
//
// Each seed is one storm (std::mt19937); a failing seed is named in the failure and runs
// again alone with KEY_STORM_SEEDS=<seed> (or a range, KEY_STORM_SEEDS=1000-1999, as
// tools/key-storm.sh does).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "pc/cp437.h"
#include "sim/device58zz.h"
#include "sim/intel_hex.h"
#include "sim/simulated_line.h"
#include "support/key_storm.h"
#include "support/scripted_line.h"
#include "support/scripted_pc.h"
#include "transfer/transfer_dialog.h"

using namespace testsupport;

namespace {

constexpr uint64_t kReady = sec(3);    // banner, menu and parameters are done by then
constexpr int kStatusCtrlC = 128 + 2;  // the break path: SIGINT
constexpr int kLeavingRepeats = 2;
constexpr uint64_t kLeavingGap = sec(15);

enum class Peer : uint8_t {
    None,       // nothing plugged in: every modem line off
    Model,      // the 58zz model on a simulated 9600-baud line
    Talker,     // a scripted device: a prompt, echoes, random output, dropped lines
    Vanishing,  // the scripted device goes away for good during the storm
};

struct Scenario {
    const char* name;
    Peer peer;
    bool paramFile;             // COM1DEF is there: no first pass at start-up
    Token prefix;               // typed at kReady, before the storm
    std::vector<Token> tokens;  // meaningful inputs of the screen
    bool nothingSent;           // the PC never sends a byte at all
    int tokenShare = 15;        // percent of the storm's draws that are tokens
    int burstShare = 8;         // percent of the storm's events that are bursts
};

// The file the upload sends: 256 bytes as Intel HEX with CR LF line ends.
const std::string& uploadFile() {
    static const std::string file = [] {
        std::vector<uint8_t> data(256);
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
        return sim::encodeIntelHex(data.data(), data.size());
    }();
    return file;
}

std::vector<Token> terminalTokens() {
    return {
        join(extendedToken(kShiftF9), textToken("rom.hex\r")),
        join(extendedToken(kShiftF10), textToken("back.hex\r")),
        join(join(extendedToken(kF1), textToken("8")),
             extendedToken(kF6)),                  // F1 8 F6: the device sends its buffer
        join(extendedToken(kF1), textToken("6")),  // F1 6: the device waits for HEX
        join(extendedToken(kF4), textToken("5")),  // F4 5: a device function
        extendedToken(kAltF9),
        textToken("j"),
        textToken("\r"),
    };
}

std::vector<Token> paramTokens() {
    std::vector<Token> t;
    for (const char* text :
         {"9600", "300\r", "1200\r", "n", "e", "o", "8", "7", "1\r", "2\r", "1.5\r", "f", "h", "0",
          "1", "\r", "\r\r", "ab", "7f", "ff", "13\r", "11", "00", "COM1DEF\r", "j", "05", "1\r",
          "17", "18", "06", "9\r", "<", "\b",
          // an Enter first ends a field half typed, so that the value meets an empty one
          "\r9600", "\r300\r", "\r1\r", "\r2\r", "\rn", "\rf", "\r0"})
        t.push_back(textToken(text));
    for (const uint8_t scan : {kF1, kF2, kF8}) t.push_back(extendedToken(scan));
    return t;
}

std::vector<Token> operator+(std::vector<Token> a, const std::vector<Token>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<Scenario>& scenarios() {
    static const std::vector<Scenario> all = {
        {"ConnectionWait",
         Peer::None,
         true,
         {},
         paramTokens() + std::vector<Token>{extendedToken(kAltF9)},
         true},
        {"TerminalLoopModel", Peer::Model, true, {}, terminalTokens(), false},
        {"TerminalLoopTalker", Peer::Talker, true, {}, terminalTokens(), false},
        {"TerminalLoopVanishing", Peer::Vanishing, true, {}, terminalTokens(), false},
        // Fewer bursts and more answers, so that storms get through more of the items.
        {"ParamFirstPass", Peer::Talker, false, {}, paramTokens(), false, 50, 3},
        {"ParamMenu", Peer::Talker, true, extendedToken(kAltF9), paramTokens() + terminalTokens(),
         false, 30},
        {"UploadDialog", Peer::Model, true, extendedToken(kShiftF9),
         std::vector<Token>{textToken("rom.hex\r"), textToken("\b"), textToken("rom.hex")} +
             terminalTokens(),
         false},
        {"Upload", Peer::Model, true, join(extendedToken(kShiftF9), textToken("rom.hex\r")),
         std::vector<Token>{textToken("100\r"), textToken("\r"), extendedToken(kF5),
                            extendedToken(kF8)} +
             terminalTokens(),
         false},
        {"DownloadDialog", Peer::Model, true, extendedToken(kShiftF10),
         std::vector<Token>{textToken("back.hex\r"), textToken("j"), textToken("n"),
                            textToken("\b")} +
             terminalTokens(),
         false},
        {"Download", Peer::Model, true, join(extendedToken(kShiftF10), textToken("back.hex\r")),
         std::vector<Token>{extendedToken(kF5), extendedToken(kF8), extendedToken(kF9)} +
             terminalTokens(),
         false},
    };
    return all;
}

const Scenario& scenario(const char* name) {
    for (const Scenario& s : scenarios())
        if (std::string(s.name) == name) return s;
    std::abort();
}

// One seed's world: the PC, the tap, and the device behind it.
struct Rig {
    ClockRef clock;
    sim::UnpluggedLine unplugged;
    std::unique_ptr<sim::Device58zz> device;
    std::unique_ptr<sim::SimulatedLine> simulated;
    std::unique_ptr<ScriptedLine> scripted;
    std::unique_ptr<LineTap> tap;
    std::unique_ptr<ScriptedPc> pc;

    Rig(const Scenario& s, uint32_t seed, uint64_t stormFrom, uint64_t stormTo) {
        pc::SerialPort* line = &unplugged;
        if (s.peer == Peer::Model) {
            sim::DeviceSettings settings;
            settings.romType = 0;  // a 2716: its buffer goes over the line in about 6 s
            device = std::make_unique<sim::Device58zz>(settings);
            simulated = std::make_unique<sim::SimulatedLine>(clock, *device);
            line = simulated.get();
        } else if (s.peer == Peer::Talker || s.peer == Peer::Vanishing) {
            scripted = std::make_unique<ScriptedLine>();
            scripted->peer().connect(true);
            line = scripted.get();
        }
        tap = std::make_unique<LineTap>(*line, clock);
        pc = std::make_unique<ScriptedPc>(tap.get());
        // Names as the DOS file services turn them into host names.
        auto hostName = [](const char* name) {
            char utf8[256];
            return pc::cp437NameToUtf8(name, utf8, sizeof utf8) ? std::string(utf8) : std::string();
        };
        TestFileSystem* files = &pc->files();
        tap->readFilesWith(
            [files, hostName](const char* name) {
                std::error_code ec;
                const std::string path = files->path(hostName(name));
                const auto size = std::filesystem::file_size(path, ec);
                const auto time =
                    std::filesystem::last_write_time(path, ec).time_since_epoch().count();
                return std::to_string(ec ? 0 : size) + ":" + std::to_string(ec ? 0 : time);
            },
            [files, hostName](const char* name) { return files->readFile(hostName(name)); });
        clock.target = &pc->clock();
        if (scripted) {
            scripted->useClock(pc->clock());
            talk(seed, s.peer == Peer::Vanishing, stormFrom, stormTo);
        }
        pc->files().writeFile("58ZZ", sampleMenu());
        // The model's line runs at 9600 baud: so does the PC's, unless a storm changes it.
        std::string params = defaultParamFile();
        if (s.peer == Peer::Model) params.replace(0, 3, "2580");
        if (s.paramFile) pc->files().writeFile("COM1DEF", params);
        pc->files().writeFile("rom.hex", uploadFile());
        if (seed % 2 == 0) pc->files().writeFile("back.hex", "old\r\n");
    }

    // The scripted device: its prompt, an echo of most bytes, bursts of random output (a
    // few big enough to fill the PC's ring while nobody reads it), and its lines dropped
    // now and then for a while; or, vanishing, dropped for good at a moment of the storm.
    void talk(uint32_t seed, bool vanish, uint64_t from, uint64_t to) {
        std::mt19937 rng(seed ^ 0x9E3779B9u);
        auto below = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
        ScriptedLine* line = scripted.get();
        line->peer().say(sec(2), "*");
        const bool echo = below(4) != 0;
        line->peer().reaction = [echo](ScriptedPeer& peer, uint8_t byte, uint64_t now) {
            if (echo) peer.say(now + ms(2), std::string(1, static_cast<char>(byte)));
            if (byte == '\r') peer.say(now + ms(3), "\r\n*");
        };
        const uint64_t span = to > from ? to - from : 1;
        const int bursts = static_cast<int>(below(6));
        for (int i = 0; i < bursts; ++i) {
            std::string bytes(below(8) == 0 ? 4000 + below(3000) : 1 + below(200), '\0');
            for (char& c : bytes) c = static_cast<char>(below(8) == 0 ? '*' : below(256));
            line->peer().say(from + below(static_cast<uint32_t>(span)), bytes);
        }
        if (vanish) {
            line->peer().linesAt(from + below(static_cast<uint32_t>(span)), 0);
            return;
        }
        const int drops = static_cast<int>(below(3));
        for (int i = 0; i < drops; ++i) {
            const uint64_t at = from + below(static_cast<uint32_t>(span));
            line->peer().linesAt(at, 0);
            line->peer().linesAt(at + ms(50) + below(3000) * 1000ull, kLinesReady);
        }
    }
};

struct Tally {
    uint32_t seeds = 0;
    uint64_t keys = 0;          // the storms' keys
    uint64_t leavingKeys = 0;   // the leaving keys typed before the end
    uint32_t leftOnRepeat = 0;  // seeds that needed the leaving keys again
    uint64_t sent = 0;
    uint32_t ctrlCEnds = 0;
    uint32_t altF10Ends = 0;  // ended by an Alt-F10 of the storm
    uint32_t failures = 0;
    // How far the storms got, from what the PC sent while the storm was typed: seeds with
    // a terminal-loop byte (after start-up's ESC), an upload's S6, a whole file uploaded,
    // a download's S8, a receiver XOFF or XON.
    uint32_t pastStart = 0, reachedTerminal = 0, uploads = 0, wholeUploads = 0, downloads = 0,
             flowBytes = 0;
};

// What the PC sent during the storm, for the tally.
void countReach(const std::vector<SentByte>& sent, const std::vector<std::string>& sources,
                uint64_t until, Tally& tally) {
    std::string session;
    bool terminal = false, upload = false, whole = false, download = false, flow = false;
    for (size_t i = 0; i < sent.size() && sent[i].at < until; ++i) {
        const SentByte& b = sent[i];
        flow = flow || b.flowByte;
        if (!b.transferOpen) {
            terminal = terminal || i > 0;
            session.clear();
            continue;
        }
        session += static_cast<char>(b.byte);
        upload = upload || session.find("S6") != std::string::npos;
        download = download || session.find("S8\r") != std::string::npos;
        const std::string& file = sources[static_cast<size_t>(b.source)];
        whole = whole || (!file.empty() && session.find(file) != std::string::npos);
    }
    tally.pastStart += !sent.empty() && sent[0].at < until;
    tally.reachedTerminal += terminal;
    tally.uploads += upload;
    tally.wholeUploads += whole;
    tally.downloads += download;
    tally.flowBytes += flow;
}

bool blank(const std::vector<std::string>& screen) {
    for (const std::string& row : screen)
        if (!row.empty()) return false;
    return true;
}

// Runs one seed and says what is wrong (empty: nothing).
std::string runSeed(const Scenario& s, uint32_t seed, Tally& tally) {
    SeedGuard guard(s.name, seed);
    StormOptions options;
    options.start = kReady + s.prefix.size() * ms(1) + ms(300);
    options.ctrlC = seed % 8 == 3;
    options.altF10 = seed % 8 == 5;
    options.tokens = s.tokens;
    options.tokenShare = s.tokenShare;
    options.burstShare = s.burstShare;
    if (const char* keys = std::getenv("KEY_STORM_KEYS"); keys != nullptr)
        std::sscanf(keys, "%d-%d", &options.minKeys, &options.maxKeys);
    const Storm storm = makeStorm(seed, options);

    Rig rig(s, seed, options.start, storm.end);
    ScriptedPc& pc = *rig.pc;
    scriptKeys(pc.terminal(), s.prefix, kReady, ms(1));
    scriptKeys(pc.terminal(), storm.keys);
    // The leaving keys, and twice more 15 s apart: keys typed while the keyboard buffer is
    // full (a send waiting for a device that has gone) are dropped, as on a PC, and a user
    // types them again.
    const std::vector<pc::Key> leaving = leavingKeys();
    const uint64_t leaveFrom = storm.end + sec(1);
    const uint64_t altF10At = scriptKeys(pc.terminal(), leaving, leaveFrom, ms(10));
    uint64_t lastAltF10At = altF10At;
    for (int again = 1; again <= kLeavingRepeats; ++again)
        lastAltF10At = scriptKeys(pc.terminal(), leaving, leaveFrom + again * kLeavingGap, ms(10));
    const pc::FarPtr vectorBefore = pc.machine().vector(0x0C);

    const int status = pc.run(lastAltF10At + sec(30));
    const uint64_t endedAt = pc.now();
    tally.keys += s.prefix.size() + storm.keys.size();
    int copies = 0;  // of the leaving keys, begun before the end
    for (int k = 0; k <= kLeavingRepeats; ++k) copies += leaveFrom + k * kLeavingGap <= endedAt;
    tally.leavingKeys += static_cast<uint64_t>(copies) * leaving.size();
    tally.leftOnRepeat += copies > 1;
    tally.sent += rig.tap->sent().size();
    countReach(rig.tap->sent(), rig.tap->sources(), leaveFrom, tally);

    if (std::getenv("KEY_STORM_VERBOSE") != nullptr) {
        std::printf(
            "seed %u: status %d at %.3f s, storm %zu keys %.3f-%.3f s, leaving from %.3f s, %llu calls at one moment, "
            "%zu bytes sent:",
            seed, status, endedAt / 1e6, storm.keys.size(), options.start / 1e6, storm.end / 1e6,
            leaveFrom / 1e6, static_cast<unsigned long long>(rig.tap->mostCallsAtOneMoment()),
            rig.tap->sent().size());
        for (const SentByte& b : rig.tap->sent())
            std::printf(" %02X%s", b.byte, b.transferOpen ? "t" : "");
        std::printf("\n");
    }

    std::string wrong;
    auto fail = [&](const std::string& what) {
        if (wrong.empty()) wrong = what;
    };
    if (status == ScriptedPc::kStillRunning && rig.tap->standstillAt() != UINT64_MAX) {
        const pc::KeyboardBuffer& keyboard = pc.machine().keyboard();
        const bool keysBehind = pc.terminal().nextKeyMicros() <= rig.tap->standstillAt();
        char text[200];
        std::snprintf(text, sizeof text,
                      "virtual time stands still at %.6f s: the program runs on without waiting "
                      "(keyboard buffer %zu of 64, %s)",
                      rig.tap->standstillAt() / 1e6, keyboard.size(),
                      keysBehind ? "keys waiting behind it" : "no key waiting");
        fail(text + sideBySide(pc.screen(), {}));
        return wrong;
    }
    if (status == ScriptedPc::kStillRunning) {
        fail("the program did not end: still running 30 s after the leaving keys' last Alt-F10" +
             sideBySide(pc.screen(), {}));
        return wrong;
    }
    // Only Alt-F10 while a send waits for a device that is not ready may end the program
    // inside an upload or a download.
    const bool byStormAltF10 = status == 0 && endedAt < altF10At && storm.altF10;
    const uint8_t lines = rig.device     ? rig.device->modemLines()
                          : rig.scripted ? rig.scripted->modemLines()
                                         : 0;
    const bool lineReady = (lines & (pc::kLineDsr | pc::kLineCts)) == (pc::kLineDsr | pc::kLineCts);
    const std::string strictCheck = checkSent(rig.tap->sent(), rig.tap->sources(), false);
    const std::string check =
        byStormAltF10 ? checkSent(rig.tap->sent(), rig.tap->sources(), true) : strictCheck;
    const bool cutCommand = !strictCheck.empty() && check.empty();
    const bool midUpload =
        transferFile != pc::kNoFile;  // an upload's file stays open at such an end
    if (status == kStatusCtrlC && storm.ctrlC) {
        ++tally.ctrlCEnds;
    } else if (status == 0 && endedAt < altF10At) {
        if (!storm.altF10) {
            fail("ended with status 0 before any Alt-F10 was typed");
        } else if (lineReady && (cutCommand || midUpload)) {
            fail(
                cutCommand
                    ? "the storm's Alt-F10 ended the program inside a transfer's command, the device ready"
                    : "the storm's Alt-F10 ended the program inside an upload, the device ready");
        } else {
            ++tally.altF10Ends;
        }
    } else if (status != 0) {
        fail("exit status " + std::to_string(status));
    }

    // The exit's own work: the screen blanked, the vector back, IRQ 4 masked, DTR and RTS
    // off, every file closed.
    if (!blank(pc.screen()))
        fail("the screen is not blank after the exit" + sideBySide(pc.screen(), {}));
    if (pc.cursorColumn() != 1 || pc.cursorRow() != 24)
        fail("the cursor is not at the start of row 24");
    const pc::FarPtr vectorAfter = pc.machine().vector(0x0C);
    if (vectorAfter.segment != vectorBefore.segment || vectorAfter.offset != vectorBefore.offset)
        fail("interrupt vector 0Ch is not what it was before the start");
    if ((pc.machine().pic().mask() & 0x10) == 0) fail("IRQ 4 is not masked after the exit");
    if (rig.tap->dtr() || rig.tap->rts()) fail("DTR or RTS is still on after the exit");
    if (pc.files().openFiles() != 0)
        fail(std::to_string(pc.files().openFiles()) + " files still open");
    if (rig.simulated && rig.simulated->transmitOverflows() != 0)
        fail("the PC overran the line's transmit queue");

    if (s.nothingSent && !rig.tap->sent().empty())
        fail("the PC sent " + std::to_string(rig.tap->sent().size()) +
             " bytes with no device ready");
    if (!check.empty()) fail(check);
    return wrong;
}

// Runs the scenario's seeds (KEY_STORM_SEEDS, or the given range) and reports the tally.
void storm(const char* name, uint32_t first, uint32_t last) {
    const Scenario& s = scenario(name);
    const SeedRange range = seedRange(first, last);
    Tally tally;
    const auto started = std::chrono::steady_clock::now();
    for (uint64_t seed = range.first; seed <= range.last; ++seed) {
        const std::string wrong = runSeed(s, static_cast<uint32_t>(seed), tally);
        ++tally.seeds;
        if (wrong.empty()) continue;
        ++tally.failures;
        ADD_FAILURE() << "key storm " << name << ", seed " << seed << ": " << wrong
                      << "\n  again: KEY_STORM_SEEDS=" << seed
                      << " unit_tests --gtest_filter=KeyStorm." << name;
        if (tally.failures == 5 && !range.fromEnvironment) break;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf(
        "key storm %s: seeds %u-%u (%u), %llu keys, %llu bytes sent, %u ended by Ctrl-C, "
        "%u by the storm's Alt-F10, %u failed, %.1f s\n"
        "  %llu leaving keys; %u seeds left only on the leaving keys' repeat (the first ones dropped "
        "by a full keyboard buffer)\n"
        "  seeds in which the storm got past start-up (and a first pass) %u, sent terminal keys %u, started an upload %u, sent a whole file %u, "
        "started a download %u, made the receiver send XOFF/XON %u\n",
        name, range.first, range.last, tally.seeds, static_cast<unsigned long long>(tally.keys),
        static_cast<unsigned long long>(tally.sent), tally.ctrlCEnds, tally.altF10Ends,
        tally.failures, seconds, static_cast<unsigned long long>(tally.leavingKeys),
        tally.leftOnRepeat, tally.pastStart, tally.reachedTerminal, tally.uploads,
        tally.wholeUploads, tally.downloads, tally.flowBytes);
    std::fflush(stdout);
}

}  // namespace

// The seeds of a CI run: together about a minute in the sanitizer build, run one after the
// other; fewer where the device model's line makes a seed dear.
TEST(KeyStorm, ConnectionWait) { storm("ConnectionWait", 1, 500); }
TEST(KeyStorm, TerminalLoopModel) { storm("TerminalLoopModel", 1, 80); }
TEST(KeyStorm, TerminalLoopTalker) { storm("TerminalLoopTalker", 1, 250); }
TEST(KeyStorm, TerminalLoopVanishing) { storm("TerminalLoopVanishing", 1, 300); }
TEST(KeyStorm, ParamFirstPass) { storm("ParamFirstPass", 1, 500); }
TEST(KeyStorm, ParamMenu) { storm("ParamMenu", 1, 500); }
TEST(KeyStorm, UploadDialog) { storm("UploadDialog", 1, 60); }
TEST(KeyStorm, Upload) { storm("Upload", 1, 60); }
TEST(KeyStorm, DownloadDialog) { storm("DownloadDialog", 1, 40); }
TEST(KeyStorm, Download) { storm("Download", 1, 40); }

// The checker itself: it takes what the key tables allow and names the first byte that they
// do not.
TEST(KeyStormCheck, TellsAllowedFromForbiddenBytes) {
    const std::string file = ":0100000041BE\n:00000001FF\n";
    auto record = [](const std::string& outside, const std::string& inside,
                     const std::string& after, uint8_t flow = 0) {
        std::vector<SentByte> sent;
        for (const char c : outside) sent.push_back({0, static_cast<uint8_t>(c), false, false, -1});
        for (const char c : inside) {
            const uint8_t b = static_cast<uint8_t>(c);
            sent.push_back({0, b, true, flow != 0 && b == flow, 0});
        }
        for (const char c : after) sent.push_back({0, static_cast<uint8_t>(c), false, false, -1});
        return sent;
    };
    struct Case {
        const char* name;
        std::vector<SentByte> sent;
        bool allowed;
    } cases[] = {
        {"terminal keys", record("\x1BSORP\r/ 09AF", "", ""), true},
        {"a lower-case digit",
         record("\x1B"
                "a",
                "", ""),
         false},
        {"a key that sends nothing", record("G", "", ""), false},
        {"a download", record("S", "S8\r", "5"), true},
        {"a download with another command", record("", "S9\r", ""), false},
        {"an upload to its end", record("", "S60100\r" + file, ""), true},
        {"an upload broken off with F5", record("", "S6ABCD\r:0100\x1B", "O"), true},
        {"an upload without its held-back command", record("", ":01000", ""), true},
        {"an upload and a download in one run", record("", "S60000\r:01\x1BS8\r", ""), true},
        {"an upload with a byte changed", record("", "S60000\r:0200", ""), false},
        {"an upload with a byte left out", record("", "S60000\r:100", ""), false},
        {"an offset in lower case", record("", "S600ab\r:", ""), false},
        {"the receiver's XOFF inside an upload",
         record("",
                "S60000\r:01\x13"
                "00",
                "", 0x13),
         true},
        {"the receiver's XOFF outside", {{0, 0x13, false, true, -1}}, true},
        {"a 13h that is no flow byte", {{0, 0x13, false, false, -1}}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(checkSent(c.sent, {file}).empty(), c.allowed) << c.name;
}

// A full keyboard buffer during a send: the storms found that with 64 keys in the BIOS
// buffer and more typed, every wait of the machine returned at once (the waiting key
// counted as an event though the machine could not take it) and virtual time stood still
// in the serial BIOS send; a send to a vanished device then spun for ever, and the Alt-F10
// behind the full buffer never got in. Keys beyond a full buffer are now dropped.
TEST(KeyStormCheck, AFullKeyboardBufferDuringASendLetsTimeGoOnAndAltF10In) {
    sim::Device58zz device;
    TappedLineRig rig(device);
    LineTap& tap = rig.tap;
    ScriptedPc& pc = rig.pc;
    pc.files().writeFile("58ZZ", sampleMenu());
    pc.files().writeFile("COM1DEF", defaultParamFile());  // 300 baud: a byte takes 33 ms
    // F1 sends 'S'; while the byte is on the line, 70 keys arrive at once.
    pc.terminal().keyAt(kReady, pc::Key{0, kF1});
    for (int i = 0; i < 70; ++i) pc.terminal().keyAt(kReady + ms(1), pc::Key{'x', 0});
    pc.terminal().keyAt(kReady + sec(2), pc::Key{0, kAltF10});
    EXPECT_EQ(pc.run(kReady + sec(10)), 0);
    EXPECT_EQ(tap.standstillAt(), UINT64_MAX)
        << "virtual time stood still at " << tap.standstillAt() << " us";
    EXPECT_LT(pc.now(), kReady + sec(2) + ms(100));
}

// Alt-F10 typed ahead during an upload: the storms found that it ended the program as soon
// as the next byte was sent, with the device ready (the serial BIOS send took Alt-F10 out
// of the keyboard buffer before every byte, not only for a send that hangs): between two
// bytes of the S6 or S8 command, or in the middle of the file (Upload and DownloadDialog,
// seed 21). In the upload it is an extended key like any other.
TEST(KeyStormCheck, AltF10TypedAheadDuringAnUploadIsNoExit) {
    struct Case {
        const char* name;
        std::vector<pc::Key> keys;  // typed at one moment of the upload
        uint64_t at;
    } cases[] = {
        // The offset's Enter and Alt-F10 at once: the Alt-F10 only ends the pause.
        {"with the offset's Enter", {{'\r', 0}, {0, kAltF10}}, kReady + ms(500)},
        // A key ends the pause; Alt-F10 behind it is read in the byte loop, which rings the
        // bell for it (it met the first byte of the file).
        {"behind the key that ends the pause", {{'x', 0}, {0, kAltF10}}, kReady + sec(2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::DeviceSettings settings;
        settings.romType = 0;
        sim::Device58zz device(settings);
        TappedLineRig rig(device);
        LineTap& tap = rig.tap;
        ScriptedPc& pc = rig.pc;
        std::string params = defaultParamFile();
        params.replace(0, 3, "2580");  // 9600 baud, as the device
        pc.files().writeFile("58ZZ", sampleMenu());
        pc.files().writeFile("COM1DEF", params);
        pc.files().writeFile("rom.hex", uploadFile());
        std::vector<pc::Key> keys = {{0, kShiftF9}};
        for (const char ch : std::string("rom.hex\r"))
            keys.push_back({static_cast<uint8_t>(ch), 0});
        scriptKeys(pc.terminal(), keys, kReady, ms(1));
        if (c.keys.front().ascii == 'x')
            scriptKeys(pc.terminal(), {{'\r', 0}}, kReady + ms(500), 0);
        scriptKeys(pc.terminal(), c.keys, c.at, 0);
        scriptKeys(pc.terminal(), {{0, kAltF10}}, kReady + sec(40), 0);
        EXPECT_EQ(pc.run(kReady + sec(60)), 0);
        EXPECT_GE(pc.now(), kReady + sec(40))
            << "the program ended before the Alt-F10 of the terminal loop";
        std::string sent;
        for (const SentByte& b : tap.sent()) sent += static_cast<char>(b.byte);
        EXPECT_EQ(sent, "\x1BS60000\r" + asReadInTextMode(uploadFile())) << "the whole upload";
    }
}
