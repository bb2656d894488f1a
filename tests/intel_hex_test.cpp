/*
 * Tests the Intel HEX writer against known text and the decoder against both the writer's output
 * and hand-made records. The decoder takes one character at a time and answers with a finished
 * record, an error or nothing yet; the helper below collects these answers in two lists. The tests
 * rely on its state surviving an error, because it must find the next record by itself.
 */
#include "sim/intel_hex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using sim::HexError;
using sim::IntelHexDecoder;
using Step = IntelHexDecoder::Step;

// What the decoder makes of a text: the records it completed and the errors it reported,
// in order.
struct Decoded {
    std::vector<sim::HexRecord> records;
    std::vector<HexError> errors;
};

Decoded decode(const std::string& text) {
    // One decoder serves the whole text, so what an error leaves behind affects the records after
    // it. Records and errors are fetched at the very step that announces them.
    IntelHexDecoder decoder;
    Decoded out;
    for (const char c : text) {
        switch (decoder.feed(static_cast<uint8_t>(c))) {
            case Step::Record: out.records.push_back(decoder.record()); break;
            case Step::Error: out.errors.push_back(decoder.error()); break;
            case Step::Pending: break;
        }
    }
    return out;
}

TEST(IntelHex, WritesTheTextbookRecordAndTheEndRecord) {
    // The usual example of the format: 16 bytes at 0100h with checksum 40h.
    const uint8_t data[] = {0x21, 0x46, 0x01, 0x36, 0x01, 0x21, 0x47, 0x01,
                            0x36, 0x00, 0x7E, 0xFE, 0x09, 0xD2, 0x19, 0x01};
    char text[sim::kHexRecordMaxChars];
    // The checksum makes all bytes of the record add up to 0 modulo 256: length, address and data
    // here sum to 3C0h, and C0h + 40h = 100h. The text is not taken as null-terminated; n gives
    // its length.
    const size_t n = sim::writeHexDataRecord(text, 0x0100, data, sizeof data);
    EXPECT_EQ(std::string(text, n), ":10010000214601360121470136007EFE09D2190140\r\n");
    EXPECT_EQ(std::string(text, sim::writeHexEndRecord(text)), ":00000001FF\r\n");
}

TEST(IntelHex, EncodeSplitsIntoRecordsWithRunningAddresses) {
    std::vector<uint8_t> data(40);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
    const std::string text = sim::encodeIntelHex(data.data(), data.size(), 0xFFF0, 16);
    const Decoded d = decode(text);
    ASSERT_TRUE(d.errors.empty());
    // 40 bytes at 16 per record give 16 + 16 + 8, and the end record is the fourth.
    ASSERT_EQ(d.records.size(), 4u);
    EXPECT_EQ(d.records[0].address, 0xFFF0);
    EXPECT_EQ(d.records[1].address, 0x0000);  // 16-bit addresses wrap
    EXPECT_EQ(d.records[2].address, 0x0010);
    EXPECT_EQ(d.records[2].length, 8);
    EXPECT_EQ(d.records[3].type, sim::kHexEnd);
    // 13 characters are the 11 of the end record plus CR and LF.
    EXPECT_EQ(text.substr(text.size() - 13), ":00000001FF\r\n");
}

TEST(IntelHex, RoundTripOfAFullRecordAndOddLengths) {
    // 255 is the most a length byte can express. 600 is not a multiple of 7, 32 or 255, so these
    // sizes also produce a short last record: with 7 it holds 5 bytes, with 255 it holds 90.
    for (const uint8_t per : {uint8_t{1}, uint8_t{7}, uint8_t{32}, uint8_t{255}}) {
        std::vector<uint8_t> data(600);
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 37 + 11);
        const Decoded d = decode(sim::encodeIntelHex(data.data(), data.size(), 0x1234, per));
        ASSERT_TRUE(d.errors.empty()) << "record bytes " << int(per);
        std::vector<uint8_t> back;
        uint16_t expected = 0x1234;
        for (const auto& r : d.records) {
            if (r.type != sim::kHexData) continue;
            EXPECT_EQ(r.address, expected);
            back.insert(back.end(), r.data.begin(), r.data.begin() + r.length);
            expected = static_cast<uint16_t>(expected + r.length);
        }
        EXPECT_EQ(back, data) << "record bytes " << int(per);
    }
}

TEST(IntelHex, DecoderTakesLowerCaseAndSkipsLineEndsAndBlanks) {
    const Decoded d = decode("\r\n  :0300300002337a1e\n\n\t:00000001ff\r\n");
    ASSERT_TRUE(d.errors.empty());
    ASSERT_EQ(d.records.size(), 2u);
    EXPECT_EQ(d.records[0].address, 0x0030);
    EXPECT_EQ(d.records[0].data[1], 0x33);
    EXPECT_EQ(d.records[1].type, sim::kHexEnd);
}

TEST(IntelHex, DecoderReportsEachKindOfBadRecordAndRecovers) {
    struct Case {
        const char* name;
        const char* bad;
        HexError error;
    };
    // Apart from its one defect a row is kept valid, so that no other error can come first. The
    // end record with data has the right checksum, 01 + 01 + FF + FF = 200h. With length 04 the
    // decoder takes the checksum 1E as the fourth data byte and meets the line end where the
    // checksum belongs.
    const Case cases[] = {
        {"checksum", ":0300300002337A1F", HexError::BadChecksum},
        {"digit", ":03003000023G7A1E", HexError::BadDigit},
        {"cut short by the line end", ":0300300002337A\n", HexError::Truncated},
        {"length larger than the data", ":0400300002337A1E\r\n", HexError::Truncated},
        {"garbage between records", "x", HexError::BadCharacter},
        {"digits after the checksum", ":0300300002337A1E00", HexError::BadCharacter},
        {"end record with data", ":01000001FFFF", HexError::BadLength},
    };
    for (const Case& c : cases) {
        // After the error, everything up to the next ':' is skipped and the next record
        // decodes as usual.
        const Decoded d = decode(std::string(c.bad) + "junk\r\n:0300300002337A1E\r\n");
        // Exactly one error: the "junk" and the rest of the bad line must not be reported again.
        ASSERT_EQ(d.errors.size(), 1u) << c.name;
        EXPECT_EQ(d.errors[0], c.error) << c.name << ": " << sim::hexErrorName(d.errors[0]);
        ASSERT_FALSE(d.records.empty()) << c.name;
        // The last record is checked, not the first, because the row with digits after the
        // checksum completes a good record before its error.
        EXPECT_EQ(d.records.back().address, 0x0030) << c.name;
    }
}

}  // namespace
