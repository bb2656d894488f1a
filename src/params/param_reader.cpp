// The scanf-like conversions of the parameter file's reader.
#include "params/param_reader.h"

namespace {

constexpr int kEnd = -1;

// White space as the C library's scanf knows it.
bool isBlank(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int hexDigit(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The first byte that is not white space; kEnd at the end of the data.
int firstAfterBlanks(pc::DosFile file) {
    int c = pc::dosFgetc(file);
    while (isBlank(c)) c = pc::dosFgetc(file);
    return c;
}

}  // namespace

void scanBlanks(pc::DosFile file) { pc::dosUngetc(firstAfterBlanks(file), file); }

int16_t scanHex(pc::DosFile file, int16_t* value) {
    int c = firstAfterBlanks(file);
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        c = pc::dosFgetc(file);
    }
    uint16_t result = 0;
    bool digits = false;
    if (c == '0') {
        // A leading 0 is a digit of its own; an x after it is the prefix. With one byte of
        // push-back, "0x" followed by no digit reads as 0 and the x is gone, as in C.
        digits = true;
        c = pc::dosFgetc(file);
        if (c == 'x' || c == 'X') c = pc::dosFgetc(file);
    }
    for (int d = hexDigit(c); d >= 0; d = hexDigit(c)) {
        result = static_cast<uint16_t>(result * 16 + d);
        digits = true;
        c = pc::dosFgetc(file);
    }
    pc::dosUngetc(c, file);
    if (!digits) return 0;
    if (negative) result = static_cast<uint16_t>(0u - result);
    *value = static_cast<int16_t>(result);
    return 1;
}

int16_t scanChar(pc::DosFile file, char* value) {
    const int c = firstAfterBlanks(file);
    if (c == kEnd) return 0;
    *value = static_cast<char>(c);
    return 1;
}

int16_t scanWord(pc::DosFile file, char* buffer, size_t size) {
    int c = firstAfterBlanks(file);
    if (c == kEnd || size == 0) {
        pc::dosUngetc(c, file);
        return 0;
    }
    size_t length = 0;
    while (c != kEnd && !isBlank(c)) {
        if (length + 1 < size) buffer[length++] = static_cast<char>(c);
        c = pc::dosFgetc(file);
    }
    buffer[length] = '\0';
    pc::dosUngetc(c, file);
    return 1;
}
