// The seams between the virtual PC and the world outside it.
//
// The virtual PC makes no operating-system call of its own. Everything it needs from the
// outside (a terminal, a serial line, a clock, the file system, a way to wait) comes through
// these small interfaces. src/host implements them on Linux; src/sim implements them for
// tests (keys from a script, a virtual clock, a simulated device on the line).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace pc {

// A key as the PC keyboard delivers it: the character code and the scan code. An extended
// key (function keys, cursor keys) has ascii 0; DOS then hands out the scan code on the
// next read.
struct Key {
    uint8_t ascii = 0;
    uint8_t scan = 0;
};

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;
constexpr int kScreenBytes = kScreenColumns * kScreenRows * 2;  // character, attribute

class RowRecord;

// What the terminal shows: 80 x 25 cells of code page 437 character and attribute, in the
// layout of text video memory, and the cursor (0-based).
struct ScreenImage {
    const uint8_t* cells = nullptr;  // kScreenBytes bytes
    int cursorColumn = 0;
    int cursorRow = 0;
    // The rows that left their place since the start (pc/row_record.h), for a terminal
    // that follows the text as it scrolls; null where nobody keeps them.
    const RowRecord* rows = nullptr;
};

// How a transfer ended, for what is shown around the DOS screen.
enum class TransferEnd : uint8_t {
    // An upload read its file to the end of its data and sent all of it (whether the
    // device took it is the device's to say); a download received the device's end
    // character.
    Complete,
    Stopped,         // F5: ended early by the operator, as an ordinary end
    Aborted,         // the device did not go on, or the operator broke it off
    ConnectionLost,  // the device went away
    FileError,       // the file could not be read or written
};

// A transfer as the host sees it: the system reports where it counts its lines and how it
// ended; the bytes come from its file. Nothing of it reaches the 80 x 25 screen.
struct TransferProgress {
    // Starting: the command has gone out and the data follow after a pause (an upload's).
    enum class Phase : uint8_t { None, Starting, Running, Ended };
    Phase phase = Phase::None;
    bool upload = true;
    std::string file;  // the name as typed, code page 437
    int32_t lines = 0;
    // Through the file so far: read from it as data (a text file's Ctrl-Z, and what
    // follows it, are none: they are never sent), or written to it.
    uint64_t bytes = 0;
    // Of the file being sent, when known: the bytes of its data, as bytes counts them, so
    // that an upload that sent all of it stands at 100 %.
    int64_t size = -1;
    uint64_t startsMicros = 0;  // when Starting: when the data begin to flow at the latest
    uint64_t startMicros = 0;
    uint64_t endMicros = 0;  // when Ended
    TransferEnd end = TransferEnd::Complete;
    // Why the file could not be read or written (a FileError), in the host's words; empty
    // when the host gave none.
    std::string reason;
    // While Running: the file (a pipe, a device) takes or gives no bytes now, and the
    // transfer waits for it.
    bool waitingForFile = false;
    uint32_t revision = 0;  // bumped on every change but the line and byte counts
};

struct PortStatus;

// Notes for the operator beside the line's state, of what the system could not do or of
// how the screen that is open works. One of each kind, in plain words, code page 437 as the
// system's strings are ("F3 not sent", "COM1DEF not saved: Permission denied"); empty when
// there is none. Each stays until the system replaces or clears it.
enum class NoteKind : uint8_t {
    Key,     // a key that should have gone to the device and did not
    Params,  // the parameter file could not be saved
    File,    // a transfer file could not be opened, and why
    Help,    // how the screen that is open is used, while it is open
};
struct StatusNotes {
    std::string key;
    std::string params;
    std::string file;
    std::string help;
    uint32_t revision = 0;  // bumped on every change
};

class Terminal {
public:
    virtual ~Terminal() = default;
    // Takes one key that the user has typed, without waiting. False when none is there.
    virtual bool readKey(Key& key) = 0;
    // Shows the screen. Called only when something changed, at most every few ms.
    virtual void present(const ScreenImage& screen) = 0;
    // Rings the bell.
    virtual void bell() = 0;
    // For the event wait: a descriptor that becomes readable when a key arrives, or -1;
    // and the monotonic time at which a key will be there without one (an Esc held back
    // to see what follows it), or UINT64_MAX.
    virtual int waitFd() const { return -1; }
    virtual uint64_t dueMicros() const { return UINT64_MAX; }
    // True once when the operator asked to leave the program by a key the terminal kept
    // from the system (the quit key typed while the terminal cannot show the screen, where
    // every key is dropped). The machine then ends the process through the system's
    // orderly exit, as for the quit key typed while a send hangs (kOperatorQuit).
    virtual bool takeQuitRequest() { return false; }
    // What is shown around the screen: the line's state, the transfer and the notes. Called
    // with every refresh, a hundred times a second at most; a terminal formats it only when
    // it changed.
    virtual void presentStatus(const PortStatus& port, const TransferProgress& transfer,
                               const StatusNotes& notes) {
        (void)port;
        (void)transfer;
        (void)notes;
    }
};

// Line settings as the serial BIOS initialisation derives them from its parameter byte.
struct LineSettings {
    int baud = 300;
    char parity = 'N';  // 'N', 'E' or 'O'
    int dataBits = 8;   // 5..8
    int stopBits = 1;   // 1 or 2
};

// Bits one character takes on the wire: start bit, data bits, parity bit, stop bits.
inline int frameBits(const LineSettings& s) {
    return 1 + s.dataBits + (s.parity != 'N' ? 1 : 0) + s.stopBits;
}

// Microseconds one character takes on the wire, rounded; 0 for a line without a rate.
inline uint64_t byteMicros(const LineSettings& s) {
    if (s.baud <= 0) return 0;
    return (static_cast<uint64_t>(frameBits(s)) * 1000000 + static_cast<uint64_t>(s.baud) / 2) /
           static_cast<uint64_t>(s.baud);
}

// Modem-status bits as the 8250 reports them in the high nibble of its MSR.
enum ModemLine : uint8_t {
    kLineCts = 0x10,
    kLineDsr = 0x20,
    kLineRi = 0x40,
    kLineDcd = 0x80,
};

// The state of the host's serial line as the host sees it, for what is shown around the
// DOS screen: the window title, the status row below the screen and the lines printed to
// the shell at exit. The system never sees it; the UART sees only the modem lines.
enum class PortState : uint8_t {
    Connected,         // open (or connected); lines says which modem lines are on
    Connecting,        // being opened or connected (a network port)
    Missing,           // not there (yet); looked for again about once a second
    Gone,              // was there and went away; being reopened
    PermissionDenied,  // there, but this user may not open it
    InUse,             // another program holds it
    Failed,            // any other error; detail says which
};

struct PortStatus {
    std::string name;  // the port as the user named it ("/dev/ttyUSB0", "rfc2217://lab:2217")
    PortState state = PortState::Connected;
    uint8_t lines = kLineDcd | kLineDsr | kLineCts;  // kLine* bits while Connected
    // False where the port has no modem lines of its own (a pty, a three-wire adapter,
    // --ignore-modem-lines, a network server that reports none): they read as on.
    bool linesFromPort = false;
    // What the state needs said beyond its name ("connection refused", "no such host"),
    // or a setting the port did not take ("speed 250000 not taken"); empty when none.
    std::string detail;
    // The line settings the system programmed last (the serial BIOS initialisation), filled
    // in by the machine for every kind of port; settingsKnown is false until the first.
    LineSettings settings;
    bool settingsKnown = false;
    // Bumped on every change of the fields above, so that a reader can tell a change
    // without comparing strings at every service point.
    uint32_t revision = 0;
};

// The line. Every call is for each port to answer: a port that wraps another (the log)
// has no default to fall back on that would hide the wrapped port's answer.
class SerialPort {
public:
    virtual ~SerialPort() = default;
    // What the host knows of the line now. Cheap: read at service points.
    virtual const PortStatus& status() = 0;
    virtual void configure(const LineSettings& settings) = 0;
    virtual void setModemControl(bool dtr, bool rts) = 0;
    // DCD, DSR, CTS and RI as kLine* bits; no delta bits.
    virtual uint8_t modemLines() = 0;
    // Takes one received byte without waiting. False when none is there.
    virtual bool readByte(uint8_t& byte) = 0;
    // The received bytes that the host already holds, for a taker of many at once without a
    // call per byte: a view that stays valid until the next readByte, of which dropHeld(n)
    // takes the first n. Empty where the host holds none, or keeps no such store; readByte
    // is the way then.
    virtual std::span<const uint8_t> heldBytes() = 0;
    virtual void dropHeld(size_t count) = 0;
    // Hands one byte to the line without waiting for it to leave.
    virtual void transmit(uint8_t byte) = 0;
    // True once every byte handed to the line has left it. May block for as long as the
    // bytes still queued need (a byte or two).
    virtual bool transmitterIdle() = 0;
    // The monotonic time at which the bytes handed over will have left the line, as far as
    // the host can tell, so that a sender waits that long and no longer; 0 when it cannot.
    virtual uint64_t transmitterIdleMicros() = 0;
    // For the event wait: a descriptor that becomes readable when a byte arrives, or -1;
    // and the monotonic time at which a byte will be ready without one (a simulated line),
    // or UINT64_MAX.
    virtual int waitFd() const = 0;
    virtual uint64_t dueMicros() = 0;
};

// A local time of day; the system only uses the seconds. The microseconds into the second
// let the machine's pacing sleep until the seconds field changes.
struct LocalTime {
    int hour = 0;
    int minute = 0;
    int second = 0;
    int microsecond = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual uint64_t monotonicMicros() = 0;
    virtual LocalTime localTime() = 0;
};

// Write creates or empties the file at once. Replace writes a new file that takes the
// name's place only when it is closed whole; until then the old file stays as it was.
enum class FileMode { Read, Write, Replace };

class FileSystem {
public:
    virtual ~FileSystem() = default;
    // Names are UTF-8. Write creates or empties. Returns a handle >= 0, or -1.
    virtual int open(const char* name, FileMode mode) = 0;
    // Returns the number of bytes read (0 at the end), or -1 on an error.
    virtual long read(int handle, uint8_t* buffer, size_t count) = 0;
    // Returns the number of bytes that reached the operating system, or -1 on an error.
    virtual long write(int handle, const uint8_t* buffer, size_t count) = 0;
    // After a read that gave -1, or a write that gave less than count: true when that was
    // no error but a file (a pipe, a device) that cannot take or give bytes now; they may
    // follow later. A plain file never blocks.
    virtual bool blocked(int handle) {
        (void)handle;
        return false;
    }
    // For the event wait on a blocked file: a descriptor that becomes readable (a file
    // being read) or writable (being written) when it can go on, or -1.
    virtual int waitFd(int handle) {
        (void)handle;
        return -1;
    }
    // False when the data could not be made safe (a failed close or sync); a replacement
    // then leaves the old file as it was.
    virtual bool close(int handle) = 0;
    // The size of an open file in bytes, or -1 where it has none (a pipe, a device).
    virtual long long size(int handle) {
        (void)handle;
        return -1;
    }
    // The bytes of an open plain file before the first byte of value mark (all of them
    // where there is none), looked at without moving the file on; -1 where it cannot tell
    // (a pipe, a device).
    virtual long long sizeBefore(int handle, uint8_t mark) {
        (void)handle;
        (void)mark;
        return -1;
    }
    // Closes without keeping what was written in Replace mode (the old file stays); for
    // the other modes the same as close.
    virtual bool discard(int handle) { return close(handle); }
    // A directory counts as existing, and so does a symbolic link wherever it points (also
    // nowhere: a write to its name would create the file it points to).
    virtual bool exists(const char* name) = 0;
    virtual bool remove(const char* name) = 0;
    virtual bool rename(const char* from, const char* to) = 0;
    // Why the last open, read, write or close that failed did so, in the host's words (as
    // strerror gives it); empty while none has failed.
    virtual std::string lastError() const = 0;
};

// Waits for any of the host's event sources: a key, a received byte, a signal.
class EventWait {
public:
    virtual ~EventWait() = default;
    // Returns when something happened or maxMicros have passed. withSerial false: received
    // bytes do not end the wait (the UART cannot take one now). False when the time simply
    // ran out: then there is nothing new to look at (a key, a byte, a signal, a due time).
    virtual bool wait(uint32_t maxMicros, bool withSerial) = 0;
    // As wait, and also until the file descriptor fd becomes readable (writing false) or
    // writable (writing true), or reports an error or a hang-up: for a file that blocked.
    // Without a way to wait on it (fd -1, or a host that has none), the wait is cut to a
    // short slice, after which the file is tried again.
    static constexpr uint32_t kFileRetryMicros = 20000;
    virtual bool waitForFile(uint32_t maxMicros, bool withSerial, int fd, bool writing) {
        (void)fd;
        (void)writing;
        return wait(maxMicros < kFileRetryMicros ? maxMicros : kFileRetryMicros, withSerial);
    }
    // A termination request (SIGTERM, SIGHUP, SIGINT, SIGQUIT, a fatal host error): the
    // signal number, or 0 when there is none. Taking it clears it.
    virtual int takeTerminationRequest() = 0;
};

// The set of host services one virtual PC runs on.
struct Host {
    Terminal& terminal;
    SerialPort& serial;
    Clock& clock;
    FileSystem& files;
    EventWait& events;
};

}  // namespace pc
