// Code page 437: the PC's character set, as the screen shows it and as names are typed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

// Code page 437 to UTF-8, for names and for the terminal.
// Writes the UTF-8 form of the CP437 byte (1 to 3 bytes) and returns its length.
int cp437ToUtf8(uint8_t byte, char out[4]);
// The code point a CP437 byte shows as on the PC screen (control codes as their glyphs).
char32_t cp437Glyph(uint8_t byte);
// The CP437 byte for a Unicode code point, or -1.
int unicodeToCp437(char32_t cp);
// Converts a CP437 name to UTF-8; false when it does not fit.
bool cp437NameToUtf8(const char* name, char* out, size_t outSize);

}  // namespace pc
