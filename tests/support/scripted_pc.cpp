/*
 * Builds a virtual PC from a clock, terminal, line and file system that a test controls, and
 * drives it by script. The test queues keys, signals and actions at virtual moments, then run()
 * sets the end of the script and enters the program through the machine. Control comes back when
 * the program ends or the script runs out, and the screen readers then take their answers from the
 * machine's video.
 */
#include "support/scripted_pc.h"

#include <cstring>
#include <sstream>

#include "app/startup.h"
#include "app/terminal_loop.h"
#include "console/console.h"
#include "params/line_params.h"
#include "serial/line_setup.h"
#include "serial/receive_ring.h"
#include "transfer/transfer_dialog.h"

namespace testsupport {

void resetSystemState() {
    resetStartupGlobals();
    resetTerminalLoopGlobals();
    resetLineParamGlobals();
    resetScreenOutputGlobals();
    resetMessageWindowGlobals();
    resetReceiveRingGlobals();
    resetLineSetupGlobals();
    resetTransferDialogGlobals();
}

std::string sampleMenu(int records) {
    std::string file;
    for (int k = 0; k < records; ++k) {
        std::string record = "Menu line " + std::to_string(k);
        record.resize(82, '\0');
        file += record;
    }
    return file;
}

void openSerialLine() {
    uint16_t segment = 0, offset = 0;
    installReceiver(0x0C, &segment, &offset);
    applyLineParams();
    portStatus = readPortStatus();
}

void openLineAt(int16_t baud, const std::function<void()>& tweak) {
    resetLineParams();
    LineParams.baudRate = baud;
    if (tweak) tweak();
    openSerialLine();
    messageLine();
}

// The head is 15 characters, the 180 pairs make 360 and the tail is 3, which gives 378.
std::string defaultParamFile() {
    std::string file = "12c N 8    1 F ";
    for (int i = 0; i < 180; ++i) file += "0 ";
    return file + "0 1";
}

ScriptedPc::ScriptedPc(pc::SerialPort* line, pc::MachineConfig config)
    : line_(line != nullptr ? line : &unplugged_) {
    // The order matters: globals are reset before anything is built, so no state of an earlier PC
    // carries over. The events come before the host that refers to them, and the binding comes
    // last because it takes the machine.
    resetSystemState();
    events_ = std::make_unique<sim::ScriptedEvents>(clock_, terminal_, *line_);
    pc::Host host{terminal_, *line_, clock_, files_, *events_};
    machine_ = std::make_unique<pc::Machine>(host, config);
    binding_ = std::make_unique<pc::MachineBinding>(*machine_);
}

void ScriptedPc::wrapTerminal(pc::Terminal& outer) {
    // The binding refers to the machine, so it goes first. Both are rebuilt because a machine gets
    // its terminal through the host it is constructed with.
    binding_.reset();
    machine_.reset();
    events_->setTerminal(&outer);
    machine_ = std::make_unique<pc::Machine>(pc::Host{outer, *line_, clock_, files_, *events_});
    binding_ = std::make_unique<pc::MachineBinding>(*machine_);
}

ScriptedPc::~ScriptedPc() { machine_->files().closeAll(); }

uint64_t ScriptedPc::now() const {
    return const_cast<sim::VirtualClock&>(clock_).monotonicMicros();
}

void ScriptedPc::key(uint8_t ascii, uint64_t at) {
    // After a key at 5000, another asked for at 5000 or earlier goes to 6000, so it cannot
    // overtake. A lastKeyAt_ of 0 counts as no key yet.
    if (at <= lastKeyAt_ && lastKeyAt_ != 0) at = lastKeyAt_ + ms(1);
    terminal_.keyAt(at, pc::Key{ascii, 0});
    lastKeyAt_ = at;
}

void ScriptedPc::extended(uint8_t scan, uint64_t at) {
    if (at <= lastKeyAt_ && lastKeyAt_ != 0) at = lastKeyAt_ + ms(1);
    terminal_.keyAt(at, pc::Key{0, scan});
    lastKeyAt_ = at;
}

void ScriptedPc::type(const std::string& text, uint64_t at) {
    for (const char c : text) {
        key(static_cast<uint8_t>(c), at);
        // key() may have moved the character to a later moment, so the next one is counted from
        // where it landed.
        at = lastKeyAt_ + ms(1);
    }
}

void ScriptedPc::signal(int signo, uint64_t at) { events_->signalAt(at, signo); }

void ScriptedPc::at(uint64_t at, std::function<void()> action) {
    events_->actionAt(at, std::move(action));
}

namespace {
// The machine is given a plain function, which carries no captures, so the trampoline finds the
// entry through this pointer. It is set only while run() is under way.
std::function<void()>* currentEntry = nullptr;
void trampoline() { (*currentEntry)(); }
}  // namespace

int ScriptedPc::run(uint64_t until) {
    return run([] { programEntry(); }, until);
}

int ScriptedPc::run(const std::function<void()>& entry, uint64_t until) {
    events_->stopAt(until);
    std::function<void()> copy = entry;
    currentEntry = &copy;
    int status = kStillRunning;
    try {
        status = machine_->runProgram(&trampoline);
    } catch (const sim::ScriptEnded&) {
        // The exception cut runProgram() short before it could assign a status, so kStillRunning
        // stands.
        machine_->present();
    }
    currentEntry = nullptr;
    return status;
}

std::vector<std::string> ScriptedPc::screen() const {
    return sim::screenLines(const_cast<pc::Machine&>(*machine_).video().cells());
}

std::string ScriptedPc::row(int row) const { return screen()[static_cast<size_t>(row - 1)]; }

uint8_t ScriptedPc::charAt(int column, int row) const {
    return const_cast<pc::Machine&>(*machine_).video().charAt(column - 1, row - 1);
}

uint8_t ScriptedPc::attrAt(int column, int row) const {
    return const_cast<pc::Machine&>(*machine_).video().attrAt(column - 1, row - 1);
}

int ScriptedPc::cursorColumn() const {
    return const_cast<pc::Machine&>(*machine_).video().cursorColumn() + 1;
}

int ScriptedPc::cursorRow() const {
    return const_cast<pc::Machine&>(*machine_).video().cursorRow() + 1;
}

std::string sideBySide(const std::vector<std::string>& actual,
                       const std::vector<std::string>& expected) {
    std::ostringstream out;
    out << "\n    actual" << std::string(76, ' ') << "| expected\n";
    for (size_t i = 0; i < 25; ++i) {
        const std::string a = i < actual.size() ? actual[i] : "";
        const std::string e = i < expected.size() ? expected[i] : "";
        out << (a == e ? "   " : " ! ") << (i + 1 < 10 ? " " : "") << i + 1 << " " << a;
        // Pad by code points, not bytes, so the columns line up.
        size_t width = 0;
        // UTF-8 continuation bytes have the form 10xxxxxx and are not counted: a three-byte
        // box-drawing character adds 1 to the width.
        for (unsigned char c : a) width += (c & 0xC0) != 0x80;
        out << std::string(width < 80 ? 80 - width : 0, ' ') << "| " << e << "\n";
    }
    return out.str();
}

}  // namespace testsupport
