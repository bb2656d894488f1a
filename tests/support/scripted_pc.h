// A whole virtual PC on the scripted host, for scenario tests: keys at moments of virtual
// time, the system run until it ends or the clock reaches the end of the script, and the
// screen, the files and the registers read back.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/key_codes.h"  // the scan codes that scripts type
#include "pc/machine.h"
#include "sim/scripted_host.h"
#include "support/test_file_system.h"

namespace testsupport {

// Microseconds, for readable scripts.
constexpr uint64_t ms(uint64_t n) { return n * 1000; }
constexpr uint64_t sec(uint64_t n) { return n * 1000000; }

// Puts every global of the system back to its value at program load.
void resetSystemState();

// A menu file of 25 records of 82 bytes whose line k reads "Menu line k" (a small, readable
// fixture); records with fewer lines give a short file.
std::string sampleMenu(int records = 25);

// Hooks the receive interrupt, programs the port from LineParams and stores the port
// status, as start-up does before the terminal loop: what a transfer needs to run alone.
void openSerialLine();

// The line parameters at their load values with the speed given and whatever `tweak`
// changes, the line opened as above, and the message window begun on a fresh line: the
// set-up of a transfer that runs alone.
void openLineAt(int16_t baud, const std::function<void()>& tweak = {});

// The parameter file that saving the defaults writes (378 characters): with it, start-up
// goes straight to the connection wait.
std::string defaultParamFile();

class ScriptedPc {
public:
    static constexpr int kStillRunning = -1000;

    // line: the serial port; nullptr plugs in nothing (every modem line off).
    explicit ScriptedPc(pc::SerialPort* line = nullptr, pc::MachineConfig config = {});
    ~ScriptedPc();

    // --- the script ---------------------------------------------------------------
    // Keys are typed from the moment given; each further key 1 ms after the one before.
    // at() without an argument is "now" on the virtual clock.
    uint64_t now() const;
    void type(const std::string& text, uint64_t at);  // ordinary keys, bytes as CP437
    void key(uint8_t ascii, uint64_t at);
    void extended(uint8_t scan, uint64_t at);
    void signal(int signo, uint64_t at);
    // Something another program does at a moment, such as removing a file.
    void at(uint64_t at, std::function<void()> action);

    // Runs the system's program entry (by default the real start-up) until the process
    // ends (its status) or the virtual clock reaches until (kStillRunning). A second call
    // goes on where the first stopped only for code that is still running: since the
    // system's loops never return, each run() starts the entry afresh.
    int run(uint64_t until);
    // The system sees outer as its terminal from now on (a terminal that wraps this one);
    // before the first run only.
    void wrapTerminal(pc::Terminal& outer);
    int run(const std::function<void()>& entry, uint64_t until);

    // --- what it shows ------------------------------------------------------------
    std::vector<std::string> screen() const;    // 25 rows as UTF-8 text, trailing blanks cut
    std::string row(int row) const;             // 1-based
    uint8_t charAt(int column, int row) const;  // 1-based
    uint8_t attrAt(int column, int row) const;
    int cursorColumn() const;  // 1-based
    int cursorRow() const;
    int bells() const { return terminal_.bells(); }

    pc::Machine& machine() { return *machine_; }
    sim::VirtualClock& clock() { return clock_; }
    sim::ScriptedTerminal& terminal() { return terminal_; }
    sim::ScriptedEvents& events() { return *events_; }
    TestFileSystem& files() { return files_; }
    sim::UnpluggedLine& unplugged() { return unplugged_; }

private:
    sim::VirtualClock clock_;
    sim::ScriptedTerminal terminal_{clock_};
    sim::UnpluggedLine unplugged_;
    pc::SerialPort* line_;
    TestFileSystem files_{&clock_};
    std::unique_ptr<sim::ScriptedEvents> events_;
    std::unique_ptr<pc::Machine> machine_;
    std::unique_ptr<pc::MachineBinding> binding_;
    uint64_t lastKeyAt_ = 0;
};

// Prints a screen beside the expected one, for failure messages.
std::string sideBySide(const std::vector<std::string>& actual,
                       const std::vector<std::string>& expected);

}  // namespace testsupport
