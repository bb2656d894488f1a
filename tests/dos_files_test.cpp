// DOS text and binary mode on the host file system.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "pc/services.h"
#include "support/scripted_pc.h"

using namespace testsupport;

namespace {

// Opens and reads inside pc.run, with the bytes gathered through the captured reference. A failed
// ASSERT in the lambda leaves only the lambda, so a failed open is reported and yields an empty
// string. The function itself returns a value, which rules out ASSERT here and is why the run's
// status is checked with EXPECT.
std::string readAll(ScriptedPc& pc, const char* name, const char* mode) {
    std::string got;
    EXPECT_EQ(pc.run(
                  [&] {
                      pc::DosFile f = pc::dosFopen(name, mode);
                      ASSERT_NE(f, pc::kNoFile);
                      // c is an int so that the byte 0xFF (255) stays distinct from the negative
                      // end mark, and a NUL does not stop the loop.
                      for (int c; (c = pc::dosFgetc(f)) >= 0;) got += static_cast<char>(c);
                      pc::dosFclose(f);
                  },
                  sec(1)),
              0);
    return got;
}

TEST(DosFiles, TextModeReading) {
    struct Case {
        const char* name;
        // A std::string, because one case holds a NUL and gives its length explicitly.
        std::string file;
        std::string delivered;
    } cases[] = {
        {"CR LF arrives as LF", "a\r\nb\r\n", "a\nb\n"},
        {"a lone CR stays", "a\rb\r", "a\rb\r"},
        {"CR CR LF", "\r\r\n", "\r\n"},
        {"Ctrl-Z ends the data",
         "ab\x1A"
         "cd",
         "ab"},
        {"CR before Ctrl-Z", "a\r\x1Azz", "a\r"},
        {"NUL and high bytes pass", std::string("\0\xFF\x81", 3), std::string("\0\xFF\x81", 3)},
    };
    for (const Case& c : cases) {
        ScriptedPc pc;
        pc.files().writeFile("F", c.file);
        EXPECT_EQ(readAll(pc, "F", "r"), c.delivered) << c.name;
        // The same file in binary mode must come back unchanged, including the CRs, the Ctrl-Z and
        // what follows it.
        EXPECT_EQ(readAll(pc, "F", "rb"), c.file) << c.name << " (binary)";
    }
}

TEST(DosFiles, TextModeAcrossTheReadBuffer) {
    ScriptedPc pc;
    // The CR becomes the file's 4096th byte and the LF its 4097th, so a reader that fetches 4096
    // bytes at a time meets the pair in two separate blocks and must still join it.
    std::string file(4095, 'x');
    file += "\r\n";
    pc.files().writeFile("BIG", file);
    EXPECT_EQ(readAll(pc, "BIG", "r"), std::string(4095, 'x') + "\n");
}

TEST(DosFiles, TextModeWritingStoresLfAsCrLf) {
    ScriptedPc pc;
    size_t written = 0;
    ASSERT_EQ(pc.run(
                  [&] {
                      pc::DosFile f = pc::dosFopen("OUT", "w");
                      // The count returned is of the caller's bytes: 6 here, although 8 are stored
                      // because each of the two LFs gains a CR. The lone CR and the Ctrl-Z are
                      // written as they are.
                      written = pc::dosFwrite("a\nb\r\x1A\n", 1, 6, f);
                      EXPECT_EQ(pc::dosFclose(f), 0);
                      pc::DosFile g = pc::dosFopen("BIN", "wb");
                      pc::dosFwrite("a\nb", 1, 3, g);
                      pc::dosFclose(g);
                  },
                  sec(1)),
              0);
    EXPECT_EQ(written, 6u);
    EXPECT_EQ(pc.files().readFile("OUT"), "a\r\nb\r\x1A\r\n");
    EXPECT_EQ(pc.files().readFile("BIN"), "a\nb");
}

// The translation goes through a buffer of its own: line feeds next to its end, runs
// longer than it and a block of line feeds only come out whole and in order.
TEST(DosFiles, TextModeWritingAcrossTheWriteBuffer) {
    // The cycling alphabet makes a lost, repeated or misplaced block visible in the comparison.
    // Positions must be below size, since data[i] is not range-checked.
    auto withLineFeedsAt = [](size_t size, std::initializer_list<size_t> at) {
        std::string data;
        for (size_t i = 0; i < size; ++i) data += static_cast<char>('a' + i % 26);
        for (const size_t i : at) data[i] = '\n';
        return data;
    };
    // Each line feed shifts the output by one byte. In the last case the LF at 0 moves the one at
    // 1022 to output bytes 1023 and 1024, so its CR and LF lie on either side of a 1024-byte
    // boundary.
    const std::string cases[] = {
        withLineFeedsAt(3000, {1020, 1021, 1022, 1023, 1024, 2045, 2046}),
        withLineFeedsAt(5000, {}),
        std::string(1500, '\n'),
        withLineFeedsAt(2048, {0, 1022, 2047}),
    };
    for (const std::string& data : cases) {
        ScriptedPc pc;
        size_t written = 0;
        ASSERT_EQ(pc.run(
                      [&] {
                          pc::DosFile f = pc::dosFopen("OUT", "w");
                          written = pc::dosFwrite(data.data(), 1, data.size(), f);
                          pc::dosFclose(f);
                      },
                      sec(1)),
                  0);
        std::string expected;
        for (const char c : data) {
            if (c == '\n') expected += '\r';
            expected += c;
        }
        // Added CRs do not count: 1500 line feeds report 1500, though 3000 bytes are stored.
        EXPECT_EQ(written, data.size());
        EXPECT_EQ(pc.files().readFile("OUT"), expected) << data.size() << " bytes";
    }
}

TEST(DosFiles, WriteAndCloseFailuresAreReported) {
    ScriptedPc pc;
    // The budget counts stored bytes, so the CR added before the LF uses up one of the five.
    pc.files().failWritesAfter(5);
    size_t written = 0;
    int closed = 0;
    ASSERT_EQ(pc.run(
                  [&] {
                      pc::DosFile f = pc::dosFopen("OUT", "w");
                      written = pc::dosFwrite("ab\ncdef", 1, 7, f);
                      closed = pc::dosFclose(f);
                  },
                  sec(1)),
              0);
    EXPECT_EQ(written, 4u);  // "ab\r\nc" reached the disk: a, b, LF and c
    EXPECT_EQ(closed, 0);

    // A fresh PC has no write budget, so the close is the only step that fails. closed still holds
    // 0 from above, so the -1 can come only from this close.
    ScriptedPc other;
    other.files().failCloses(true);
    ASSERT_EQ(other.run(
                  [&] {
                      pc::DosFile f = pc::dosFopen("OUT", "w");
                      pc::dosFwrite("x", 1, 1, f);
                      closed = pc::dosFclose(f);
                  },
                  sec(1)),
              0);
    EXPECT_EQ(closed, -1);
}

TEST(DosFiles, OpenFailuresAndNames) {
    ScriptedPc pc;
    std::filesystem::create_directory(pc.files().path("DIR"));
    // The literal is split before the e because a hex escape takes every hex digit that follows,
    // and e is one.
    pc.files().writeFile(
        "Gr\xC3\xBC\xC3\x9F"
        "e",
        "umlaut");  // "Grüße" on the host
    ASSERT_EQ(pc.run(
                  [&] {
                      EXPECT_EQ(pc::dosFopen("MISSING", "r"), pc::kNoFile);
                      EXPECT_EQ(pc::dosFopen("DIR", "r"), pc::kNoFile);
                      EXPECT_EQ(pc::dosFopen("DIR", "w"), pc::kNoFile);
                      EXPECT_EQ(pc::dosFopen("nofolder/x", "w"), pc::kNoFile);
                      EXPECT_EQ(pc::dosFopen("", "r"), pc::kNoFile);
                      EXPECT_EQ(pc::dosAccess("DIR"), 0);
                      pc::DosFile f = pc::dosFopen(
                          "Gr\x81\xE1"
                          "e",
                          "r");  // CP437 ü and ß
                      EXPECT_NE(f, pc::kNoFile);
                      // The first letter of the contents shows that the CP437 name reached the
                      // file with the UTF-8 name. The handle is left open on purpose: closing it
                      // here would empty the check after the run of its meaning.
                      EXPECT_EQ(pc::dosFgetc(f), 'u');
                  },
                  sec(1)),
              0);
    EXPECT_EQ(pc.files().openFiles(), 0);  // closed at exit, as DOS does
}

}  // namespace
