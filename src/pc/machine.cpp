// The machine itself: service points (the host's keys, bytes and signals taken in, the
// screen refreshed), interrupt delivery through the 8259 to the system's handlers, the
// I/O port decoding, and the process's end. The BIOS and DOS services live in files of
// their own (video_bios, serial_bios, dos_console); the machine's speed in pacing.
#include "pc/machine.h"

#include <cstdlib>

#include "pc/io_ports.h"

namespace pc {

namespace {

// The bell that the keyboard BIOS rings for a key that finds its buffer full.
constexpr uint8_t kBiosBeep = 0x07;
// The master 8259 hands IRQ n out as vector 8 + n.
constexpr int kIrqVectorBase = 8;
// At most this many received bytes are taken in one service point.
constexpr size_t kIntakeBatch = 512;

// Where the system's interrupt handlers live in the virtual address space.
constexpr uint16_t kHandlerSegment = 0x1000;
constexpr uint16_t kHandlerOffset = 0x0100;
constexpr uint16_t kHandlerStride = 0x10;
// The BIOS's own handlers: an IRET for software interrupts, and the catch-all for
// unexpected hardware interrupts.
constexpr FarPtr kBiosIret{0xF000, 0xFF53};
constexpr FarPtr kBiosUnexpectedIrq{0xF000, 0xFF23};

Machine* bound = nullptr;

// While a file blocks, the longest sleep between two looks at it and at everything else
// (the status row's clock moves on meanwhile); the file's descriptor, a key, a byte or a
// signal end it sooner.
constexpr uint32_t kFileStallSliceMicros = 250000;
// At the process's end a file that blocks holds the exit no longer than this.
constexpr uint64_t kExitFileGraceMicros = 1000000;
// The keys with which the operator ends a transfer, F5 and F8, by their scan codes.
constexpr uint8_t kScanF5 = 0x3F;
constexpr uint8_t kScanF8 = 0x42;

}  // namespace

Machine::Machine(const Host& host, MachineConfig config)
    : host_(host),
      video_(config.monochrome),
      console_(keyboard_),
      files_(host.files),
      uart_(host.serial),
      pacing_(host.clock, host.events) {
    vectors_.fill(kBiosIret);
    for (int irq = 0; irq < 8; ++irq)
        vectors_[static_cast<size_t>(kIrqVectorBase + irq)] = kBiosUnexpectedIrq;
    uart_.reset();
    pic_.reset();
    uart_.connectIrq(pic_, kIrqCom1);
    files_.setStall(this);
}

Machine::~Machine() = default;

int Machine::runProgram(void (*entry)()) {
    int status = 0;
    try {
        entry();
    } catch (const ProcessExit& e) {
        status = e.status;
    }
    files_.closeAll();
    present();
    return status;
}

// ---------------------------------------------------------------------------------------
// Service points

void Machine::servicePoint() {
    if (inHandler_) return;
    const uint64_t now = pacing_.servicePointNow(serialFlowing_);
    if (pacing_.hostInputDue(now)) {
        takeHostInput();
        serveSerial();
    } else if (serialFlowing_) {
        // A steady stream is taken at every service point; the keys and the modem lines
        // keep their own pace, which is quick enough for a key and costs a stream nothing.
        serveSerialBytes();
    }
    deliverInterrupt();
    if (pacing_.refreshDue(now)) present();
}

void Machine::takeHostInput() {
    if (!terminating_) {
        if (const int signal = host_.events.takeTerminationRequest(); signal != 0)
            handleTermination(signal);
    }
    // Every key the terminal has is taken, so that its input never stays pending (a wait
    // on it would return at once and spin). As on a PC, a key that finds the buffer full is
    // dropped with a beep, except the quit key, the way out, which takes the oldest key's
    // place.
    Key key;
    while (host_.terminal.readKey(key)) {
        if (keyboard_.full()) {
            video_.teletype(kBiosBeep);
            if (!isQuitKey(key)) continue;
            keyboard_.pop();
        }
        keyboard_.push(key);
    }
    if (!terminating_ && host_.terminal.takeQuitRequest()) handleTermination(kOperatorQuit);
}

void Machine::serveSerial() {
    uart_.pollModemLines();
    serveSerialBytes();
}

void Machine::serveSerialBytes() {
    // Each byte goes into the UART and is delivered with its interrupt before the next; the
    // bytes the host already holds are taken from its store without a call each.
    size_t taken = 0;
    while (taken < kIntakeBatch && uart_.canReceive()) {
        const std::span<const uint8_t> held = host_.serial.heldBytes();
        if (held.empty()) {
            uint8_t byte;
            if (!host_.serial.readByte(byte)) break;
            uart_.receive(byte);
            ++taken;
            deliverInterrupt();
            continue;
        }
        const size_t most = held.size() < kIntakeBatch - taken ? held.size() : kIntakeBatch - taken;
        size_t used = 0;
        while (used < most && uart_.canReceive()) {
            uart_.receive(held[used++]);
            deliverInterrupt();
        }
        host_.serial.dropHeld(used);
        taken += used;
    }
    serialFlowing_ = taken > 0;
    if (taken > 0) pacing_.byteReceived();
    deliverInterrupt();
}

void Machine::takeInterrupt(int vec) {
    pic_.acknowledge(vec);
    const InterruptHandler handler = vectorHandlers_[static_cast<size_t>(vec)];
    if (handler == nullptr) [[unlikely]] {
        // The BIOS's catch-all: end of interrupt, and the line that nobody serves masked.
        pic_.write(kPicCommand, kPicEndOfInterrupt);
        pic_.write(kPicMask, static_cast<uint8_t>(pic_.mask() | (1u << (vec - kIrqVectorBase))));
        return;
    }
    inHandler_ = true;
    interruptFlag_ = false;
    handler();
    interruptFlag_ = true;
    inHandler_ = false;
}

void Machine::setVector(uint8_t number, FarPtr target) {
    vectors_[number] = target;
    vectorHandlers_[number] = handlerAt(target);
}

InterruptHandler Machine::handlerAt(FarPtr target) const {
    if (target.segment != kHandlerSegment || target.offset < kHandlerOffset) return nullptr;
    const size_t i = static_cast<size_t>((target.offset - kHandlerOffset) / kHandlerStride);
    return i < handlers_.size() ? handlers_[i] : nullptr;
}

void Machine::keyboardCheckFoundNothing() {
    if (!pacing_.emptyKeyboardCheck(uart_.modemChangePending())) return;
    // A changed screen is shown before the machine sleeps, at most once a refresh: a
    // stream that empties the ring at every pause of the line (a download) would have it
    // drawn each time. Else the sleep ends when the next showing is due, and the service
    // point after it shows the screen. A bell rings at once: each refused key is a beep of
    // its own.
    const bool redrawLater = video_.dirty() && !video_.bellsPending() &&
                             !pacing_.idleRedrawDue(host_.clock.monotonicMicros());
    if (!redrawLater) presentForIdle();
    pacing_.sleepForCheck(uart_.canReceive(), redrawLater);
    servicePoint();
    if (redrawLater && video_.dirty() && pacing_.idleRedrawDue(host_.clock.monotonicMicros()))
        presentForIdle();
}

void Machine::presentForIdle() {
    if (video_.dirty()) pacing_.idleRedrawn(host_.clock.monotonicMicros());
    present();
}

void Machine::idle(uint32_t micros) {
    present();
    pacing_.wait(micros, uart_.canReceive());
    servicePoint();
}

void Machine::present() {
    const int bells = video_.takeBells();
    if (video_.takeDirty()) {
        ScreenImage image;
        image.cells = video_.cells();
        image.cursorColumn = video_.cursorColumn();
        image.cursorRow = video_.cursorRow();
        image.rows = &video_.rows();
        host_.terminal.present(image);
    }
    // A run of bells in one refresh is one beep: the terminal cannot ring faster anyway.
    if (bells > 0) host_.terminal.bell();
    host_.terminal.presentStatus(portStatus(), transfer_.progress(files_), notes_);
    pacing_.presented();
}

const PortStatus& Machine::portStatus() {
    const PortStatus& line = host_.serial.status();
    if (portFresh_ && line.revision == lineRevision_ && shownSettings_ == settingsRevision_)
        return port_;
    const uint32_t revision = port_.revision + 1;
    port_ = line;
    port_.revision = revision;
    port_.settings = settings_;
    port_.settingsKnown = settingsRevision_ != 0;
    lineRevision_ = line.revision;
    shownSettings_ = settingsRevision_;
    portFresh_ = true;
    return port_;
}

void Machine::setNote(NoteKind kind, const char* text) {
    std::string& note = kind == NoteKind::Key      ? notes_.key
                        : kind == NoteKind::Params ? notes_.params
                        : kind == NoteKind::File   ? notes_.file
                                                   : notes_.help;
    const char* value = text != nullptr ? text : "";
    if (note == value) return;
    note = value;
    ++notes_.revision;
}

// ---------------------------------------------------------------------------------------
// A file that blocks
//
// The system reads its keys only between its reads and writes, and never sees a signal
// until a service point: a read or write that waited in the host for a pipe or device
// would freeze all of it. It waits here instead, a round at a time: the host's input is
// taken (the line served, the receive interrupt delivered, a signal handled through the
// system's handler), F5 and F8 end the wait as the transfer's own keys, and the machine
// sleeps on the file's descriptor with the keys, the line and the signals.

bool Machine::fileStalled(int handle, int waitFd, bool writing) {
    if (inHandler_) return false;
    if (terminating_) {
        // The system's handler saving what it has at the end: a file that does not take it
        // within the grace does not hold the exit.
        const uint64_t now = host_.clock.monotonicMicros();
        if (exitFileGraceEnd_ == 0) exitFileGraceEnd_ = now + kExitFileGraceMicros;
        if (now >= exitFileGraceEnd_) return false;
        const uint64_t left = exitFileGraceEnd_ - now;
        pacing_.waitForFile(
            static_cast<uint32_t>(left < kFileStallSliceMicros ? left : kFileStallSliceMicros),
            false, waitFd, writing);
        return true;
    }
    transfer_.waiting(handle, true);
    servicePoint();  // a signal ends the process from here
    if (transferStopTyped()) return false;
    present();
    pacing_.waitForFile(kFileStallSliceMicros, uart_.canReceive(), waitFd, writing);
    return true;
}

void Machine::fileStallOver(int handle) { transfer_.waiting(handle, false); }

bool Machine::transferStopTyped() {
    // Each key is taken as the transfer takes it between its bytes: F5 or F8 ends it (and is
    // used up, so that it does not answer what the system asks next), any other key rings
    // the bell and is gone.
    while (!keyboard_.empty()) {
        const Key key = keyboard_.pop();
        if (key.ascii == 0 && (key.scan == kScanF5 || key.scan == kScanF8)) return true;
        video_.teletype(kBiosBeep);
    }
    return false;
}

void Machine::handleTermination(int signal) {
    if (terminating_) return;
    terminating_ = true;
    if (breakHandler_ != nullptr) breakHandler_(signal);
    exit(signal == kOperatorQuit ? 0 : 128 + signal);
}

void Machine::exit(int status) {
    files_.closeAll();
    throw ProcessExit{status};
}

// ---------------------------------------------------------------------------------------
// Interrupt services

void Machine::int21(Regs& r) {
    servicePoint();
    if (dosConsoleFunction(r)) return;
    switch (r.ah()) {
        case 0x25: setVector(r.al(), FarPtr{r.ds, r.dx}); break;
        case 0x35:
            r.es = vectors_[r.al()].segment;
            r.bx = vectors_[r.al()].offset;
            break;
        case 0x4C: exit(r.al());
        default: break;
    }
}

uint8_t Machine::peekb(uint16_t segment, uint16_t offset) { return video_.peek(segment, offset); }

void Machine::pokeb(uint16_t segment, uint16_t offset, uint8_t value) {
    video_.poke(segment, offset, value);
}

FarPtr Machine::farAddressOf(InterruptHandler handler) {
    size_t i = 0;
    while (i < handlers_.size() && handlers_[i] != nullptr && handlers_[i] != handler) ++i;
    if (i == handlers_.size()) return kBiosIret;
    handlers_[i] = handler;
    const FarPtr address{kHandlerSegment,
                         static_cast<uint16_t>(kHandlerOffset + i * kHandlerStride)};
    // A vector may have been set to this address before the handler was given it.
    for (size_t n = 0; n < vectors_.size(); ++n) vectorHandlers_[n] = handlerAt(vectors_[n]);
    return address;
}

void Machine::consoleWrite(const char* bytes, size_t count) {
    servicePoint();
    consoleOutput(reinterpret_cast<const uint8_t*>(bytes), count);
}

LocalTime Machine::localTime() {
    servicePoint();
    return pacing_.localTime();
}

// ---------------------------------------------------------------------------------------

MachineBinding::MachineBinding(Machine& machine) { bound = &machine; }

MachineBinding::~MachineBinding() { bound = nullptr; }

bool Machine::isQuitKey(const Key& key) const {
    return hasQuitKey_ && key.ascii == quitKey_.ascii && key.scan == quitKey_.scan;
}

Machine& boundMachine() {
    // A service called with no machine bound is a fault of the caller's set-up: stop here
    // rather than run on through a null machine.
    if (bound == nullptr) std::abort();
    return *bound;
}

}  // namespace pc
