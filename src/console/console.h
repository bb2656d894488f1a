// The console layer: the 80 x 25 text screen addressed by 1-based column and row, the
// message window (columns 4 to 75, rows 2 to 11) in which the device's output and the
// system's messages scroll, the keyboard through DOS, input fields and the timed wait.
#pragma once

#include <cstdint>

extern uint16_t videoSegment;
extern int16_t adapterTested;
extern int16_t cursorRow;
// Puts the globals above back to their values at program load, for a process that runs
// the program more than once (the tests).
void resetScreenOutputGlobals();   // videoSegment, adapterTested
void resetMessageWindowGlobals();  // cursorRow

constexpr int16_t kWindowLeft = 4;
constexpr int16_t kWindowTop = 2;
constexpr int16_t kWindowRight = 75;
constexpr int16_t kWindowBottom = 11;

void putTextAt(int16_t column, int16_t row, int16_t attribute, const char* text,
               int16_t moveCursor);
// The character of a cell, and a new one for it, in video memory: the attribute and the
// cursor stay as they are.
uint8_t screenCharAt(int16_t column, int16_t row);
void putScreenChar(int16_t column, int16_t row, uint8_t character);
void gotoXY(int16_t column, int16_t row);
// Row in the high byte, column in the low byte, both 0-based.
uint16_t getCursor();
void scrollWindow(int16_t lines, int16_t left, int16_t top, int16_t right, int16_t bottom,
                  int16_t attribute);
void clearScreenFrom(int16_t column, int16_t row, int16_t wholeScreen);
void showChar(int16_t character);
void messageLine();
// The device's bytes and the echo of keys and their labels, in the terminal and during an
// upload: shown as showChar shows them, but a character that would land outside the
// window's rows (the cursor stands behind the menu's last line after it was drawn, or where
// start-up left it) goes to a fresh window line first, so that the menu is never written
// over and the character is not lost. Inside the window's rows the cursor is left alone: a
// line that runs past column 75 into columns 76 to 80 and on to column 1 of the next
// window row runs on as the console puts it. A NUL shows nothing and moves nothing.
void showInWindow(int16_t character);
void printInWindow(const char* text);
// A message or prompt of the system begins at column 4 of an empty bottom line: a fresh
// window line is begun unless the cursor stands there already.
void freshMessageLine();
// From the call on, console output that would run past row 25 (the cursor stands behind
// the menu's last line after a redraw) starts a fresh line of the message window instead:
// the whole screen never scrolls, so the menu keeps its place. Called once at start-up.
void keepScreenInPlace();
int16_t dosConsole(int16_t function, int16_t dx, int16_t al);
// A key read whole without echo (DOS function 07h): a character as it is; an extended key
// as its scan code in the high byte over a low byte of 0, as the PC BIOS hands keys out.
// The scan code is read at once, so that no later read takes it for a typed character.
uint16_t readKey();
// A key for a text field, read with its echo at the cursor by DOS function 01h (which ends
// the program on Ctrl-C). A key that is no part of a text is refused with a beep and leaves
// the field and the screen as they were: an extended key (its scan code is read without
// echo), a control character other than CR and backspace (0x00 to 0x1F and 0x7F: Esc, Tab,
// Ctrl-A, a line feed; no file name holds one, and no line parameter), whose echo is taken
// back off its cell, and, with atStart non-zero, a backspace, whose echo would step onto
// the field's label. The cursor is put back; the result is 0 for a refused key, else the
// character (CR, backspace and the code page 437 letters from 0x80 on included).
int16_t readFieldKey(int16_t atStart);
// The bell, for a key that is not taken.
void refuseKey();
// The buffer must hold maxLength + 1 bytes.
void readTextField(int16_t column, int16_t row, int16_t maxLength, char* buffer);
int16_t readHex(int16_t column, int16_t row, int16_t maxDigits, int16_t defaultValue);
// With extended given, a key that ends the pause and is an extended key sets *extended to 1
// (its scan code is returned), so that the caller can tell Alt-F10 (71h) from q (71h).
int16_t waitSeconds(int16_t seconds, int16_t* extended = nullptr);
int16_t fileExists(const char* name);
int16_t charInSet(const char* set, int16_t character);
