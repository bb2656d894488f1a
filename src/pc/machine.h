// The virtual PC: the hardware state and the services the system runs on.
//
// A Machine holds what a DOS PC holds for the system (text video memory, the BIOS cursor,
// the keyboard buffer, interrupt vectors, the interrupt flag, the UART and the 8259, the
// open DOS files) and reaches the world only through the Host interfaces. The free
// functions of services.h act on the machine that a MachineBinding has bound; tests read
// every cell, register and vector through the accessors here.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "pc/dos_console.h"
#include "pc/dos_files.h"
#include "pc/host_interfaces.h"
#include "pc/io_ports.h"
#include "pc/keyboard_buffer.h"
#include "pc/pacing.h"
#include "pc/pic8259.h"
#include "pc/services.h"
#include "pc/transfer_watch.h"
#include "pc/uart8250.h"
#include "pc/video.h"

namespace pc {

// How the process ended: thrown by dosExit and caught by runProgram. The system's own code
// neither throws nor catches; the unwinding only carries control back to the host.
struct ProcessExit {
    int status;
};

struct MachineConfig {
    bool monochrome = false;  // the adapter at 0xB000 instead of 0xB800
};

class Machine : private FileStall {
public:
    Machine(const Host& host, MachineConfig config = {});
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Runs the system's entry until the process ends; returns the exit status. Every file
    // the program left open is closed and the screen is shown once more.
    int runProgram(void (*entry)());

    // --- services (services.h forwards here) ---------------------------------------
    void int10(Regs& r);
    void int14(Regs& r);
    void int21(Regs& r);
    uint8_t peekb(uint16_t segment, uint16_t offset);
    void pokeb(uint16_t segment, uint16_t offset, uint8_t value);
    uint8_t inp(uint16_t port);
    void outp(uint16_t port, uint8_t value);
    void disable();
    void enable();
    FarPtr farAddressOf(InterruptHandler handler);
    void consoleWrite(const char* bytes, size_t count);
    DosFiles& files() { return files_; }
    TransferWatch& transfer() { return transfer_; }
    void setNote(NoteKind kind, const char* text);
    const StatusNotes& notes() const { return notes_; }
    uint64_t monotonicMicros() { return host_.clock.monotonicMicros(); }
    LocalTime localTime();
    Pacing& pacing() { return pacing_; }
    [[noreturn]] void exit(int status);
    void setBreakHandler(BreakHandler handler) { breakHandler_ = handler; }
    void setQuitKey(Key key) {
        quitKey_ = key;
        hasQuitKey_ = true;
    }
    void setScreenEndHandler(ScreenEndHandler handler) { screenEndHandler_ = handler; }

    // A service point: takes keys, received bytes and signals from the host, delivers a
    // pending interrupt, and refreshes the screen when it is due.
    void servicePoint();

    // --- state, for tests and hosts -------------------------------------------------
    Video& video() { return video_; }
    KeyboardBuffer& keyboard() { return keyboard_; }
    Uart8250& uart() { return uart_; }
    Pic8259& pic() { return pic_; }
    bool interruptsEnabled() const { return interruptFlag_; }
    FarPtr vector(uint8_t number) const { return vectors_[number]; }
    // Shows the screen on the terminal now if anything changed.
    void present();

private:
    // DOS console functions (dos_console.cpp); false for any other function.
    bool dosConsoleFunction(Regs& r);
    // Console output through the teletype, with the screen-end handler's say first.
    void consoleOutput(const uint8_t* bytes, size_t count);
    int waitKey();  // the next byte of DOS input; blocks, serving the line
    void keyboardCheckFoundNothing();
    void presentForIdle();  // shows the screen before an idle sleep, counted as such a showing
    void idle(uint32_t micros);
    void takeHostInput();
    void serveSerial();       // the modem lines and the received bytes
    void serveSerialBytes();  // the received bytes only
    // Takes the pending interrupt, if the processor can: a test that every enable() and
    // every received byte makes, and that usually finds nothing.
    void deliverInterrupt();
    void takeInterrupt(int vec);  // runs the handler of the pending vector
    void setVector(uint8_t number, FarPtr target);
    // The system's handler at a far address, or nullptr for anything else (the BIOS's).
    InterruptHandler handlerAt(FarPtr target) const;
    void handleTermination(int signal);
    bool isQuitKey(const Key& key) const;
    void serialBiosSend(Regs& r);
    void serialBiosInit(uint8_t params);
    // The line's state as the host sees it, with the settings the system programmed.
    const PortStatus& portStatus();
    // A DOS file's host file blocks (FileStall): one round of the wait for it.
    bool fileStalled(int handle, int waitFd, bool writing) override;
    void fileStallOver(int handle) override;
    // Takes the keys typed so far as a transfer reads them while its file blocks: true when
    // one ends the transfer (F5 or F8), which is taken with those before it.
    bool transferStopTyped();

    Host host_;
    Video video_;
    KeyboardBuffer keyboard_;
    DosConsoleInput console_;
    DosFiles files_;
    TransferWatch transfer_;
    StatusNotes notes_;
    Uart8250 uart_;
    Pic8259 pic_;
    Pacing pacing_;
    std::array<FarPtr, 256> vectors_{};
    std::array<InterruptHandler, 16> handlers_{};  // far addresses F100:0000 + 16 * i
    // What each vector runs, worked out when a vector or a handler's address is set, so
    // that taking an interrupt (once for every received byte) is a look-up.
    std::array<InterruptHandler, 256> vectorHandlers_{};
    bool interruptFlag_ = true;
    bool inHandler_ = false;
    bool terminating_ = false;
    BreakHandler breakHandler_ = nullptr;
    Key quitKey_{};  // the key that leaves the program, as the system names it
    bool hasQuitKey_ = false;
    ScreenEndHandler screenEndHandler_ = nullptr;
    bool inScreenEndHandler_ = false;
    bool serialFlowing_ = false;     // the last look at the line found bytes
    int sendTimeouts_ = 0;           // serial sends in a row that timed out waiting for the device
    uint64_t exitFileGraceEnd_ = 0;  // while terminating: when a blocked file is given up
    // The settings of the last serial BIOS initialisation, counted (0: none yet), and the
    // port's status as last shown, with them.
    LineSettings settings_;
    uint32_t settingsRevision_ = 0;
    PortStatus port_;
    bool portFresh_ = false;
    uint32_t lineRevision_ = 0;
    uint32_t shownSettings_ = 0;
};

// The port accesses, the interrupt flag and the interrupt delivery are defined here, in the
// header: the receive interrupt and the ring's read make some ten of them for every byte,
// and services.cpp, which forwards them, sees their bodies.
inline uint8_t Machine::inp(uint16_t port) {
    // What a read of a port that nothing decodes returns.
    constexpr uint8_t kFloatingBus = 0xFF;
    if (port >= kCom1Base && port <= kCom1Last)
        return uart_.read(static_cast<uint8_t>(port - kCom1Base));
    if (port == kPicCommand || port == kPicMask) return pic_.read(port);
    return kFloatingBus;
}

inline void Machine::outp(uint16_t port, uint8_t value) {
    if (port >= kCom1Base && port <= kCom1Last) {
        uart_.write(static_cast<uint8_t>(port - kCom1Base), value);
        if (port == kCom1Data) pacing_.byteSent();
    } else if (port == kPicCommand || port == kPicMask) {
        pic_.write(port, value);
    }
}

inline void Machine::disable() { interruptFlag_ = false; }

inline void Machine::enable() {
    interruptFlag_ = true;
    // An interrupt that became pending while they were off is taken at once.
    deliverInterrupt();
}

inline void Machine::deliverInterrupt() {
    if (!interruptFlag_ || inHandler_) return;
    if (const int vec = pic_.pendingVector(); vec >= 0) takeInterrupt(vec);
}

// Binds a machine to the free functions of services.h for the lifetime of this object.
class MachineBinding {
public:
    explicit MachineBinding(Machine& machine);
    ~MachineBinding();
    MachineBinding(const MachineBinding&) = delete;
    MachineBinding& operator=(const MachineBinding&) = delete;
};

// The bound machine. Only services.cpp and the hosts' glue use it. Calling it with no
// machine bound is a fault: the process aborts.
Machine& boundMachine();

}  // namespace pc
