// printf-style formatting with the PC's 16-bit integers, for console and file output.
//
// The system's integers are 16 bits wide: "%x" of a byte sign-extended to 16 bits prints
// ff9b, "%d" of 0xFFFF prints -1, "%04X" pads to four digits. Arguments arrive promoted to
// int, as C varargs deliver them; the formatter takes their low 16 bits. An "l" modifier
// asks for the full 32 bits.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace pc {

// Receives the formatted text in pieces.
class FormatSink {
public:
    virtual void put(const char* bytes, size_t count) = 0;

protected:
    ~FormatSink() = default;
};

// Formats into sink; returns the number of characters produced.
int formatDos(FormatSink& sink, const char* format, va_list args);

}  // namespace pc
