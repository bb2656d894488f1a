/*
 * Turns bytes into Intel HEX text and takes such text apart again, one character at a time. On the
 * writing side the data and end records share one record writer, which adds up the checksum while
 * it emits digits. On the reading side a small state machine pairs digits into bytes and keeps the
 * same running sum. After an error it ignores input until the next ':', so a damaged record is
 * reported once.
 */
#include "sim/intel_hex.h"

namespace sim {

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

char* putByte(char* out, uint8_t value, uint8_t& sum) {
    *out++ = kDigits[value >> 4];
    *out++ = kDigits[value & 0x0F];
    sum = static_cast<uint8_t>(sum + value);
    return out;
}

// Lower case is accepted here too, although the writer emits upper case only.
int hexValue(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Record types whose length is fixed by the format.
int fixedLength(uint8_t type) {
    switch (type) {
        case 0x01: return 0;  // end of file
        case 0x02:            // extended segment address
        case 0x04: return 2;  // extended linear address
        case 0x03:            // start segment address
        case 0x05: return 4;  // start linear address
        default: return -1;
    }
}

size_t writeRecord(char* out, uint8_t type, uint16_t address, const uint8_t* data, uint8_t length) {
    char* p = out;
    uint8_t sum = 0;
    *p++ = ':';
    p = putByte(p, length, sum);
    p = putByte(p, static_cast<uint8_t>(address >> 8), sum);
    p = putByte(p, static_cast<uint8_t>(address & 0xFF), sum);
    p = putByte(p, type, sum);
    // The 8-bit counter suffices even for 255 bytes: it stops on reaching 255, before it could
    // wrap.
    for (uint8_t i = 0; i < length; ++i) p = putByte(p, data[i], sum);
    uint8_t ignored = 0;
    // The cast turns 0x100 into 00 when the sum is 0. The end record sums to 01, which gives FF.
    p = putByte(p, static_cast<uint8_t>(0x100 - sum), ignored);
    *p++ = '\r';
    *p++ = '\n';
    return static_cast<size_t>(p - out);
}

}  // namespace

size_t writeHexDataRecord(char* out, uint16_t address, const uint8_t* data, uint8_t length) {
    return writeRecord(out, kHexData, address, data, length);
}

size_t writeHexEndRecord(char* out) { return writeRecord(out, kHexEnd, 0, nullptr, 0); }

std::string encodeIntelHex(const uint8_t* data, size_t size, uint16_t address,
                           uint8_t recordBytes) {
    // A length of 0 would never advance `done`, and the loop would not end.
    if (recordBytes == 0) recordBytes = 16;
    std::string text;
    char record[kHexRecordMaxChars];
    size_t done = 0;
    while (done < size) {
        const size_t left = size - done;
        const uint8_t length = static_cast<uint8_t>(left < recordBytes ? left : recordBytes);
        // Only the low 16 bits of the address are kept, so records past FFFF start again at 0000.
        const size_t n =
            writeHexDataRecord(record, static_cast<uint16_t>(address + done), data + done, length);
        text.append(record, n);
        done += length;
    }
    text.append(record, writeHexEndRecord(record));
    return text;
}

void IntelHexDecoder::reset() {
    state_ = State::Between;
    skipping_ = false;
    error_ = HexError::None;
    digits_ = 0;
    sum_ = 0;
}

IntelHexDecoder::Step IntelHexDecoder::fail(HexError error) {
    error_ = error;
    state_ = State::Between;
    skipping_ = true;
    return Step::Error;
}

IntelHexDecoder::Step IntelHexDecoder::feed(uint8_t c) {
    if (state_ == State::Between) {
        if (c == ':') {
            state_ = State::Digits;
            skipping_ = false;
            digits_ = 0;
            sum_ = 0;
            // The record is filled in place: a caller must use a finished one before feeding the
            // next ':'.
            record_.length = 0;
            return Step::Pending;
        }
        if (skipping_ || c == '\r' || c == '\n' || c == ' ' || c == '\t') return Step::Pending;
        return fail(HexError::BadCharacter);
    }

    if (c == '\r' || c == '\n') return fail(HexError::Truncated);
    const int value = hexValue(c);
    if (value < 0) return fail(HexError::BadDigit);
    if ((digits_++ & 1) == 0) {
        high_ = static_cast<uint8_t>(value);
        return Step::Pending;
    }

    const uint8_t byte = static_cast<uint8_t>(high_ << 4 | value);
    // Counted after the second digit: 2 digits give index 0, 8 give index 3. With 255 data bytes
    // the checksum has index 259, so data stays within 0..254.
    const unsigned index = digits_ / 2 - 1;  // 0 length, 1-2 address, 3 type, then data
    sum_ = static_cast<uint8_t>(sum_ + byte);
    if (index == 0) {
        record_.length = byte;
    } else if (index == 1) {
        record_.address = static_cast<uint16_t>(byte << 8);
    } else if (index == 2) {
        record_.address = static_cast<uint16_t>(record_.address | byte);
    } else if (index == 3) {
        record_.type = byte;
        const int fixed = fixedLength(byte);
        // Checked before any data is taken: ":01000001" already fails at its last digit.
        if (fixed >= 0 && fixed != record_.length) return fail(HexError::BadLength);
    } else if (index < 4u + record_.length) {
        record_.data[index - 4] = byte;
    } else {
        // The checksum byte is already in the sum: 00+00+00+01+FF is 0x100, which wraps to 0.
        if (sum_ != 0) return fail(HexError::BadChecksum);
        state_ = State::Between;
        error_ = HexError::None;
        return Step::Record;
    }
    return Step::Pending;
}

const char* hexErrorName(HexError error) {
    switch (error) {
        case HexError::None: return "none";
        case HexError::BadCharacter: return "bad character between records";
        case HexError::BadDigit: return "bad hex digit";
        case HexError::Truncated: return "record cut short";
        case HexError::BadChecksum: return "bad checksum";
        case HexError::BadLength: return "bad record length";
    }
    return "?";
}

}  // namespace sim
