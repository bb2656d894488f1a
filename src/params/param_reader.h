// Reading the parameter file's values: the three conversions its reader formats use, with
// the C library's scanf rules, on a DOS file taken byte by byte.
//
// Each function is one conversion. It returns 1 when it converted and stored a value, 0
// when it did not (the end of the data, or a character that cannot start the value); the
// destination then keeps what it held, and the character that stopped it is read next.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc/services.h"

// A blank in a format: skips any run of white space, line ends included.
void scanBlanks(pc::DosFile file);

// "%x" into 16 bits: white space, an optional sign, an optional 0x or 0X, hexadecimal
// digits. Only the low 16 bits of a longer number are kept; a minus sign negates.
int16_t scanHex(pc::DosFile file, int16_t* value);

// " %c": white space, then any one byte.
int16_t scanChar(pc::DosFile file, char* value);

// "%s" into a buffer of size bytes: white space, then the word up to the next white space.
// At most size - 1 bytes of it are kept, always terminated; the rest of a longer word is
// read and dropped, so that the value after it is read as the next one.
int16_t scanWord(pc::DosFile file, char* buffer, size_t size);
