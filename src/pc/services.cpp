// The free functions of services.h, forwarding to the bound machine.
#include "pc/services.h"

#include <cstdarg>

#include "pc/dos_format.h"
#include "pc/machine.h"

namespace pc {

namespace {

// Collects formatted console output and hands it to the teletype in pieces. Standard
// output is a text-mode stream: a line feed goes out as CR LF, so that "\n" starts the
// next line at column 1.
class ConsoleSink final : public FormatSink {
public:
    // No flush in a destructor: the console write is a service point, which may end the
    // process by unwinding.
    explicit ConsoleSink(Machine& m) : machine_(m) {}
    void put(const char* bytes, size_t count) override {
        for (size_t i = 0; i < count; ++i) {
            // Room for two bytes is kept because a line feed becomes two. The flush therefore
            // comes at 255 bytes held, and a CR LF pair is never split between two console writes.
            if (len_ + 2 > sizeof buf_) flush();
            if (bytes[i] == '\n') buf_[len_++] = '\r';
            buf_[len_++] = bytes[i];
        }
    }
    // Must be called once after the last put, or the tail of the text is never shown.
    void flush() {
        if (len_ > 0) machine_.consoleWrite(buf_, len_);
        len_ = 0;
    }

private:
    Machine& machine_;
    char buf_[256];
    size_t len_ = 0;
};

// Formats into a caller's buffer, always terminated, cutting what does not fit.
class BufferSink final : public FormatSink {
public:
    // Terminated at once, so that a format producing no output still leaves a valid empty string.
    // With size 0 the buffer is not touched at all.
    BufferSink(char* buf, size_t size) : buf_(buf), size_(size) {
        if (size_ > 0) buf_[0] = '\0';
    }
    void put(const char* bytes, size_t count) override {
        // The test is len_ + 1 < size_ rather than len_ < size_ - 1, which would wrap round for
        // size 0. With size 4, "abcdef" stores "abc" and the terminator goes to index 3.
        for (size_t i = 0; i < count && len_ + 1 < size_; ++i) buf_[len_++] = bytes[i];
        if (size_ > 0) buf_[len_] = '\0';
    }

private:
    char* buf_;
    size_t size_;
    size_t len_ = 0;
};

// Formats file output; what the file does not take is counted as not written.
class FileSink final : public FormatSink {
public:
    FileSink(Machine& m, DosFile f) : machine_(m), file_(f) {}
    void put(const char* bytes, size_t count) override {
        for (size_t i = 0; i < count; ++i) {
            // A full buffer is written out only when another byte arrives, so exactly 512 bytes
            // wait for the final flush. Line feeds pass through here unchanged, unlike in the
            // console sink.
            if (len_ == sizeof buf_) flush();
            buf_[len_++] = bytes[i];
        }
    }
    void flush() {
        // One short write marks the whole output as failed for good, though later pieces are still
        // attempted.
        if (len_ > 0 && machine_.files().write(buf_, len_, file_) < len_) failed_ = true;
        len_ = 0;
    }
    // Settled only after the last flush, since the tail may be what does not fit.
    bool failed() const { return failed_; }

private:
    Machine& machine_;
    DosFile file_;
    char buf_[512];
    size_t len_ = 0;
    bool failed_ = false;
};

}  // namespace

void int10(Regs& r) { boundMachine().int10(r); }
void int14(Regs& r) { boundMachine().int14(r); }
void int21(Regs& r) { boundMachine().int21(r); }

uint8_t peekb(uint16_t segment, uint16_t offset) { return boundMachine().peekb(segment, offset); }
void pokeb(uint16_t segment, uint16_t offset, uint8_t value) {
    boundMachine().pokeb(segment, offset, value);
}

uint8_t inp(uint16_t port) { return boundMachine().inp(port); }
void outp(uint16_t port, uint8_t value) { boundMachine().outp(port, value); }

void disable() { boundMachine().disable(); }
void enable() { boundMachine().enable(); }

FarPtr farAddressOf(InterruptHandler handler) { return boundMachine().farAddressOf(handler); }

// The carriage returns that the sink adds are not reported back to formatDos, so they play no part
// in the result.
int conPrintf(const char* format, ...) {
    ConsoleSink sink(boundMachine());
    va_list args;
    va_start(args, format);
    const int n = formatDos(sink, format, args);
    va_end(args);
    sink.flush();
    return n;
}

// Needs no final flush, as each put leaves the buffer terminated. The sink does not report a cut,
// so the result does not show whether the text fitted.
int dosSprintf(char* buffer, size_t size, const char* format, ...) {
    BufferSink sink(buffer, size);
    va_list args;
    va_start(args, format);
    const int n = formatDos(sink, format, args);
    va_end(args);
    return n;
}

DosFile dosFopen(const char* name, const char* mode) {
    Machine& m = boundMachine();
    // The service point comes before the open, so a program that ends there has not yet opened or
    // created the file.
    m.servicePoint();
    return m.files().open(name, mode);
}

DosFile dosFopenReplacing(const char* name) {
    Machine& m = boundMachine();
    m.servicePoint();
    return m.files().openReplacing(name);
}

const char* dosLastErrorText() { return boundMachine().files().lastError(); }

// Character reads make no service point here, unlike the block reads and writes below.
int dosFgetc(DosFile file) { return boundMachine().files().getc(file); }
int dosFerror(DosFile file) { return boundMachine().files().error(file) ? 1 : 0; }
void dosUngetc(int c, DosFile file) { boundMachine().files().ungetc(c, file); }

size_t dosFread(void* buffer, size_t size, size_t count, DosFile file) {
    // Also guards the division at the end.
    if (size == 0) return 0;
    Machine& m = boundMachine();
    m.servicePoint();
    // Counts whole items only: with size 128, 1000 bytes read give 7, and the 104 bytes left over
    // are in the buffer but not in the result.
    return m.files().read(buffer, size * count, file) / size;
}

size_t dosFwrite(const void* buffer, size_t size, size_t count, DosFile file) {
    if (size == 0) return 0;
    Machine& m = boundMachine();
    m.servicePoint();
    return m.files().write(buffer, size * count, file) / size;
}

int dosFprintf(DosFile file, const char* format, ...) {
    FileSink sink(boundMachine(), file);
    va_list args;
    va_start(args, format);
    const int n = formatDos(sink, format, args);
    va_end(args);
    sink.flush();
    // A result of -1 does not mean that nothing was written: earlier pieces of the same call may
    // already be in the file.
    return sink.failed() ? -1 : n;
}

int dosFclose(DosFile file) {
    Machine& m = boundMachine();
    m.servicePoint();
    // The transfer display is told while the file is still open, because hostBytes is asked of the
    // open handle; after close the handle must not be used.
    m.transfer().fileClosing(file, m.files().hostBytes(file));
    return m.files().close(file);
}

// These three turn the file layer's true and false into the C library's 0 and -1.
int dosAccess(const char* name) { return boundMachine().files().exists(name) ? 0 : -1; }
int dosUnlink(const char* name) { return boundMachine().files().remove(name) ? 0 : -1; }
int dosRename(const char* from, const char* to) {
    return boundMachine().files().rename(from, to) ? 0 : -1;
}

LocalTime dosLocalTime() { return boundMachine().localTime(); }
void pacingEventWait() { boundMachine().pacing().eventWait(); }
// At 300 microseconds a check, 3400 checks stand for 1.02 seconds of machine time.
void pacingCountedWait(uint32_t emptyChecks) { boundMachine().pacing().countedWait(emptyChecks); }
void pacingPause(int16_t seconds) { boundMachine().pacing().pause(seconds); }

void transferStarting(bool upload, const char* name, int16_t seconds) {
    Machine& m = boundMachine();
    // The pause ends at the seconds field's change number `seconds`: the first comes at the
    // next whole second.
    const uint64_t now = m.monotonicMicros();
    const LocalTime time = m.localTime();
    // Lies between 1 and 1000000: exactly on a second the next change is a full second away. At
    // microsecond 250000 it is 750000, so a pause of 3 seconds lasts 750000 + 2 * 1000000 =
    // 2750000 microseconds.
    const uint64_t toNextSecond = 1000000 - static_cast<uint64_t>(time.microsecond % 1000000);
    const uint64_t pause =
        seconds > 0 ? toNextSecond + static_cast<uint64_t>(seconds - 1) * 1000000 : 0;
    // The end is given on the monotonic clock; the clock of day supplies only the distance to the
    // next second.
    m.transfer().starting(upload, name, now + pause);
}

void transferBegin(bool upload, const char* name, DosFile file) {
    Machine& m = boundMachine();
    // Only an upload has a file whose size can be asked beforehand; a download passes -1 instead.
    m.transfer().begin(upload, name, file, upload ? m.files().dataSize(file) : -1,
                       m.monotonicMicros(), m.files().failures());
}

void transferLines(int32_t lines) { boundMachine().transfer().lines(lines); }

void transferEnd(TransferEnd end) {
    Machine& m = boundMachine();
    m.transfer().end(end, m.monotonicMicros(), m.files().failures(), m.files().failureText());
}

void statusNote(NoteKind kind, const char* text) { boundMachine().setNote(kind, text); }

void dosExit(int status) { boundMachine().exit(status); }

void setBreakHandler(BreakHandler handler) { boundMachine().setBreakHandler(handler); }
void setQuitKey(Key key) { boundMachine().setQuitKey(key); }

void setScreenEndHandler(ScreenEndHandler handler) { boundMachine().setScreenEndHandler(handler); }

}  // namespace pc
