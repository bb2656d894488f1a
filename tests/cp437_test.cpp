/*
 * Checks the code page 437 conversions in both directions: bytes to glyphs and UTF-8, code points
 * back to bytes, and whole names. Fixed samples pin single glyphs, and a round trip over the bytes
 * 1 to 255 finds places where the two directions disagree. The samples are needed beside it, since
 * an error made alike in both directions survives a round trip. The remaining tests cover
 * refusals: -1 for a character without a byte, false for a name that does not fit its buffer.
 */
#include "pc/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string utf8Of(uint8_t byte) {
    char out[4];
    const int n = pc::cp437ToUtf8(byte, out);
    // Built from the returned length, so the bytes need no terminator.
    return std::string(out, static_cast<size_t>(n));
}

struct GlyphCase {
    const char* name;
    uint8_t byte;
    // Compared byte by byte, so the compiler must encode narrow string literals as UTF-8.
    const char* utf8;
};

TEST(Cp437, TellingBytesShowTheirPcGlyph) {
    const GlyphCase cases[] = {
        {"empty cell", 0x00, " "},
        {"smiley", 0x01, "\u263A"},
        {"inverse smiley", 0x02, "\u263B"},
        {"heart", 0x03, "\u2665"},
        {"bell shows a bullet", 0x07, "\u2022"},
        {"line feed shows a ring", 0x0A, "\u25D9"},
        {"up triangle", 0x1E, "\u25B2"},
        {"down triangle", 0x1F, "\u25BC"},
        {"blank", 0x20, " "},
        {"letter", 0x41, "A"},
        {"tilde", 0x7E, "~"},
        {"house", 0x7F, "\u2302"},
        {"C cedilla", 0x80, "\u00C7"},
        {"u umlaut", 0x81, "\u00FC"},
        {"a umlaut", 0x84, "\u00E4"},
        {"A umlaut", 0x8E, "\u00C4"},
        {"o umlaut", 0x94, "\u00F6"},
        {"O umlaut", 0x99, "\u00D6"},
        {"U umlaut", 0x9A, "\u00DC"},
        {"peseta", 0x9E, "\u20A7"},
        {"light shade", 0xB0, "\u2591"},
        {"vertical line", 0xB3, "\u2502"},
        {"double top left", 0xC9, "\u2554"},
        {"double horizontal", 0xCD, "\u2550"},
        {"full block", 0xDB, "\u2588"},
        {"sharp s", 0xE1, "\u00DF"},
        {"micro", 0xE6, "\u00B5"},
        {"degree", 0xF8, "\u00B0"},
        {"square", 0xFE, "\u25A0"},
        {"no-break space", 0xFF, "\u00A0"},
    };
    for (const GlyphCase& c : cases) {
        EXPECT_EQ(utf8Of(c.byte), c.utf8) << c.name;
    }
}

TEST(Cp437, EveryByteButTheEmptyCellRoundTrips) {
    // Byte 0 is left out because it shows a blank like 0x20, and the blank can lead back to one
    // byte only, 0x20.
    for (int byte = 1; byte < 256; ++byte) {
        const char32_t glyph = pc::cp437Glyph(static_cast<uint8_t>(byte));
        EXPECT_EQ(pc::unicodeToCp437(glyph), byte) << "byte " << byte;
        // The UTF-8 form decodes to the same code point.
        char out[4];
        const int n = pc::cp437ToUtf8(static_cast<uint8_t>(byte), out);
        const auto* u = reinterpret_cast<const unsigned char*>(out);
        // Stays 0 for a length other than 1 to 3, which then fails the comparison. Example: 0x81
        // gives C3 BC, and (3 << 6) | 0x3C is 0xFC, the u umlaut.
        char32_t decoded = 0;
        if (n == 1) decoded = u[0];
        if (n == 2) decoded = static_cast<char32_t>(((u[0] & 0x1F) << 6) | (u[1] & 0x3F));
        if (n == 3)
            decoded =
                static_cast<char32_t>(((u[0] & 0x0F) << 12) | ((u[1] & 0x3F) << 6) | (u[2] & 0x3F));
        EXPECT_EQ(decoded, glyph) << "byte " << byte;
    }
    EXPECT_EQ(pc::cp437Glyph(0x00), U' ');
}

TEST(Cp437, TypedCharactersWithoutAPlaceAreRefused) {
    EXPECT_EQ(pc::unicodeToCp437(U'\u20AC'), -1);  // euro sign
    EXPECT_EQ(pc::unicodeToCp437(U'\u00C0'), -1);  // A grave: not in the code page
    EXPECT_EQ(pc::unicodeToCp437(U'\u4E2D'), -1);
    EXPECT_EQ(pc::unicodeToCp437(U'\U0001F600'), -1);
    // Look-alikes of the Greek row are accepted.
    EXPECT_EQ(pc::unicodeToCp437(U'\u03B2'), 0xE1);
    // Not a round trip: 0xE6 itself shows as U+00B5, the micro sign.
    EXPECT_EQ(pc::unicodeToCp437(U'\u03BC'), 0xE6);
}

TEST(Cp437, NamesKeepAsciiAndControlBytesAndConvertTheUpperHalf) {
    char out[64];
    ASSERT_TRUE(pc::cp437NameToUtf8("Men\x81.TXT", out, sizeof out));
    EXPECT_STREQ(out, "Men\u00FC.TXT");
    // In names 0x01 and 0x7F stay as they are, where the glyph functions give a smiley and a
    // house. The z also ends the hex escape; a letter from a to f would be read as part of it.
    ASSERT_TRUE(pc::cp437NameToUtf8("a\x01z\x7F", out, sizeof out));
    EXPECT_STREQ(out, "a\x01z\x7F");
    ASSERT_TRUE(pc::cp437NameToUtf8("\xC9\xCD", out, sizeof out));
    EXPECT_STREQ(out, "\u2554\u2550");
    ASSERT_TRUE(pc::cp437NameToUtf8("", out, sizeof out));
    EXPECT_STREQ(out, "");
}

TEST(Cp437, NamesThatDoNotFitAreRefused) {
    char out[6];
    // "ABCDE" needs 6 bytes with its terminator.
    EXPECT_TRUE(pc::cp437NameToUtf8("ABCDE", out, sizeof out));
    // Six characters and the terminator need 7 bytes, one more than there are.
    EXPECT_FALSE(pc::cp437NameToUtf8("ABCDEF", out, sizeof out));
    // Four ASCII bytes and a two-byte umlaut need 7.
    EXPECT_FALSE(pc::cp437NameToUtf8("ABCD\x81", out, sizeof out));
    // Even an empty name needs a byte for its terminator.
    EXPECT_FALSE(pc::cp437NameToUtf8("", out, 0));
}

}  // namespace
