/*
 * Turns a seed into timed keys, records what the program sends while they are typed, and judges
 * that record. makeStorm() builds the keys, scriptKeys() hands them to the scripted terminal, and
 * LineTap::transmit() stores each byte with the state of the transfer at that moment; checkSent()
 * later walks through those bytes and compares them with the permitted commands and the file
 * contents the tap kept. SeedGuard covers one running seed: it fills a note and a deadline shared
 * by the whole process, so that a crash or a hang names its seed.
 */
#include "support/key_storm.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>

#include "console/key_codes.h"
#include "serial/receive_ring.h"
#include "transfer/transfer_dialog.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace testsupport {

namespace {

constexpr uint8_t kCtrlC = 0x03;
constexpr uint8_t kCtrl2Scan = 0x03;

pc::Key ordinary(uint8_t c) { return pc::Key{c, 0}; }
pc::Key extended(uint8_t scan) { return pc::Key{0, scan}; }

// The terminal loop's command keys: F1-F10, Shift-F9, Shift-F10, Alt-F9, Alt-F10.
const uint8_t kCommandScans[] = {kF1, kF2, kF3,  kF4,      kF5,       kF6,    kF7,
                                 kF8, kF9, kF10, kShiftF9, kShiftF10, kAltF9, kAltF10};

// Draws without the bias-free but library-specific distributions, so that a seed gives
// the same storm with every standard library.
struct Draw {
    explicit Draw(uint32_t seed) : rng(seed) {}
    // n must not be 0. The result runs from 0 to n - 1.
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(rng() % n); }
    std::mt19937 rng;
};

}  // namespace

const std::vector<uint8_t>& pcExtendedScans() {
    static const std::vector<uint8_t> scans = [] {
        std::vector<uint8_t> s;
        auto range = [&](int from, int to) {
            for (int c = from; c <= to; ++c) s.push_back(static_cast<uint8_t>(c));
        };
        range(0x01, 0x01);  // Alt-Esc
        range(0x03, 0x03);  // Ctrl-2
        range(0x0E, 0x1C);  // Alt-Backspace, Shift-Tab, Alt-Q..P, Alt-[ ], Alt-Enter
        range(0x1E, 0x29);  // Alt-A..L, Alt-; ' `
        range(0x2B, 0x35);  // Alt-\, Alt-Z..M, Alt-, . /
        range(0x37, 0x37);  // Alt-keypad *
        range(0x3B, 0x44);  // F1-F10
        range(0x47, 0x53);  // Home Up PgUp keypad- Left keypad5 Right keypad+ End Down PgDn Ins Del
        range(0x54, 0x99);  // Shift/Ctrl/Alt-F1..F10, Ctrl-cursor keys, Alt-1..=, F11, F12 and
                            // their Shift/Ctrl/Alt, Ctrl-keypad, Ctrl-Tab, Alt-Home Up PgUp
        for (const int c : {0x9B, 0x9D, 0x9F})
            s.push_back(static_cast<uint8_t>(c));  // Alt-Left Right End
        range(0xA0, 0xA6);  // Alt-Down PgDn Ins Del, Alt-keypad /, Alt-Tab, Alt-keypad Enter
        return s;
    }();
    return scans;
}

Token textToken(const std::string& text) {
    Token t;
    for (const char c : text) t.push_back(ordinary(static_cast<uint8_t>(c)));
    return t;
}

Token extendedToken(uint8_t scan) { return Token{extended(scan)}; }

Token join(Token a, const Token& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The draws are taken from one generator in a fixed order, so adding, dropping or moving a single
// draw changes the storm of every seed. maxKeys must not be below minKeys.
Storm makeStorm(uint32_t seed, const StormOptions& o) {
    Draw draw(seed);
    std::vector<uint8_t> ordinaryPool, extendedPool, commandPool;
    // An int counter, because a uint8_t would wrap from FFh to 0 and the loop would not end.
    for (int c = 0x01; c <= 0xFF; ++c) {
        if (c == '/' || (c == kCtrlC && !o.ctrlC)) continue;
        ordinaryPool.push_back(static_cast<uint8_t>(c));
    }
    for (const uint8_t s : pcExtendedScans()) {
        if ((s == kCtrl2Scan && !o.ctrlC) || (s == kAltF10 && !o.altF10)) continue;
        extendedPool.push_back(s);
    }
    // Alt-F10 has to be kept out of this pool as well, since it is drawn from separately.
    for (const uint8_t s : kCommandScans) {
        if (s == kAltF10 && !o.altF10) continue;
        commandPool.push_back(s);
    }

    Storm storm;
    // With 20 and 100, below(81) gives 0 to 80 and so 20 to 100 keys.
    const int keys =
        o.minKeys + static_cast<int>(draw.below(static_cast<uint32_t>(o.maxKeys - o.minKeys + 1)));
    uint64_t t = o.start;
    auto add = [&](pc::Key k, uint64_t at) {
        storm.keys.push_back({at, k});
        // The flags follow the keys really added, so a token that holds Ctrl-C sets ctrlC even
        // when the options keep it out of the pools.
        if ((k.ascii == kCtrlC) || (k.ascii == 0 && k.scan == kCtrl2Scan)) storm.ctrlC = true;
        if (k.ascii == 0 && k.scan == kAltF10) storm.altF10 = true;
    };
    // One key: ordinary, any extended key, a command key, or (at t, keys 1 ms apart) a token.
    auto one = [&](bool tokenAllowed) {
        if (tokenAllowed && !o.tokens.empty() &&
            draw.below(100) < static_cast<uint32_t>(o.tokenShare)) {
            const Token& token = o.tokens[draw.below(static_cast<uint32_t>(o.tokens.size()))];
            // A token of three keys at t = 5000 is typed at 5000, 6000 and 7000, and t moves on to
            // 8000, past its last key.
            for (size_t i = 0; i < token.size(); ++i) add(token[i], t + i * 1000);
            t += token.size() * 1000;
            return;
        }
        const uint32_t kind = draw.below(100);
        if (kind < 60) {
            add(ordinary(ordinaryPool[draw.below(static_cast<uint32_t>(ordinaryPool.size()))]), t);
        } else if (kind < 85) {
            add(extended(extendedPool[draw.below(static_cast<uint32_t>(extendedPool.size()))]), t);
        } else {
            add(extended(commandPool[draw.below(static_cast<uint32_t>(commandPool.size()))]), t);
        }
    };
    // The count is looked at between events only, so the last one may overshoot: with 20 keys
    // wanted and 19 there, a burst of 40 makes 59.
    while (static_cast<int>(storm.keys.size()) < keys) {
        const uint32_t what = draw.below(100);
        if (what < 4) {
            t += 300000 + uint64_t{draw.below(5701)} * 1000;  // a pause of 0.3 to 6 s
            one(true);
        } else if (what < 4 + static_cast<uint32_t>(o.burstShare)) {
            const uint32_t burst = 5 + draw.below(36);  // keys faster than any typist
            t += uint64_t{draw.below(151)} * 1000;
            // Tokens are kept out because they move t, while the keys of a burst share one moment.
            for (uint32_t i = 0; i < burst; ++i) one(false);
        } else {
            t += uint64_t{draw.below(151)} * 1000;
            one(true);
        }
    }
    // t never goes back, so the last key added is also the latest.
    storm.end = storm.keys.empty() ? o.start : storm.keys.back().at;
    return storm;
}

// The order matters: the keys work through whatever state the storm left behind, and Alt-F10 comes
// last, when fields, lists and transfers have been ended.
std::vector<pc::Key> leavingKeys() {
    const pc::Key enter = ordinary(kEnter);
    const pc::Key f2 = extended(0x3C), f5 = extended(0x3F), f8 = extended(0x42);
    std::vector<pc::Key> keys;
    auto add = [&](std::initializer_list<pc::Key> ks) { keys.insert(keys.end(), ks); };
    auto text = [&](const char* s) {
        for (const char* p = s; *p != '\0'; ++p) keys.push_back(ordinary(static_cast<uint8_t>(*p)));
    };
    add({enter, enter, enter, f5, f8});
    // The values that items 01, 02, 04, 05, 07 and 08 wait for, each on an empty field.
    for (const char* value : {"9600", "n", "1\r", "f", "0"}) {
        add({enter, enter});
        text(value);
    }
    for (int i = 0; i < 20; ++i) keys.push_back(enter);  // the rest of a first pass
    add({f5, f8});                                       // a transfer that Enter started
    add({enter, enter, ordinary('<'), enter, enter, f2, enter, enter, ordinary('<')});
    keys.push_back(extended(kAltF10));
    return keys;
}

uint64_t scriptKeys(sim::ScriptedTerminal& terminal, const std::vector<TimedKey>& keys) {
    uint64_t last = 0;
    for (const TimedKey& k : keys) {
        // A key earlier than the one before it is moved up to that one's moment: 10, 5, 12 are
        // typed at 10, 10, 12.
        last = k.at > last ? k.at : last;
        terminal.keyAt(last, k.key);
    }
    return last;
}

uint64_t scriptKeys(sim::ScriptedTerminal& terminal, const std::vector<pc::Key>& keys, uint64_t at,
                    uint64_t gap) {
    for (const pc::Key& k : keys) {
        terminal.keyAt(at, k);
        at += gap;
    }
    // The loop has already stepped past the last key: three keys from 1000 with a gap of 500 leave
    // at = 2500, and 2000 is returned.
    return at - gap;
}

// Counts the calls that find the clock where the previous call found it. The methods that use it
// call it first, so when it throws, nothing has been recorded or passed to the line.
void LineTap::call() {
    const uint64_t now = clock_.monotonicMicros();
    // lastMoment_ starts at UINT64_MAX, so the very first call counts as a new moment.
    if (now != lastMoment_) {
        lastMoment_ = now;
        callsAtMoment_ = 0;
        return;
    }
    if (++callsAtMoment_ > mostCalls_) mostCalls_ = callsAtMoment_;
    if (callsAtMoment_ < kStandstillCalls) return;
    standstillAt_ = now;
    // Starting again from 0 lets the program make further calls at this moment after the
    // exception, instead of being thrown out by each one.
    callsAtMoment_ = 0;
    throw sim::ScriptEnded{};
}

std::string asReadInTextMode(const std::string& bytes) {
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\x1A') break;
        // Only the CR directly before an LF goes; a lone CR stays. CR CR LF thus becomes CR LF.
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
        out += bytes[i];
    }
    return out;
}

void LineTap::transmit(uint8_t byte) {
    call();
    const FlowControlBlockRecord& flow = FlowControlBlock;
    // Only the value is compared, so a file's own byte that equals XON or XOFF is marked too.
    // checkSent() therefore tries a byte as expected text before it skips it as flow control.
    const bool flowByte =
        (flow.flowFlags & 0x01) != 0 && (byte == flow.flowXon || byte == flow.flowXoff);
    const bool open = transferFile != pc::kNoFile;
    if (open) {
        const std::string stamp = stamp_ ? stamp_(transferFileName) : std::string();
        // While name and stamp stay the same, the bytes share one entry of sources_, even across
        // two transfers of the same file.
        if (sources_.empty() || sourceName_ != transferFileName || sourceStamp_ != stamp) {
            sourceName_ = transferFileName;
            sourceStamp_ = stamp;
            // Without a reader an empty content is stored, so that the index kept with the byte
            // still points to an entry.
            sources_.push_back(reader_ ? asReadInTextMode(reader_(transferFileName))
                                       : std::string());
        }
    }
    // The byte is recorded before it is passed on, so the record holds it whatever the line does
    // with it. Outside a transfer the source is -1 and must not be used as an index.
    sent_.push_back({clock_.monotonicMicros(), byte, open, flowByte,
                     open ? static_cast<int>(sources_.size()) - 1 : -1});
    line_.transmit(byte);
}

namespace {

// Shows up to 24 bytes before the one at fault and 8 after it, with that one in brackets. at must
// be a valid index, as sent[at] is read at once.
std::string describe(const std::vector<SentByte>& sent, size_t at, const char* what) {
    char text[160];
    std::snprintf(text, sizeof text, "byte %zu of %zu sent, %02Xh, %s; the bytes around it:", at,
                  sent.size(), sent[at].byte, what);
    std::string out = text;
    const size_t from = at >= 24 ? at - 24 : 0;
    for (size_t i = from; i < sent.size() && i <= at + 8; ++i) {
        std::snprintf(text, sizeof text, "%s%02X%s", i == at ? " [" : " ", sent[i].byte,
                      i == at ? "]" : "");
        out += text;
    }
    return out;
}

bool isUpperHex(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

}  // namespace

// Splits the record into bytes outside a transfer, each checked alone, and runs of bytes inside
// one. A run may hold several transfers, because two with no other byte between them leave no mark
// in the record; the inner loop takes them off one by one.
std::string checkSent(const std::vector<SentByte>& sent, const std::vector<std::string>& sources,
                      bool lastMayBeCut) {
    static const std::string kTerminal = "SORP\x1B\r/ 0123456789ABCDEF";
    size_t i = 0;
    while (i < sent.size()) {
        if (!sent[i].transferOpen) {
            if (kTerminal.find(static_cast<char>(sent[i].byte)) == std::string::npos &&
                !sent[i].flowByte)
                return describe(sent, i,
                                "outside a transfer, not a byte of the terminal loop's keys");
            ++i;
            continue;
        }
        size_t end = i;
        while (end < sent.size() && sent[end].transferOpen) ++end;

        // The transfers of this run, one after the other. Receiver XON and XOFF that do not
        // fit where they stand are skipped.
        size_t p = i;
        auto skipFlow = [&] {
            while (p < end && sent[p].flowByte) ++p;
        };
        // The end of the text where it stands at p, or 0. A record that stops inside it
        // matches when the record may be cut there.
        const bool cutHere = lastMayBeCut && end == sent.size();
        // p stays where it is, so the caller can try another text from the same place. A result of
        // 0 is free to mean no match, since a real end lies behind at least one byte.
        auto matches = [&](const std::string& text) {
            size_t q = p;
            for (const char c : text) {
                while (q < end && sent[q].byte != static_cast<uint8_t>(c) && sent[q].flowByte) ++q;
                // In a record that may be cut, a lone S at the very end already passes as the
                // start of a command.
                if (q == end && cutHere) return q;
                if (q == end || sent[q].byte != static_cast<uint8_t>(c)) return size_t{0};
                ++q;
            }
            return q;
        };
        while (p < end) {
            skipFlow();
            if (p == end) break;
            if (const size_t q = matches("S8\r"); q != 0) {
                p = q;
                skipFlow();
                continue;
            }
            bool upload = false;
            if (const size_t q = matches("S6"); q != 0) {
                // Takes four digits and steps over flow bytes between them: for 1 2 XOFF 3 4, r
                // moves on by five bytes. On any other byte it stops there, so that the message
                // points to it.
                size_t r = q;
                int digits = 0;
                for (; digits < 4 && r < end; ++r) {
                    if (isUpperHex(sent[r].byte)) ++digits;
                    else if (!sent[r].flowByte) break;
                }
                if (digits < 4 && !(cutHere && r == end))
                    return describe(sent, r < end ? r : end - 1, "in the upload's offset");
                p = r;
                if (const size_t s = matches("\r"); s != 0) p = s;
                else
                    return describe(sent, p < end ? p : end - 1,
                                    "where the S6 command ends with CR");
                upload = true;
            }
            // The file from its start, as far as it went; then F5's ESC, if any.
            const std::string& file =
                sources[static_cast<size_t>(sent[p < end ? p : end - 1].source)];
            size_t n = 0;
            // The file's byte is compared first, so an XOFF that belongs to the file moves n on,
            // and one that does not is skipped. The loop ends at the first byte that is neither,
            // which is where an upload stopped early.
            while (p < end && n < file.size()) {
                if (sent[p].byte == static_cast<uint8_t>(file[n])) {
                    ++n;
                    ++p;
                } else if (sent[p].flowByte) {
                    ++p;
                } else {
                    break;
                }
            }
            // File bytes alone are enough for an upload, as the S6 command may be missing.
            if (n > 0) upload = true;
            if (p < end && sent[p].byte == kEsc) {
                ++p;
                upload = true;
            }
            // Also keeps the loop moving: a pass that recognised nothing would leave p in place
            // and repeat forever.
            if (!upload)
                return describe(sent, p, "in a transfer, neither S8 CR nor an upload's bytes");
            skipFlow();
        }
        i = end;
    }
    return "";
}

// "42" gives 42 to 42 and "1000-1999" both ends; an unset or empty variable gives the defaults.
SeedRange seedRange(uint32_t defaultFirst, uint32_t defaultLast) {
    const char* text = std::getenv("KEY_STORM_SEEDS");
    if (text == nullptr || *text == '\0') return {defaultFirst, defaultLast, false};
    char* rest = nullptr;
    const unsigned long first = std::strtoul(text, &rest, 10);
    unsigned long last = first;
    if (*rest == '-') last = std::strtoul(rest + 1, &rest, 10);
    // Refuses trailing characters, a range that runs backwards and seeds over 32 bits. Checking
    // last is enough for the size, since first is not above it.
    if (*rest != '\0' || last < first || last > UINT32_MAX) {
        std::fprintf(stderr, "KEY_STORM_SEEDS=%s: expected a seed or a range such as 1000-1999\n",
                     text);
        std::abort();
    }
    return {static_cast<uint32_t>(first), static_cast<uint32_t>(last), true};
}

// ---------------------------------------------------------------------------------------
// The seed guard: the crash note and the watchdog.

namespace {

// A fixed array, so that a crash handler needs no memory from the heap. An empty text means that
// no seed is running.
char crashNote[160];  // written by SeedGuard, read by the crash handlers

void writeCrashNote() {
    if (crashNote[0] != '\0') {
        // write() may be called in a signal handler, where the stdio functions may not.
        const ssize_t ignored = ::write(2, crashNote, std::strlen(crashNote));
        (void)ignored;
    }
}

#if !defined(__SANITIZE_ADDRESS__)
void onFatalSignal(int signo) {
    writeCrashNote();
    ::raise(signo);  // SA_RESETHAND: the default action now
}
#endif

void installCrashNote() {
    static bool installed = false;
    if (installed) return;
    installed = true;
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer reports fatal errors itself; the callback adds the note without replacing its
    // handlers.
    __sanitizer_set_death_callback(&writeCrashNote);
#else
    struct sigaction action {};
    action.sa_handler = &onFatalSignal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int signo : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        sigaction(signo, &action, nullptr);
#endif
}

// A thread that looks once a second whether the current seed has passed its limit. The note, the
// start time and both flags are shared with the test's thread and are touched only under mutex_.
class Watchdog {
public:
    Watchdog() {
        const char* secs = std::getenv("KEY_STORM_WATCHDOG_SECS");
        limit_ = std::chrono::seconds(secs != nullptr ? std::atol(secs) : 60);
        // The thread is started here in the body, since the mutex, the condition variable and the
        // flags are declared after thread_ and must exist before watch() uses them. A limit of 0
        // or less starts no thread.
        if (limit_.count() > 0) thread_ = std::thread([this] { watch(); });
    }
    ~Watchdog() {
        {
            // The lock is released before the join, because watch() needs it to wake up and see
            // stop_.
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    void begin(const char* note) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::snprintf(note_, sizeof note_, "%s", note);
        since_ = std::chrono::steady_clock::now();
        active_ = true;
    }
    void end() {
        std::lock_guard<std::mutex> lock(mutex_);
        active_ = false;
    }

private:
    void watch() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stop_) {
            // The mutex is free during the wait, so begin() and end() can get in. An early wake
            // only brings one more look at the time; a limit of 60 s is noticed about a second
            // late at most.
            wake_.wait_for(lock, std::chrono::seconds(1));
            if (active_ && std::chrono::steady_clock::now() - since_ > limit_) {
                std::fprintf(
                    stderr,
                    "%s hangs: no end after %ld s of real time (virtual time stands still)\n",
                    note_, static_cast<long>(limit_.count()));
                std::fflush(stderr);
                // Where the signal handlers above are installed, SIGABRT brings out the crash note
                // too, with the command that repeats the seed.
                std::abort();
            }
        }
    }

    std::chrono::seconds limit_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool active_ = false;
    char note_[160] = {};
    std::chrono::steady_clock::time_point since_;
};

// Made by the first SeedGuard and kept until the process exits, so one thread serves all seeds and
// the limit is read from the environment once.
Watchdog& watchdog() {
    static Watchdog w;
    return w;
}

}  // namespace

// One guard at a time: the note and the watchdog are shared, so a second guard would overwrite the
// first one's seed, and its end would switch off the watch for both.
SeedGuard::SeedGuard(const char* scenario, uint32_t seed) {
    installCrashNote();
    std::snprintf(crashNote, sizeof crashNote,
                  "\nkey storm: scenario %s, seed %u (again: KEY_STORM_SEEDS=%u unit_tests "
                  "--gtest_filter='KeyStorm.*%s')\n",
                  scenario, seed, seed, scenario);
    char note[160];
    std::snprintf(note, sizeof note, "key storm: scenario %s, seed %u", scenario, seed);
    watchdog().begin(note);
}

SeedGuard::~SeedGuard() {
    // The watch ends before the note is cleared, so a hang reported until then still finds its
    // text.
    watchdog().end();
    crashNote[0] = '\0';
}

}  // namespace testsupport
