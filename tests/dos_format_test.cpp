// Formatted output with the PC's 16-bit integers.
#include <gtest/gtest.h>

#include <string>

#include "pc/services.h"

namespace {

// Each value is formatted through one lambda and buffer, then compared as text; plain integer
// conversions take 16 bits, %ld more.
TEST(DosFormat, SixteenBitIntegers) {
    struct Case {
        std::string expected;
        std::string got;
    };
    char b[64];
    // Returns a copy because every call overwrites b, and all cases are built before the first
    // comparison.
    auto f = [&](auto... args) {
        pc::dosSprintf(b, sizeof b, args...);
        return std::string(b);
    };
    // As int8_t, 0x9B is -101; widened to 16 bits it is FF9B, hence four digits.
    const Case cases[] = {
        {"ff9b", f("%x", static_cast<int16_t>(static_cast<int8_t>(0x9B)))},
        {"ff80", f("%02x", static_cast<int16_t>(static_cast<int8_t>(0x80)))},
        {"1b", f("%02x", 0x9B & 0x7F)},
        {"0a", f("%02x", 10)},
        {"-1", f("%d", 0xFFFF)},
        {"2580", f("%x", 9600)},
        {"12c", f("%x", 300)},
        {"00AF", f("%04X", 0xAF)},
        {"   7", f("%4d", 7)},
        {"   1", f("%4s", "1")},
        {" 1.5", f("%4s", "1.5")},
        {"12345", f("%4s", "12345")},
        {"N", f("%c", 'N')},
        {"a%b", f("a%%b")},
        {"-32768", f("%d", 0x8000)},
        {"65535", f("%u", -1)},
        {"100000", f("%ld", 100000L)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(DosFormat, OutputThatDoesNotFitIsCutAndTerminated) {
    char b[5];
    // Five bytes hold four characters and the terminator, yet the result counts all eight.
    const int n = pc::dosSprintf(b, sizeof b, "%s", "abcdefgh");
    EXPECT_EQ(n, 8);
    EXPECT_STREQ(b, "abcd");
}

}  // namespace
