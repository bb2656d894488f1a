// The machine services that the system calls, under names of the virtual PC's own.
//
// These free functions are the only way the system reaches the machine: video memory, the
// video, serial and DOS interrupts, the UART and interrupt-controller ports, interrupt
// vectors, the interrupt flag, DOS files, formatted console output, the clock and exit.
// They act on the machine bound with MachineBinding (machine.h). Every call is a service
// point: it first takes what the host has (keys, received bytes, a signal) and may run
// the receive interrupt handler before it goes on, as a PC interrupt would between two
// instructions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc/host_interfaces.h"

namespace pc {

// The processor registers that the BIOS and DOS calls use.
struct Regs {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
    uint16_t ds = 0, es = 0;

    uint8_t ah() const { return static_cast<uint8_t>(ax >> 8); }
    uint8_t al() const { return static_cast<uint8_t>(ax); }
    uint8_t bh() const { return static_cast<uint8_t>(bx >> 8); }
    uint8_t bl() const { return static_cast<uint8_t>(bx); }
    uint8_t ch() const { return static_cast<uint8_t>(cx >> 8); }
    uint8_t cl() const { return static_cast<uint8_t>(cx); }
    uint8_t dh() const { return static_cast<uint8_t>(dx >> 8); }
    uint8_t dl() const { return static_cast<uint8_t>(dx); }
    void setAh(uint8_t v) { ax = static_cast<uint16_t>((ax & 0x00FF) | (v << 8)); }
    void setAl(uint8_t v) { ax = static_cast<uint16_t>((ax & 0xFF00) | v); }
    void setBh(uint8_t v) { bx = static_cast<uint16_t>((bx & 0x00FF) | (v << 8)); }
    void setBl(uint8_t v) { bx = static_cast<uint16_t>((bx & 0xFF00) | v); }
    void setCh(uint8_t v) { cx = static_cast<uint16_t>((cx & 0x00FF) | (v << 8)); }
    void setCl(uint8_t v) { cx = static_cast<uint16_t>((cx & 0xFF00) | v); }
    void setDh(uint8_t v) { dx = static_cast<uint16_t>((dx & 0x00FF) | (v << 8)); }
    void setDl(uint8_t v) { dx = static_cast<uint16_t>((dx & 0xFF00) | v); }
};

// Video BIOS (INT 10h), page 0: 02h set cursor, 03h read cursor, 06h scroll up,
// 07h scroll down, 0Eh teletype output.
void int10(Regs& r);
// Serial BIOS (INT 14h), port 0 only: 00h initialise, 01h send, 03h status. AH bit 7 set
// reports a time-out (and any port but 0).
void int14(Regs& r);
// 00h takes the parameter byte in AL: the baud-rate code (0..7: 110 .. 9600 baud) in bits
// 7..5, parity, stop bits and word length below it as in the UART's line control register.
constexpr uint8_t kSerialTimeout = 0x80;
constexpr int kSerialBaudCodeShift = 5;
// DOS (INT 21h): console functions 01h, 06h, 07h, 0Bh; 25h set vector, 35h get vector.
void int21(Regs& r);

// Text video memory (and whatever else lives at a segment:offset).
uint8_t peekb(uint16_t segment, uint16_t offset);
void pokeb(uint16_t segment, uint16_t offset, uint8_t value);

// I/O ports: the UART of COM1 at 0x3F8..0x3FE, the 8259 at 0x20 and 0x21.
uint8_t inp(uint16_t port);
void outp(uint16_t port, uint8_t value);

// The interrupt flag. Enabling delivers a pending interrupt at once.
void disable();
void enable();

// An interrupt handler of the system, and the far address under which a vector holds it.
using InterruptHandler = void (*)();
struct FarPtr {
    uint16_t segment = 0;
    uint16_t offset = 0;
};
FarPtr farAddressOf(InterruptHandler handler);

// Formatted output to the console, through the teletype at the cursor. Integers are
// 16-bit as on the PC: "%x" of -101 prints ff9b, "%d" of 65535 prints -1.
int conPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// DOS files. Modes as in stdio: "r" and "w" are text mode (reading delivers CR LF as LF and
// ends at Ctrl-Z; writing stores LF as CR LF), "rb" and "wb" binary. Names are code page
// 437. Writes reach the host file system before they return: nothing is buffered.
using DosFile = int;
constexpr DosFile kNoFile = -1;
// Ctrl-Z: the end of the data of a DOS text file.
constexpr uint8_t kDosEndOfFile = 0x1A;
DosFile dosFopen(const char* name, const char* mode);
// Opens name for binary writing as a replacement: the old file (where there is one) stays
// as it was until dosFclose succeeds; a write not taken whole, a failed close or the end
// of the process before the close leave it unchanged.
DosFile dosFopenReplacing(const char* name);
// The next byte, or -1 at the end of the data or on an error.
int dosFgetc(DosFile file);
// Non-zero when reading the file met an error (as ferror): then -1 was no end of the data.
int dosFerror(DosFile file);
// Puts one byte back in front of the data (at most one).
void dosUngetc(int c, DosFile file);
// Returns the number of bytes that were delivered (read) or taken (write).
size_t dosFread(void* buffer, size_t size, size_t count, DosFile file);
size_t dosFwrite(const void* buffer, size_t size, size_t count, DosFile file);
int dosFprintf(DosFile file, const char* format, ...) __attribute__((format(printf, 2, 3)));
// 0 on success, -1 (EOF) when the data could not be made safe.
int dosFclose(DosFile file);
// Why the last failed open, read, write or close of a file failed, in the host's words: what a
// message can give as the reason. Empty while none has failed; valid until the next call.
const char* dosLastErrorText();
// 0 when the name exists (a directory counts), -1 otherwise.
int dosAccess(const char* name);
int dosUnlink(const char* name);
int dosRename(const char* from, const char* to);

// Formats into a buffer with the 16-bit rules of conPrintf; returns the length.
int dosSprintf(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

LocalTime dosLocalTime();

// What the host shows of a transfer around the DOS screen, never on it. The transfer calls
// these at its own steps: when the file's data begin to flow (the file is open), where it
// counts a line, and when it has ended. The bytes are read off the file. A transfer whose
// data follow its command after a pause says so first, with the pause's length in changes
// of the clock's seconds field (as waitSeconds counts them): the host counts it down.
// transferEnd with FileError gives the host's reason for the file's last failure, when one
// failed since transferBegin.
void transferStarting(bool upload, const char* name, int16_t seconds);
void transferBegin(bool upload, const char* name, DosFile file);
void transferLines(int32_t lines);
void transferEnd(TransferEnd end);

// A note beside the line's state in the status row (for the parameter file also on the
// shell after exit): text replaces the note of that kind; an empty text clears it.
void statusNote(NoteKind kind, const char* text);

// The pacing of the system's polling waits (no PC service: the virtual PC needs it to let
// an idle program sleep). A polling loop that gives up after a count of empty keyboard
// checks, or a pause that ends at changes of the clock's seconds field, says so as it
// starts, so that the sleep of an idle machine ends in time for its end and the count keeps
// its length in real time. A loop that only waits for a key or a byte says so before its
// keyboard check, so that the check sleeps until one comes. A loop that announces nothing
// is paced as a PC runs: its empty checks add up to short sleeps.
void pacingEventWait();
void pacingCountedWait(uint32_t emptyChecks);
void pacingPause(int16_t seconds);

// Ends the process: every DOS file still open is closed, and control goes back to whoever
// started the machine (the host's main, or a test).
[[noreturn]] void dosExit(int status);

// The routine that runs on a termination request (Ctrl-C read by DOS function 01h, a
// signal from the host, or kOperatorQuit: the quit key typed while a send hangs on a device
// that never gets ready, or while the terminal cannot show the screen). It must end the
// process with dosExit. Without one, the process ends with status 128 + signal (Ctrl-C
// counts as SIGINT), or 0 for kOperatorQuit.
constexpr int kOperatorQuit = 0;
using BreakHandler = void (*)(int signal);
void setBreakHandler(BreakHandler handler);

// The key that leaves the program; the machine knows none until the system names it. It
// is the one key the machine treats apart: typed into a full keyboard buffer it takes the
// oldest key's place instead of being dropped, and once a serial send has timed out it
// ends the process as a termination request with kOperatorQuit.
void setQuitKey(Key key);

// The routine that console output (formatted output, and DOS functions 01h, 02h and 06h)
// calls before it writes a piece that would run past the last cell of row 25, where the
// teletype would scroll the whole screen. It may move the cursor (the system starts a fresh
// line of its message window there); the piece is then written from where the cursor
// stands. Without one, the whole screen scrolls as on the PC.
using ScreenEndHandler = void (*)();
void setScreenEndHandler(ScreenEndHandler handler);

}  // namespace pc
