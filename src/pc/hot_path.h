// The functions that every received byte passes through, several times over: the port
// reads and writes of the receive interrupt handler, the UART and the interrupt controller
// behind them, and the interrupt flag. PC_HOT_PATH marks their definitions, so that
// link-time optimisation puts them into their callers in the system's code, where the
// constant port numbers fold the register decoding away: a received byte then costs a few
// register updates instead of a dozen calls. Without link-time optimisation (the sanitizer
// builds) they are called as usual.
//
// Include this header in .cpp files only: GCC warns that a function marked so, but not
// declared inline, "might not be inlinable" in other files, which is exactly the case link-
// time optimisation serves, so that warning is off from here to the end of the file.
#pragma once

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wattributes"
#endif

#define PC_HOT_PATH __attribute__((always_inline))
