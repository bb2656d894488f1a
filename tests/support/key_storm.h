// Random key storms for the scripted PC: a reproducible stream of keys (every ordinary key,
// every extended key of the PC keyboard, meaningful inputs of the screen under test, bursts
// and pauses) from a seed, the fixed sequence of keys that leaves the program from any
// state, a tap on the serial line that records every byte the PC sends, and the check of
// that record against what the key tables allow.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pc/host_interfaces.h"
#include "sim/scripted_host.h"
#include "sim/simulated_line.h"
#include "support/clock_ref.h"
#include "support/scripted_pc.h"

namespace testsupport {

// A key at a moment of virtual time.
struct TimedKey {
    uint64_t at;
    pc::Key key;
};

// Every extended key of the PC keyboard (101/102 keys, as the BIOS reports them): Alt
// with letters, digits and punctuation, F1-F12 plain and with Shift, Ctrl and Alt, the
// cursor and editing keys plain and with Ctrl and Alt, Shift-Tab, Ctrl-2 (scan code 3).
const std::vector<uint8_t>& pcExtendedScans();

// Keys typed in a row, 1 ms apart: one meaningful input of a screen.
using Token = std::vector<pc::Key>;
// Ordinary keys from text, bytes as code page 437.
Token textToken(const std::string& text);
Token extendedToken(uint8_t scan);
// The keys of a, then those of b.
Token join(Token a, const Token& b);

struct StormOptions {
    uint64_t start = 0;  // the first key, virtual time
    int minKeys = 20;    // keys in the storm, drawn evenly from this range
    int maxKeys = 100;
    bool ctrlC = false;         // Ctrl-C (03h) and Ctrl-2 (0, 03h) may be typed
    bool altF10 = false;        // Alt-F10 may be typed
    std::vector<Token> tokens;  // meaningful inputs mixed in
    int tokenShare = 15;        // percent of the draws (not of bursts) that are tokens
    int burstShare = 8;         // percent of the storm's events that are bursts
};

struct Storm {
    std::vector<TimedKey> keys;
    uint64_t end = 0;     // the moment of the last key
    bool ctrlC = false;   // a Ctrl-C or Ctrl-2 was typed
    bool altF10 = false;  // an Alt-F10 was typed
};

// The storm of a seed (std::mt19937): single keys with gaps of 0 to 150 ms, bursts of 5
// to 40 keys at one moment, pauses of 0.3 to 6 s. Keys are ordinary (01h-FFh, but '/'
// never, so that a typed file name stays inside the test's folder) or extended, with the
// command keys of the terminal loop drawn more often, or one of the tokens: of the other
// draws, 60 % are ordinary keys, 25 % extended keys, 15 % command keys.
Storm makeStorm(uint32_t seed, const StormOptions& options);

// The keys that end the program from every state, ending with Alt-F10: Enter ends every
// text and hexadecimal field, a list, a name and an item number, and at the parameter
// menu's prompt it only shows the prompt again; F5 and F8 end an upload, its XOFF wait and
// a download; each value the parameter items insist on (a baud rate, N, a stop-bits text,
// F, 0) follows two Enters, so that it meets an empty field; '<' and F2 leave the
// parameter menu; everything else meets a screen where it is harmless or sent as allowed.
std::vector<pc::Key> leavingKeys();

// Puts keys into the terminal's script in order (a key never before the one before it)
// and returns the moment of the last.
uint64_t scriptKeys(sim::ScriptedTerminal& terminal, const std::vector<TimedKey>& keys);
uint64_t scriptKeys(sim::ScriptedTerminal& terminal, const std::vector<pc::Key>& keys, uint64_t at,
                    uint64_t gap);

// A byte the PC sent, with what the tap saw when it went out.
struct SentByte {
    uint64_t at;  // virtual time
    uint8_t byte;
    bool transferOpen;  // a transfer file was open: an upload or a download was running
    bool flowByte;      // the byte is the receiver's XON or XOFF (XON/XOFF in use)
    int source;         // in a transfer: the index of the transfer file's content, read as
                        // the upload reads it when the transfer's first byte went out
};

// Bytes as DOS text mode reads them: CR LF as LF, nothing from a Ctrl-Z on.
std::string asReadInTextMode(const std::string& bytes);

// A serial port between the PC and the real line that records every byte the PC sends.
// It also notices a program that runs on without moving virtual time (every wait of the
// scripted host returning at once): after kStandstillCalls calls at one moment it ends the
// run as the end of the script does (sim::ScriptEnded), so that the seed is reported
// instead of hanging the test.
class LineTap final : public pc::SerialPort {
public:
    static constexpr uint64_t kStandstillCalls = 200000;  // storms reach about 16,000

    LineTap(pc::SerialPort& line, pc::Clock& clock) : line_(line), clock_(clock) {}

    const std::vector<SentByte>& sent() const { return sent_; }
    // The transfer files' contents that SentByte::source points to. For a file named in code
    // page 437, stamp gives something that changes whenever the file does (its size and
    // time), reader its bytes ("" when there is none); the file is read again for a byte
    // sent in a transfer when its name or its stamp has changed.
    const std::vector<std::string>& sources() const { return sources_; }
    void readFilesWith(std::function<std::string(const char*)> stamp,
                       std::function<std::string(const char*)> reader) {
        stamp_ = std::move(stamp);
        reader_ = std::move(reader);
    }
    bool dtr() const { return dtr_; }
    bool rts() const { return rts_; }
    // The moment at which virtual time stood still, or UINT64_MAX; the most calls seen at
    // one moment otherwise.
    uint64_t standstillAt() const { return standstillAt_; }
    uint64_t mostCallsAtOneMoment() const { return mostCalls_; }

    void configure(const pc::LineSettings& s) override {
        call();
        line_.configure(s);
    }
    void setModemControl(bool dtr, bool rts) override {
        call();
        dtr_ = dtr;
        rts_ = rts;
        line_.setModemControl(dtr, rts);
    }
    uint8_t modemLines() override {
        call();
        return line_.modemLines();
    }
    bool readByte(uint8_t& byte) override {
        call();
        return line_.readByte(byte);
    }
    void transmit(uint8_t byte) override;
    bool transmitterIdle() override {
        call();
        return line_.transmitterIdle();
    }
    const pc::PortStatus& status() override { return line_.status(); }
    std::span<const uint8_t> heldBytes() override { return line_.heldBytes(); }
    void dropHeld(size_t count) override { line_.dropHeld(count); }
    uint64_t transmitterIdleMicros() override { return line_.transmitterIdleMicros(); }
    int waitFd() const override { return line_.waitFd(); }
    uint64_t dueMicros() override {
        call();
        return line_.dueMicros();
    }

private:
    void call();

    pc::SerialPort& line_;
    pc::Clock& clock_;
    std::vector<SentByte> sent_;
    std::vector<std::string> sources_;
    std::string sourceName_;  // of the last file read, and its stamp then
    std::string sourceStamp_;
    std::function<std::string(const char*)> stamp_;
    std::function<std::string(const char*)> reader_;
    bool dtr_ = false;
    bool rts_ = false;
    uint64_t lastMoment_ = UINT64_MAX;
    uint64_t callsAtMoment_ = 0;
    uint64_t mostCalls_ = 0;
    uint64_t standstillAt_ = UINT64_MAX;
};

// A scripted PC on a simulated line to a peer, with a LineTap between the two.
struct TappedLineRig {
    explicit TappedLineRig(sim::LinePeer& peer) : line(clock, peer), tap(line, clock), pc(&tap) {
        clock.target = &pc.clock();
    }
    TappedLineRig(const TappedLineRig&) = delete;
    TappedLineRig& operator=(const TappedLineRig&) = delete;

    ClockRef clock;
    sim::SimulatedLine line;
    LineTap tap;
    ScriptedPc pc;
};

// Checks the record against the key tables. Outside a transfer: S O R P ESC CR / blank
// 0-9 A-F, and the receiver's XON and XOFF. Each transfer (a run of bytes sent while a
// transfer file was open) is exactly a download's "S8" CR, or an upload's "S6", four
// upper-case hexadecimal digits and CR, then the start of the transfer file as the upload
// reads it, then at most one ESC (F5); the command may be missing (held back by a stored port
// status without DSR, as every byte of it then is). Receiver XON and XOFF may come
// anywhere. lastMayBeCut: the record may end inside a transfer's command (the program
// ended there). Returns an empty string, or what is wrong and where.
std::string checkSent(const std::vector<SentByte>& sent, const std::vector<std::string>& sources,
                      bool lastMayBeCut = false);

// The first and last seed of a run: KEY_STORM_SEEDS ("1000-1999" or "42"), or the default.
struct SeedRange {
    uint32_t first;
    uint32_t last;
    bool fromEnvironment;
};
SeedRange seedRange(uint32_t defaultFirst, uint32_t defaultLast);

// While a seed runs: a crash (a signal, or a sanitizer's report) prints which scenario and
// seed it was; a seed that takes longer than KEY_STORM_WATCHDOG_SECS of real time
// (default 60; 0: never) is reported as a hang that does not move virtual time and the
// process is aborted.
class SeedGuard {
public:
    SeedGuard(const char* scenario, uint32_t seed);
    ~SeedGuard();
    SeedGuard(const SeedGuard&) = delete;
    SeedGuard& operator=(const SeedGuard&) = delete;
};

}  // namespace testsupport
