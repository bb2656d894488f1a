#include "host/terminal/ncurses_terminal.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <stdexcept>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "pc/cp437.h"

namespace host {

namespace {

// How long ncurses waits after an Esc for the rest of a key's escape sequence. A key that
// follows an Esc within this delay is handed out together with it, and the decoder then
// reads the two as Alt with that key: the delay is also the least pause between an Esc
// typed by hand and the key of its alternative, so it stays far below typing speed, and
// it is set whatever ESCDELAY in the environment says (a delay of 400 ms or more would
// make every alternative Alt). It is still longer than the gaps inside one write of the
// terminal; a sequence that a slow link splits wider is put together by the decoder.
constexpr int kEscDelayMillis = 25;

// The PC's colour numbers (blue 1, green 2, cyan 3, red 4, ...) in curses order.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

bool utf8Locale() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr &&
           (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

// Terminals that take xterm's title and window operations. The terminfo entry says so for
// some (XT, tsl); others (tmux's "screen", the VTE terminals) share xterm's name or are
// known to; the Linux console and plain VTs would show the bytes, and get none.
bool takesTitles(const char* term) {
    if (tigetflag("XT") > 0) return true;
    const char* tsl = tigetstr("tsl");
    if (tsl != nullptr && tsl != reinterpret_cast<const char*>(-1)) return true;
    static const char* const kFamilies[] = {"xterm", "screen",  "tmux",      "rxvt",  "vte",
                                            "gnome", "konsole", "alacritty", "foot",  "kitty",
                                            "st-",   "wezterm", "putty",     "iterm", "contour"};
    for (const char* family : kFamilies)
        if (std::strncmp(term, family, std::strlen(family)) == 0) return true;
    return false;
}

void writeOut(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fileno(stdout), bytes.data() + done, bytes.size() - done);
        if (n <= 0) return;  // a terminal that takes nothing: the title is not worth a hang
        done += static_cast<size_t>(n);
    }
}

constexpr const char* kPushTitle = "\033[22;0t";
constexpr const char* kPopTitle = "\033[23;0t";
// An empty title: GNU screen's own for a window whose program has set none.
constexpr const char* kEmptyTitle = "\033]2;\007";

bool haveCapability(const char* name) {
    const char* value = tigetstr(name);
    return value != nullptr && value != reinterpret_cast<const char*>(-1);
}

void appendCapability(std::string& out, const char* name) {
    if (haveCapability(name)) out += tigetstr(name);
}

// GNU screen calls itself "screen" (screen, screen-256color, screen.xterm-256color) and
// sets STY; tmux may go by the same terminal type but sets TMUX. Either variable passes to
// a multiplexer started inside the other: with both set the innermost cannot be told, and
// it is taken for GNU screen, whose shortcomings below cost a tmux least (a shell screen
// cleared, a title emptied) of the two mistakes.
bool gnuScreen(const char* term) {
    if (std::strncmp(term, "screen", 6) != 0) return false;
    return std::getenv("TMUX") == nullptr || std::getenv("STY") != nullptr;
}

// The colour pair of a cell: background and foreground; with eight colours the bright
// bit of the foreground is drawn as bold instead. Pair 0 (the terminal's own colours) is
// never used, so the screen is black whatever colours the terminal is set to.
short pairOf(int foreground, int background, bool sixteen) {
    return static_cast<short>(sixteen ? (background << 4) | foreground
                                      : (background << 3) | (foreground & 7));
}

}  // namespace

NcursesTerminal::NcursesTerminal(SignalPipe& signals, pc::Clock& clock)
    : signals_(signals), clock_(clock), inputFd_(fileno(stdin)), status_("58zz-pc") {
    // Transfer files are named relative to the folder the program was started in.
    if (char cwd[4096]; ::getcwd(cwd, sizeof cwd) != nullptr)
        status_.setFolder(homeShortened(cwd, std::getenv("HOME")));
    // The glyphs need a UTF-8 character type; the terminals that can show them speak it.
    std::setlocale(LC_CTYPE, "");
    if (!utf8Locale()) std::setlocale(LC_CTYPE, "C.UTF-8");

    termios original{};
    const bool haveOriginal = tcgetattr(inputFd_, &original) == 0;

    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0')
        throw std::runtime_error("TERM is not set; cannot tell what terminal this is");
    openScreen(term);
    setUpInput();
    prepareEndBytes(term);
    if (haveOriginal)
        signals_.setEmergencyRestore(fileno(stdout), &original, restoreBytes_.c_str());

    tooSmall_ = LINES < pc::kScreenRows || COLS < pc::kScreenColumns;
    erase();
    refresh();
    greetTerminal();
}

// The ncurses screen on the terminal, which must be able to place the cursor.
void NcursesTerminal::openScreen(const char* term) {
    screen_ = newterm(nullptr, stdout, stdin);
    if (screen_ == nullptr)
        throw std::runtime_error(std::string("unknown terminal type '") + term +
                                 "' (no terminfo entry)");
    set_term(screen_);
    const char* cup = tigetstr("cup");
    if (cup == nullptr || cup == reinterpret_cast<const char*>(-1)) {
        endwin();
        delscreen(screen_);
        screen_ = nullptr;
        throw std::runtime_error(std::string("the terminal type '") + term +
                                 "' cannot place the cursor");
    }
}

// Keys as the PC has them, drawn whole, in the PC's colours.
void NcursesTerminal::setUpInput() {
    raw();  // Ctrl-C, Ctrl-S, Ctrl-Z reach the program as keys, as on the PC
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    // Every refresh is drawn whole. ncurses would look for typed-ahead keys before each
    // line it draws (a system call each) to cut the update short; the keys are read at
    // their own pace, and a screen cut short would only lag behind the PC's.
    typeahead(-1);
    scrollok(stdscr, FALSE);
    leaveok(stdscr, FALSE);
    set_escdelay(kEscDelayMillis);
    curs_set(1);
    setUpColours();

    const char* name = termname();
    decoder_ =
        KeyDecoder(name != nullptr && std::strncmp(name, "linux", 5) == 0 ? KeyLayout::LinuxConsole
                                                                          : KeyLayout::Xterm);
}

// What the end writes besides ncurses' own: the title put back, the last screen cleared
// where there is no alternate screen, and all of it ready-made for the signal handler.
void NcursesTerminal::prepareEndBytes(const char* term) {
    titles_ = takesTitles(term);
    // GNU screen offers an alternate screen in its terminal type but keeps it off unless
    // configured (altscreen), and it ignores the title stack: what the program drew stays
    // on its only screen, and the title it set stays after it.
    const bool inScreen = gnuScreen(term);
    alternateScreen_ = haveCapability("smcup") && !inScreen;
    titleStack_ = !inScreen;
    // Without an alternate screen the last screen, in the PC's colours, would stay on the
    // terminal: it is cleared in the terminal's own colours (the colours reset first, so
    // that a terminal that clears in the current background uses its own).
    if (!alternateScreen_) {
        appendCapability(clearBytes_, "sgr0");
        appendCapability(clearBytes_, "op");
        appendCapability(clearBytes_, "clear");
    }
    if (titles_) {
        titleEndBytes_ = kPopTitle;
        if (!titleStack_) titleEndBytes_ += kEmptyTitle;
    }

    // Should the program hang, the signal handler's last resort needs these ready-made.
    appendCapability(restoreBytes_, "sgr0");
    appendCapability(restoreBytes_, "cnorm");
    appendCapability(restoreBytes_, "rmkx");
    appendCapability(restoreBytes_, "rmcup");
    restoreBytes_ += clearBytes_;
    restoreBytes_ += titleEndBytes_;
}

// The terminal's title saved, and a terminal too small for the status row asked to grow.
void NcursesTerminal::greetTerminal() {
    if (!titles_) return;
    // The user's title is saved, to come back at the end.
    std::string start = kPushTitle;
    // Many terminals open at 80 x 24: asked once to make room for the screen and the
    // status row (where the user allows it; a terminal that does not just stays).
    if (LINES < kStatusRow + 1 || COLS < pc::kScreenColumns) {
        char grow[32];
        std::snprintf(grow, sizeof grow, "\033[8;%d;%dt", std::max(LINES, kStatusRow + 1),
                      std::max(COLS, pc::kScreenColumns));
        start += grow;
    }
    writeOut(start);
}

NcursesTerminal::~NcursesTerminal() {
    signals_.setEmergencyRestore(-1, nullptr, nullptr);
    if (screen_ == nullptr) return;
    endwin();
    writeOut(clearBytes_);
    delscreen(screen_);
    writeOut(titleEndBytes_);
    printLastScreen();
}

void NcursesTerminal::setUpColours() {
    if (!has_colors() || start_color() == ERR) return;
    if (COLORS >= 16 && COLOR_PAIRS >= 128) {
        colours_ = Colours::Sixteen;
    } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
        colours_ = Colours::Eight;
    } else {
        return;
    }
    const bool sixteen = colours_ == Colours::Sixteen;
    for (int background = 0; background < 8; ++background) {
        for (int foreground = 0; foreground < (sixteen ? 16 : 8); ++foreground) {
            const short pair = pairOf(foreground, background, sixteen);
            if (pair == 0) continue;
            const short fg = static_cast<short>(kCursesColour[foreground & 7] + (foreground & 8));
            init_pair(pair, fg, kCursesColour[background]);
        }
    }
}

// Under the too-small notice the operator cannot see what a key would do, so no key
// reaches the system; the quit key alone (Alt-F10, or its alternative Esc q / Esc x, which
// the decoder turns into Alt-F10) is taken as a request to leave, whatever the system is
// doing: at a prompt or in a J/N question it would be refused or mean no.
bool NcursesTerminal::passOn(const pc::Key& key) {
    if (!tooSmall_) return true;
    if (key.ascii == 0 && key.scan == kQuitScan) quitRequested_ = true;
    else beep();
    return false;
}

bool NcursesTerminal::takeQuitRequest() {
    const bool requested = quitRequested_;
    quitRequested_ = false;
    return requested;
}

bool NcursesTerminal::readKey(pc::Key& key) {
    if (signals_.takeResize()) handleResize();
    for (;;) {
        if (quitRequested_) return false;
        if (decoder_.next(key)) {
            if (passOn(key)) return true;
            continue;
        }
        wint_t ch = 0;
        const int kind = wget_wch(stdscr, &ch);
        const uint64_t now = clock_.monotonicMicros();
        if (kind == ERR) {
            decoder_.tick(now);
            while (!quitRequested_ && decoder_.next(key))
                if (passOn(key)) return true;
            return false;
        }
        if (kind == KEY_CODE_YES) {
            if (ch == KEY_RESIZE) {
                handleResize();
                continue;
            }
            decoder_.feedKeyCode(static_cast<int>(ch), now, keyname(static_cast<int>(ch)));
        } else {
            decoder_.feedChar(static_cast<char32_t>(ch), now);
        }
    }
}

void NcursesTerminal::present(const pc::ScreenImage& screen) {
    std::memcpy(image_.data(), screen.cells, image_.size());
    cursorColumn_ = screen.cursorColumn;
    cursorRow_ = screen.cursorRow;
    haveImage_ = true;
    draw();
}

void NcursesTerminal::bell() { beep(); }

void NcursesTerminal::presentStatus(const pc::PortStatus& port,
                                    const pc::TransferProgress& transfer,
                                    const pc::StatusNotes& notes) {
    if (!status_.update(port, transfer, notes, clock_.monotonicMicros())) return;
    sendTitle();
    if (tooSmall_ || LINES <= kStatusRow) return;
    drawStatusRow();
    move(std::clamp(cursorRow_, 0, pc::kScreenRows - 1),
         std::clamp(cursorColumn_, 0, pc::kScreenColumns - 1));
    refresh();
}

void NcursesTerminal::sendTitle() {
    if (!titles_ || status_.title() == titleShown_) return;
    titleShown_ = status_.title();
    writeOut("\033]2;" + titleShown_ + "\007");
}

// Row 26 in reverse video across the terminal's width; the rows below it stay blank.
void NcursesTerminal::drawStatusRow() {
    // Cut to the width by characters, not bytes: a file name may hold umlauts. On the
    // terminal's last line the last cell is left alone: many terminals cannot show a
    // character there without scrolling.
    const int width = LINES == kStatusRow + 1 ? COLS - 1 : COLS;
    const std::string& text = status_.row(width);
    std::wstring wide(text.size() + 1, L'\0');
    const size_t n = std::mbstowcs(wide.data(), text.c_str(), wide.size());
    wide.resize(n == static_cast<size_t>(-1) ? 0 : n);
    attrset(A_REVERSE);
    mvaddnwstr(kStatusRow, 0, wide.c_str(), width);
    for (int x = getcurx(stdscr); x < width && getcury(stdscr) == kStatusRow; ++x) addch(' ');
    attrset(A_NORMAL);
}

void NcursesTerminal::draw() {
    if (tooSmall_) {
        showTooSmallNotice();
        return;
    }
    if (redrawAll_) erase();
    for (int row = 0; row < pc::kScreenRows; ++row) {
        for (int column = 0; column < pc::kScreenColumns; ++column) {
            const size_t i = static_cast<size_t>((row * pc::kScreenColumns + column) * 2);
            if (!redrawAll_ && drawn_[i] == image_[i] && drawn_[i + 1] == image_[i + 1]) continue;
            drawCell(column, row);
            drawn_[i] = image_[i];
            drawn_[i + 1] = image_[i + 1];
        }
    }
    if (redrawAll_ && LINES > kStatusRow) drawStatusRow();
    redrawAll_ = false;
    const int row = std::clamp(cursorRow_, 0, pc::kScreenRows - 1);
    const int column = std::clamp(cursorColumn_, 0, pc::kScreenColumns - 1);
    move(row, column);
    refresh();
}

void NcursesTerminal::drawCell(int column, int row) {
    const size_t i = static_cast<size_t>((row * pc::kScreenColumns + column) * 2);
    const uint8_t ch = image_[i];
    const uint8_t attribute = image_[i + 1];
    int foreground = attribute & 0x0F;
    const int background = (attribute >> 4) & 0x07;  // the blink bit is not shown
    wchar_t glyph[2] = {static_cast<wchar_t>(pc::cp437Glyph(ch)), L'\0'};
    attr_t attrs = A_NORMAL;
    short pair = 0;
    if (colours_ == Colours::None) {
        if ((foreground & 8) != 0) attrs |= A_BOLD;
        if (background != 0) attrs |= A_REVERSE;
        if (foreground == background) glyph[0] = L' ';
    } else {
        const bool sixteen = colours_ == Colours::Sixteen;
        if (foreground == background) {
            // Text in the colour of its background cannot be seen: a blank of that colour.
            glyph[0] = L' ';
            if (background == 0) foreground = 7;
        }
        if (!sixteen && (foreground & 8) != 0) attrs |= A_BOLD;
        pair = pairOf(foreground, background, sixteen);
        if (pair == 0) {
            // Eight colours, dark grey on black: dim light grey comes closest.
            pair = pairOf(7, 0, false);
            attrs = A_DIM;
        }
    }
    cchar_t cell;
    setcchar(&cell, glyph, attrs, pair, nullptr);
    // The bottom right cell reports ERR (the cursor cannot move on), but is drawn.
    mvadd_wch(row, column, &cell);
}

void NcursesTerminal::showTooSmallNotice() {
    erase();
    attrset(A_NORMAL);
    mvaddnstr(0, 0, kTooSmallNotice, COLS);
    char size[48];
    std::snprintf(size, sizeof size, "(now %d x %d)", COLS, LINES);
    if (LINES > 1) mvaddnstr(1, 0, size, COLS);
    if (LINES > 2) mvaddnstr(2, 0, kTooSmallHelp, COLS);
    if (LINES > 3) mvaddnstr(3, 0, kTooSmallKeys, COLS);
    move(0, 0);
    refresh();
}

void NcursesTerminal::handleResize() {
    // After a stop from outside the terminal may be in the shell's modes: take ours back.
    reset_prog_mode();
    winsize ws{};
    if (ioctl(fileno(stdout), TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
        resize_term(ws.ws_row, ws.ws_col);
    const bool wasTooSmall = tooSmall_;
    tooSmall_ = LINES < pc::kScreenRows || COLS < pc::kScreenColumns;
    curs_set(tooSmall_ ? 0 : 1);
    redrawAll_ = true;
    clearok(curscr, TRUE);
    if (haveImage_ || tooSmall_ || wasTooSmall) draw();
}

void NcursesTerminal::printLastScreen() const {
    // The rows from the first to the last one that holds text, blanks at the end cut.
    int first = -1;
    int last = -1;
    std::string lines[pc::kScreenRows];
    for (int row = 0; row < pc::kScreenRows; ++row) {
        std::string& line = lines[row];
        size_t visible = 0;
        for (int column = 0; column < pc::kScreenColumns; ++column) {
            const size_t i = static_cast<size_t>((row * pc::kScreenColumns + column) * 2);
            const uint8_t ch = image_[i];
            const uint8_t attribute = image_[i + 1];
            const bool blank = ch == 0x00 || ch == 0x20 || ch == 0xFF ||
                               (attribute & 0x0F) == ((attribute >> 4) & 0x07);
            char utf8[4];
            const int n = pc::cp437ToUtf8(blank ? ' ' : ch, utf8);
            line.append(utf8, static_cast<size_t>(n));
            if (!blank) visible = line.size();
        }
        line.resize(visible);
        if (visible > 0) {
            if (first < 0) first = row;
            last = row;
        }
    }
    if (first < 0) return;
    for (int row = first; row <= last; ++row) std::printf("%s\n", lines[row].c_str());
    std::fflush(stdout);
}

}  // namespace host
