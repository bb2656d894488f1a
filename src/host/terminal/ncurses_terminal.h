// The terminal the program runs in, through ncurses (wide-character build).
//
// One object owns the terminal from construction to destruction: it switches it to raw
// input without echo, draws the PC's 80 x 25 cells at the top left with the code page 437
// glyphs and the PC colours, puts the cursor where the BIOS cursor is, and decodes keys
// into PC keys. The destructor puts the terminal back as it was and then prints the last
// screen's text to the shell, so that a parting message stays readable (the drawing
// itself happens on the alternate screen, which vanishes at the end; a terminal without
// one is cleared in its own colours first).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/os/signal_pipe.h"
#include "host/terminal/key_decoder.h"
#include "host/terminal/status_line.h"
#include "pc/host_interfaces.h"

struct screen;  // ncurses' SCREEN

namespace host {

class NcursesTerminal final : public pc::Terminal {
public:
    static constexpr const char* kTooSmallNotice = "Terminal too small: 80 x 25 needed";
    static constexpr const char* kTooSmallHelp = "Make the window larger or the font smaller.";
    static constexpr const char* kTooSmallKeys =
        "Keys are ignored until then, but Alt-F10 or Esc q quits.";
    // The scan code of Alt-F10, the key that leaves the program.
    static constexpr uint8_t kQuitScan = 0x71;
    // The row below the DOS screen that shows the status, where the terminal has it.
    static constexpr int kStatusRow = pc::kScreenRows;

    // Takes over the terminal on stdin and stdout. Throws std::runtime_error with a
    // message for the user when the terminal cannot be used.
    NcursesTerminal(SignalPipe& signals, pc::Clock& clock);
    ~NcursesTerminal() override;
    NcursesTerminal(const NcursesTerminal&) = delete;
    NcursesTerminal& operator=(const NcursesTerminal&) = delete;

    // While the too-small notice is shown, keys are dropped with a beep: nothing acts blind.
    // The quit key then becomes a quit request (takeQuitRequest) instead.
    bool readKey(pc::Key& key) override;
    bool takeQuitRequest() override;
    void present(const pc::ScreenImage& screen) override;
    void bell() override;
    int waitFd() const override { return inputFd_; }
    void presentStatus(const pc::PortStatus& port, const pc::TransferProgress& transfer,
                       const pc::StatusNotes& notes) override;

    // What to print to the shell once the terminal is back (see StatusLine::exitLines).
    std::vector<std::string> exitLines() const { return status_.exitLines(); }
    uint64_t dueMicros() const override { return decoder_.dueMicros(); }

private:
    // False for a key that stays from the system: beeped, or a quit request noted.
    bool passOn(const pc::Key& key);
    void openScreen(const char* term);
    void setUpInput();
    void prepareEndBytes(const char* term);
    void greetTerminal();
    void setUpColours();
    void draw();
    void drawCell(int column, int row);
    void showTooSmallNotice();
    void drawStatusRow();
    void sendTitle();
    void handleResize();
    void printLastScreen() const;

    SignalPipe& signals_;
    pc::Clock& clock_;
    ::screen* screen_ = nullptr;
    int inputFd_ = 0;
    KeyDecoder decoder_;
    std::string restoreBytes_;  // for the last-resort path of the signal handler

    enum class Colours { None, Eight, Sixteen };
    Colours colours_ = Colours::None;

    // What the program showed last, and what is on the terminal now.
    std::array<uint8_t, pc::kScreenBytes> image_{};
    int cursorColumn_ = 0;
    int cursorRow_ = 0;
    bool haveImage_ = false;
    std::array<uint8_t, pc::kScreenBytes> drawn_{};
    bool redrawAll_ = true;
    bool tooSmall_ = false;
    bool quitRequested_ = false;

    StatusLine status_;
    // The terminal takes xterm's window title (OSC 2).
    bool titles_ = false;
    std::string titleShown_;
    // It puts back the title saved on its title stack (CSI 22/23 t); one that does not
    // gets an empty title at the end.
    bool titleStack_ = true;
    // It shows the program on an alternate screen that vanishes at the end (smcup/rmcup);
    // where it has none, the end clears the screen.
    bool alternateScreen_ = true;
    std::string clearBytes_;  // written after endwin: clears the screen in the terminal's colours
    std::string titleEndBytes_;  // written at the end: the title put back
};

}  // namespace host
