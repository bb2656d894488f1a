/*
 * Feeds the key decoder what curses would deliver and compares the PC keys, pairs of ASCII and
 * scan code, that come out. Time is an argument of every feed and tick, so the tests run without
 * real waiting and can hit a limit exactly. Time decides what an Esc means: followed at once it is
 * an Alt prefix or the start of a sequence, followed a little later it selects an alternative key,
 * and left alone it becomes a plain Esc. Keys queue up inside the decoder until next has fetched
 * them all.
 */
#include "host/terminal/key_decoder.h"

// Has to come before curses.h, which reads it to decide whether to declare the wide-character
// interface.
#define NCURSES_WIDECHAR 1
#include <curses.h>

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace {

using host::KeyDecoder;
using host::KeyLayout;

// One input as get_wch hands it out: a character, or a key code with its keyname.
struct Code {
    int code;
    // Given for keys that curses has no constant for, such as "kLFT5": their numbers are not
    // fixed, so the decoder must go by the name and the number in the test is arbitrary.
    const char* name = nullptr;
};
// Time passing between two inputs.
struct Pause {
    // A pause also ticks the decoder, so an Esc whose time is up is released during it.
    uint64_t micros;
};
using Input = std::variant<char32_t, Code, Pause>;

std::vector<Input> chars(const char32_t* text) {
    // The text ends at its first 0, so a NUL key cannot be written this way; the Ctrl-Space case
    // passes char32_t{0} directly.
    std::vector<Input> in;
    for (const char32_t* p = text; *p != 0; ++p) in.emplace_back(*p);
    return in;
}

// Esc typed by hand, then the rest at a typist's pace: not in one burst with the Esc.
constexpr uint64_t kTypistGap = 150000;
// The gap must be longer than KeyDecoder::kAltBurstMicros and shorter than kEscapeHoldMicros.
// Below the first, Esc 1 would turn into Alt-1; from the second on, it would be an Esc and a plain
// digit.
std::vector<Input> escThen(std::vector<Input> rest) {
    rest.insert(rest.begin(), {Input{char32_t{0x1B}}, Input{Pause{kTypistGap}}});
    return rest;
}
std::vector<Input> escThen(const char32_t* text) { return escThen(chars(text)); }

std::string show(const std::vector<pc::Key>& keys) {
    std::string s;
    char buf[16];
    for (const pc::Key& k : keys) {
        // Two hex digits for each half, with a blank between keys: Esc followed by k prints as
        // "1B:01 6B:00". No keys give an empty string, which is what the cases for dropped input
        // expect.
        snprintf(buf, sizeof buf, "%s%02X:%02X", s.empty() ? "" : " ", k.ascii, k.scan);
        s += buf;
    }
    return s;
}

// Feeds the inputs at one moment, then lets time pass for a held Esc.
std::vector<pc::Key> decode(const std::vector<Input>& inputs, KeyLayout layout = KeyLayout::Xterm) {
    KeyDecoder decoder(layout);
    // Stays the same from input to input unless a Pause adds to it, so characters in a row count
    // as one burst.
    uint64_t now = 1000000;
    for (const Input& in : inputs) {
        if (const auto* c = std::get_if<char32_t>(&in)) {
            decoder.feedChar(*c, now);
        } else if (const auto* p = std::get_if<Pause>(&in)) {
            now += p->micros;
            decoder.tick(now);
        } else {
            const Code& k = std::get<Code>(in);
            decoder.feedKeyCode(k.code, now, k.name);
        }
    }
    // Lets the longest hold run out, so that a lone Esc or an unfinished sequence is settled
    // before the keys are fetched; "\x1B[" with nothing after it then becomes Alt-[.
    decoder.tick(now + KeyDecoder::kEscapeHoldMicros);
    std::vector<pc::Key> keys;
    pc::Key key;
    while (decoder.next(key)) keys.push_back(key);
    return keys;
}

// The layout comes last with a default, so just the Linux console rows have to name one.
struct Case {
    const char* name;
    std::vector<Input> input;
    const char* expected;  // ascii:scan of each key
    KeyLayout layout = KeyLayout::Xterm;
};

TEST(KeyDecoder, DecodesWhatTheTerminalDelivers) {
    // In the xterm layout curses numbers function keys in groups of twelve: F13 starts Shift, F25
    // Ctrl, F37 Ctrl-Shift and F49 Alt. F21 is thus 21 - 12 = 9, Shift-F9, scan 54h + 8 = 5Ch. The
    // Linux console puts Shift-F1 at F11, so the same code means different keys by layout.
    // Literals such as U"\x1B" U"a" are split because a hex escape would otherwise swallow the
    // following a or digit. Rows with chars and escThen on the same letter differ in timing alone:
    // x gives 2Dh as Alt-X, but 71h when typed.
    const Case cases[] = {
        // Typewriter keys and code page 437.
        {"letter", chars(U"a"), "61:00"},
        {"u umlaut", chars(U"\u00FC"), "81:00"},
        {"sharp s", chars(U"\u00DF"), "E1:00"},
        {"euro sign cannot be typed on the PC", chars(U"\u20AC"), ""},
        {"C1 control is dropped", chars(U"\u0085"), ""},
        {"Enter", chars(U"\r"), "0D:1C"},
        {"keypad Enter", {Code{KEY_ENTER}}, "0D:1C"},
        {"Ctrl-J", chars(U"\n"), "0A:1C"},
        {"Backspace as DEL", chars(U"\x7F"), "08:0E"},
        {"Backspace as Ctrl-H", chars(U"\b"), "08:0E"},
        {"Backspace key code", {Code{KEY_BACKSPACE}}, "08:0E"},
        {"Tab", chars(U"\t"), "09:0F"},
        {"Shift-Tab", {Code{KEY_BTAB}}, "00:0F"},
        {"Ctrl-C", chars(U"\x03"), "03:00"},
        {"Ctrl-Z", chars(U"\x1A"), "1A:00"},
        {"Ctrl-Space", {char32_t{0}}, "00:03"},
        // Function keys through terminfo.
        {"F1", {Code{KEY_F(1)}}, "00:3B"},
        {"F10", {Code{KEY_F(10)}}, "00:44"},
        {"F11", {Code{KEY_F(11)}}, "00:85"},
        {"Shift-F1 (F13)", {Code{KEY_F(13)}}, "00:54"},
        {"Shift-F9 (F21)", {Code{KEY_F(21)}}, "00:5C"},
        {"Shift-F10 (F22)", {Code{KEY_F(22)}}, "00:5D"},
        {"Ctrl-F1 (F25)", {Code{KEY_F(25)}}, "00:5E"},
        {"Ctrl-Shift-F10 counts as Ctrl (F46)", {Code{KEY_F(46)}}, "00:67"},
        {"Alt-F1 (F49)", {Code{KEY_F(49)}}, "00:68"},
        {"Alt-F9 (F57)", {Code{KEY_F(57)}}, "00:70"},
        {"Alt-F10 (F58)", {Code{KEY_F(58)}}, "00:71"},
        {"Linux console Shift-F1 (F11)", {Code{KEY_F(11)}}, "00:54", KeyLayout::LinuxConsole},
        {"Linux console Shift-F10 (F20)", {Code{KEY_F(20)}}, "00:5D", KeyLayout::LinuxConsole},
        {"Linux console has no F21", {Code{KEY_F(21)}}, "", KeyLayout::LinuxConsole},
        // Cursor and editing keys.
        {"Home", {Code{KEY_HOME}}, "00:47"},
        {"Up", {Code{KEY_UP}}, "00:48"},
        {"PgUp", {Code{KEY_PPAGE}}, "00:49"},
        {"Left", {Code{KEY_LEFT}}, "00:4B"},
        {"Right", {Code{KEY_RIGHT}}, "00:4D"},
        {"End", {Code{KEY_END}}, "00:4F"},
        {"Down", {Code{KEY_DOWN}}, "00:50"},
        {"PgDn", {Code{KEY_NPAGE}}, "00:51"},
        {"Ins", {Code{KEY_IC}}, "00:52"},
        {"Del", {Code{KEY_DC}}, "00:53"},
        {"Shift-Left is Left", {Code{KEY_SLEFT}}, "00:4B"},
        {"VT220 Find is Home", {Code{KEY_FIND}}, "00:47"},
        {"Ctrl-Left by extended name", {Code{0x220, "kLFT5"}}, "00:73"},
        {"Alt-Del by extended name", {Code{0x221, "kDC3"}}, "00:A3"},
        {"unknown key code", {Code{KEY_RESIZE, "KEY_RESIZE"}}, ""},
        // Escape sequences that terminfo of the terminal in use does not know.
        {"xterm Shift-F9", chars(U"\x1B[20;2~"), "00:5C"},
        {"xterm Shift-F10", chars(U"\x1B[21;2~"), "00:5D"},
        {"xterm Alt-F9", chars(U"\x1B[20;3~"), "00:70"},
        {"xterm Alt-F10", chars(U"\x1B[21;3~"), "00:71"},
        {"xterm Ctrl-F1", chars(U"\x1B[1;5P"), "00:5E"},
        {"xterm Shift-F4", chars(U"\x1B[1;2S"), "00:57"},
        {"SS3 F1", chars(U"\x1BOP"), "00:3B"},
        {"old modified SS3 Shift-F2", chars(U"\x1BO2Q"), "00:55"},
        {"VT220 F5", chars(U"\x1B[15~"), "00:3F"},
        {"rxvt F1", chars(U"\x1B[11~"), "00:3B"},
        {"Linux console F3", chars(U"\x1B[[C"), "00:3D"},
        {"cursor up", chars(U"\x1B[A"), "00:48"},
        {"Ctrl-Right", chars(U"\x1B[1;5C"), "00:74"},
        {"Alt-Home", chars(U"\x1B[1;3H"), "00:97"},
        {"Del", chars(U"\x1B[3~"), "00:53"},
        {"application keypad 7", chars(U"\x1BOw"), "37:00"},
        {"Shift-Tab sequence", chars(U"\x1B[Z"), "00:0F"},
        {"unknown sequence is dropped", chars(U"\x1B[99~"), ""},
        {"focus report is dropped", chars(U"\x1B[I"), ""},
        {"sequence with private marker is dropped", chars(U"\x1B[<0;1;2M"), ""},
        {"key after a sequence",
         chars(U"\x1B[A"
               U"x"),
         "00:48 78:00"},
        // Esc typed by hand, and its alternatives.
        {"lone Esc after the wait", chars(U"\x1B"), "1B:01"},
        {"Esc Esc is one Esc at once", escThen(U"\x1B"), "1B:01"},
        {"Esc Esc in one burst is one Esc as well", chars(U"\x1B\x1B"), "1B:01"},
        {"Esc 1 is F1", escThen(U"1"), "00:3B"},
        {"Esc 9 is F9", escThen(U"9"), "00:43"},
        {"Esc 0 is F10", escThen(U"0"), "00:44"},
        {"Esc u is Shift-F9", escThen(U"u"), "00:5C"},
        {"Esc D is Shift-F10", escThen(U"D"), "00:5D"},
        {"Esc p is Alt-F9", escThen(U"p"), "00:70"},
        {"Esc q is Alt-F10", escThen(U"q"), "00:71"},
        {"Esc x is Alt-F10", escThen(U"x"), "00:71"},
        {"Esc then another letter is both", escThen(U"k"), "1B:01 6B:00"},
        {"Esc then Enter is both", escThen(U"\r"), "1B:01 0D:1C"},
        {"Esc then a key code is both", escThen({Code{KEY_F(1)}}), "1B:01 00:3B"},
        {"Esc then [ and nothing is typed as it came", escThen(U"["), "1B:01 5B:00"},
        {"sequence broken by a control byte", chars(U"\x1B[2\r"), "1B:01 5B:00 32:00 0D:1C"},
        {"sequence broken by a new Esc", chars(U"\x1B[1\x1B"), "1B:01 5B:00 31:00 1B:01"},
        // Esc and a key in one burst: that key with Alt, as the PC keyboard gives it.
        {"Alt-x is Alt-X, not Alt-F10", chars(U"\x1Bx"), "00:2D"},
        {"Alt-Q (with Shift) is Alt-Q", chars(U"\x1BQ"), "00:10"},
        {"Alt-u is Alt-U, not Shift-F9", chars(U"\x1Bu"), "00:16"},
        {"Alt-p", chars(U"\x1Bp"), "00:19"},
        {"Alt-a",
         chars(U"\x1B"
               U"a"),
         "00:1E"},
        {"Alt-m", chars(U"\x1Bm"), "00:32"},
        {"Alt-1",
         chars(U"\x1B"
               U"1"),
         "00:78"},
        {"Alt-5 is not F5",
         chars(U"\x1B"
               U"5"),
         "00:7C"},
        {"Alt-0",
         chars(U"\x1B"
               U"0"),
         "00:81"},
        {"Alt-= ", chars(U"\x1B="), "00:83"},
        {"Alt-! is Alt-1", chars(U"\x1B!"), "00:78"},
        {"Alt-backslash", chars(U"\x1B\\"), "00:2B"},
        {"Alt-/", chars(U"\x1B/"), "00:35"},
        {"Alt-Enter", chars(U"\x1B\r"), "00:1C"},
        {"Alt-Backspace", chars(U"\x1B\x7F"), "00:0E"},
        {"Alt-Backspace as key code", {char32_t{0x1B}, Code{KEY_BACKSPACE}}, "00:0E"},
        {"Alt-Tab", chars(U"\x1B\t"), "00:A5"},
        {"Alt-Space is a blank", chars(U"\x1B "), "20:39"},
        {"Alt-O and nothing after it", chars(U"\x1BO"), "00:18"},
        {"Alt-[ and nothing after it", chars(U"\x1B["), "00:1A"},
        {"Alt with a key the PC lacks is dropped", chars(U"\x1B\u00FC"), ""},
        {"Alt-Ctrl-x is dropped", chars(U"\x1B\x18"), ""},
        {"Esc before a function key code is Alt-F1", {char32_t{0x1B}, Code{KEY_F(1)}}, "00:68"},
        {"Esc before Up is Alt-Up", {char32_t{0x1B}, Code{KEY_UP}}, "00:98"},
        {"Alt-x then x", chars(U"\x1Bxx"), "00:2D 78:00"},
    };
    for (const Case& c : cases) {
        // EXPECT lets the remaining rows run after a mismatch, and the name tells which row
        // failed.
        EXPECT_EQ(show(decode(c.input, c.layout)), c.expected) << c.name;
    }
}

TEST(KeyDecoder, AnEscWaitsForWhatFollowsButNotForLong) {
    KeyDecoder decoder;
    pc::Key key;
    decoder.feedChar(0x1B, 0);
    // One microsecond before the limit the Esc must still be held back, with nothing to fetch.
    decoder.tick(KeyDecoder::kEscapeHoldMicros - 1);
    EXPECT_FALSE(decoder.next(key));
    EXPECT_TRUE(decoder.holding());
    // The digit comes late, but before the wait is over: F1.
    decoder.feedChar(U'1', KeyDecoder::kEscapeHoldMicros - 1);
    // The digit came long after the burst had ended, so it selects F1 (3Bh) and not Alt-1 (78h).
    // The Esc is used up and yields no key of its own.
    ASSERT_TRUE(decoder.next(key));
    EXPECT_EQ(key.ascii, 0);
    EXPECT_EQ(key.scan, 0x3B);

    // After the wait the Esc is a plain Esc, and the digit a plain digit.
    decoder.feedChar(0x1B, 1000000);
    // The limit itself already counts as over: a tick at exactly kEscapeHoldMicros releases the
    // Esc.
    decoder.tick(1000000 + KeyDecoder::kEscapeHoldMicros);
    EXPECT_FALSE(decoder.holding());
    decoder.feedChar(U'1', 1000000 + KeyDecoder::kEscapeHoldMicros + 1);
    ASSERT_TRUE(decoder.next(key));
    // Order matters here: the released Esc has to come out ahead of the digit that followed it.
    EXPECT_EQ(key.ascii, 0x1B);
    ASSERT_TRUE(decoder.next(key));
    EXPECT_EQ(key.ascii, '1');
    // Nothing is left over, so the digit was not also turned into F1.
    EXPECT_FALSE(decoder.next(key));
}

TEST(KeyDecoder, TheAltBurstEndsAFewMillisecondsAfterTheEsc) {
    struct Timing {
        uint64_t gap;
        const char* expected;
    };
    // The rows sit on both sides of the two limits. The burst includes its last microsecond, while
    // the hold excludes its own: at kAltBurstMicros x is still Alt-X, at kEscapeHoldMicros it is
    // already a separate x.
    const Timing timings[] = {
        {0, "00:2D"},                                // one write of the terminal
        {KeyDecoder::kAltBurstMicros, "00:2D"},      // the last moment of the burst
        {KeyDecoder::kAltBurstMicros + 1, "00:71"},  // typed: the alternative
        {KeyDecoder::kEscapeHoldMicros - 1, "00:71"},
        {KeyDecoder::kEscapeHoldMicros, "1B:01 78:00"},  // too late: Esc, then x
    };
    for (const Timing& t : timings) {
        KeyDecoder decoder;
        // F1 arrives 2 s before the Esc. The burst must be measured from the Esc, and the F1
        // appears as "00:3B" at the front of every expected result.
        decoder.feedKeyCode(KEY_F(1), 5000000);  // the key before does not count
        decoder.feedChar(0x1B, 7000000);
        // Ticking before the character, at the same moment, is what releases the Esc in the last
        // row, so that the x then finds nothing held.
        decoder.tick(7000000 + t.gap);
        decoder.feedChar(U'x', 7000000 + t.gap);
        // Counted from the x and not from the Esc, so whatever the x may have left pending is
        // settled as well.
        decoder.tick(7000000 + t.gap + KeyDecoder::kEscapeHoldMicros);
        std::vector<pc::Key> keys;
        pc::Key key;
        while (decoder.next(key)) keys.push_back(key);
        EXPECT_EQ(show(keys), std::string("00:3B ") + t.expected) << "gap " << t.gap;
    }
}

TEST(KeyDecoder, EveryAlternativeIsAnExtendedKeyAndUnambiguous) {
    // Reads the decoder's own table, so a new alternative is checked here without a change to this
    // test.
    const auto table = host::escapeAlternatives();
    // An empty table would let the loop below pass without checking anything.
    ASSERT_FALSE(table.empty());
    for (size_t i = 0; i < table.size(); ++i) {
        const auto& a = table[i];
        const std::vector<pc::Key> keys = decode(escThen({char32_t(a.after)}));
        // Stops before keys[0] is read if nothing came out, and rules out a stray Esc beside the
        // command key.
        ASSERT_EQ(keys.size(), 1u) << a.after;
        EXPECT_EQ(keys[0].ascii, 0) << a.after;
        EXPECT_EQ(keys[0].scan, a.scan) << a.after;
        // The same two keys from a terminal's Alt prefix are never that command key.
        const std::vector<pc::Key> alt = decode({char32_t{0x1B}, char32_t(a.after)});
        // This also demands that every alternative's character has an Alt key on the PC keyboard,
        // since a character without one is dropped and would give no key. For the digit 1 the pair
        // is 3Bh when typed and 78h as Alt-1.
        ASSERT_EQ(alt.size(), 1u) << a.after;
        EXPECT_NE(alt[0].scan, a.scan) << a.after;
        // Neither the introducers of escape sequences nor Esc itself.
        EXPECT_NE(a.after, '[');
        // In one burst, Esc O opens sequences such as Esc O P for F1.
        EXPECT_NE(a.after, 'O');
        // Starting at i + 1 compares each pair once. If two rows shared a character, one of them
        // could not be reached.
        for (size_t j = i + 1; j < table.size(); ++j) EXPECT_NE(a.after, table[j].after);
    }
}

}  // namespace
