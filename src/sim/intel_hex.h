// Intel HEX, the text format in which the programmer takes and gives its buffer:
// ":LLAAAATT<data>CC" with LL data bytes, a 16-bit address AAAA, a record type TT (00 data,
// 01 end of file) and a checksum CC that makes the sum of all record bytes 0 modulo 256.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace sim {

constexpr uint8_t kHexData = 0x00;
constexpr uint8_t kHexEnd = 0x01;

// The longest record text: ':', 255 data bytes, and the CR LF that ends it.
constexpr size_t kHexRecordMaxChars = 1 + 2 * (1 + 2 + 1 + 255 + 1) + 2;

// Writes one data record ended by CR LF into `out` (room for kHexRecordMaxChars) and
// returns the number of characters written. Nothing is allocated.
size_t writeHexDataRecord(char* out, uint16_t address, const uint8_t* data, uint8_t length);
// Writes ":00000001FF" CR LF.
size_t writeHexEndRecord(char* out);

// A whole image: data records of `recordBytes` (1..255) from `address` on, then the end
// record. For tools and tests; the device writes record by record.
std::string encodeIntelHex(const uint8_t* data, size_t size, uint16_t address = 0,
                           uint8_t recordBytes = 16);

struct HexRecord {
    uint8_t type = 0;
    uint16_t address = 0;
    uint8_t length = 0;
    std::array<uint8_t, 255> data{};
};

enum class HexError : uint8_t {
    None,
    BadCharacter,  // something other than ':' or a line end between records
    BadDigit,      // not a hexadecimal digit inside a record
    Truncated,     // the line ended before the record's checksum
    BadChecksum,
    BadLength,  // a record type with a fixed length (end of file: 0) has another
};

// Takes a stream of characters, one at a time, as they arrive on the line. Line ends and
// blanks between records are skipped. A record is complete with the last digit of its
// checksum; after an error the decoder waits for the next ':'.
class IntelHexDecoder {
public:
    enum class Step : uint8_t { Pending, Record, Error };

    Step feed(uint8_t c);
    void reset();

    // The record that the last Step::Record completed.
    const HexRecord& record() const { return record_; }
    // The fault that the last Step::Error reported.
    HexError error() const { return error_; }
    // True while a record has begun and is not complete.
    bool inRecord() const { return state_ != State::Between; }

private:
    enum class State : uint8_t { Between, Digits };
    Step fail(HexError error);

    State state_ = State::Between;
    bool skipping_ = false;  // after an error: everything up to the next ':' is ignored
    HexRecord record_;
    HexError error_ = HexError::None;
    uint16_t digits_ = 0;  // hex digits taken in the current record
    uint8_t high_ = 0;     // the first digit of a byte
    uint8_t sum_ = 0;
};

const char* hexErrorName(HexError error);

}  // namespace sim
