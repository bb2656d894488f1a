// A model of a 58zz programmer of our own making, for trying and testing the program
// without the real device: its modem lines, its '*' prompt and one-character commands with
// short German answers, an emulated EPROM in its socket, and the two transfers:
//
// - S6 oooo CR: the device takes Intel HEX records into its buffer at record address plus
//   offset oooo. Bytes land in a small input buffer that the device works off at its own
//   speed; when the buffer is nearly full it sends XOFF (again for every further 8 bytes
//   that still come), and XON once it has drained to the low mark. In echo mode it echoes
//   every byte as it arrives; from the XOFF on it holds its echoes back, and when the
//   buffer has drained it sends them instead of XON: the last of them, the echo of the
//   PC's last byte, tells the PC to go on (an echo sent during the pause would do so too
//   early, since the PC takes any echo of the byte it sent last). The end record ends the
//   reception with an "o.k." line, a bad record with "Fehler in Datensatz n", ESC at once.
// - S8 CR: the device sends its whole buffer as Intel HEX records, each ended by CR LF,
//   then its end-of-file character and its prompt.
//
// The device obeys XOFF and XON from the PC at any time (the flow-control bytes it sends
// itself still go out while it is held), and, with handshake lines in use, sends nothing
// while DTR or RTS is off.
//
// Commands (each answer starts with CR LF, so that it begins a line of its own behind the
// labels the terminal echoed, and ends with CR LF and the prompt '*'):
//   ESC       status line: "58zz bereit  ROM-Typ 2764  Puffer 8 KB"
//   R         the ROM type list; a digit 1-6 that follows chooses
//   / and ' ' move the selection in the ROM type list down and up; CR (Set) chooses it
//   S6, S8    the transfers above
//   O         edit: an address (up to 4 hex digits, CR), then a byte value (up to 2 digits,
//             CR) is written and the next address shown; '/' and ' ' step down and up
//   P digit   device function, acting between buffer and chip (chip address = offset +
//             buffer position; with split every second buffer byte):
//             4 Normal (offset 0, split off)  5 Page (page programming on/off)
//             6 Offset (4 hex digits, CR)     7 Split (off, even, odd bytes)
//             8 Copy (chip into buffer)       9 Erase (chip to FF)
//             A P.R. (program, then compare)  B Option (shows the settings)
//             C Blank (blank check)           D Program
//             E Read (compare chip with buffer) F B.P.R. (blank check, program, compare)
//   Unknown characters get "?"; LF and NUL are ignored.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "pc/host_interfaces.h"
#include "sim/byte_ring.h"
#include "sim/intel_hex.h"
#include "sim/simulated_line.h"

namespace sim {

enum class Pacing : uint8_t { XonXoff, Echo };

// Which of the PC's lines hold the device back while off.
constexpr uint8_t kHandshakeDtr = 0x01;
constexpr uint8_t kHandshakeRts = 0x02;

// Faults on demand, each triggered once per transfer by the count of transfer bytes (bytes
// received after S6, bytes sent after S8). 0 switches a fault off.
struct DeviceFaults {
    uint32_t ignoreXoffBytes = 0;     // after each XOFF from the PC, still send this many
    uint32_t dropDsrAfterBytes = 0;   // DSR goes off
    uint64_t dsrOffMicros = 0;        // and comes back after this long (0: stays off)
    uint32_t noiseEveryBytes = 0;     // a noise byte after every n transfer bytes
    uint32_t stallAfterBytes = 0;     // the device neither sends nor works ...
    uint64_t stallMicros = 0;         // ... for this long
    uint32_t powerOffAfterBytes = 0;  // power goes off
    uint64_t powerOffMicros = 0;      // and on again after this long (0: stays off)
};

struct DeviceSettings {
    pc::LineSettings line{9600, 'N', 8, 1};  // the device's own UART frame
    bool anyFrame = false;                   // follows whatever frame the PC uses
    bool unpaced = false;                    // bytes take no time on the line
    Pacing pacing = Pacing::XonXoff;
    uint8_t eofChar = 0x00;                  // sent after the S8 data
    uint8_t handshakeLines = kHandshakeRts;  // kHandshake* bits
    uint8_t pcXon = 0x11;                    // what the PC sends to hold and release it
    uint8_t pcXoff = 0x13;
    uint32_t processMicrosPerByte = 1500;  // the pace at which S6 input is worked off
    uint16_t inputBuffer = 64;             // S6 input buffer, at most kMaxInputBuffer
    uint16_t xoffMark = 40;                // XOFF once this many bytes wait
    uint16_t xonMark = 16;                 // XON once no more than this many wait
    uint8_t recordBytes = 16;              // data bytes per S8 record
    uint8_t romType = 2;                   // index into kRomTypes: 2764
    uint32_t programMicrosPerByte = 100;   // how long programming takes (page mode: /8)
    uint64_t discardMicros = 1000000;      // after a bad record, silence that ends it
    DeviceFaults faults;
};

// The device that `58zz-sim` puts on a pty, at a fixed speed. It works off its input a
// little faster than its 9600 baud line brings it (1042 us a byte), as a programmer with a
// buffered input does: the line, not the device, sets the pace of an upload, and its XOFF
// comes only when its input falls behind.
inline DeviceSettings builtInDeviceSettings() {
    DeviceSettings s;
    s.processMicrosPerByte = 900;
    return s;
}

// The device that `58zz-pc --simulate` builds in: the same, set up to match its host, as
// an operator sets a real one: it takes whatever speed, word length, parity and stop bits
// the PC uses, so it answers whatever the parameter file says. Above 9600 baud its input
// falls behind the line and its XOFF paces an upload.
inline DeviceSettings followingDeviceSettings() {
    DeviceSettings s = builtInDeviceSettings();
    s.anyFrame = true;
    return s;
}

struct RomType {
    const char* name;
    uint32_t bytes;
};
extern const std::array<RomType, 6> kRomTypes;

class Device58zz final : public LinePeer {
public:
    static constexpr size_t kMaxInputBuffer = 256;
    static constexpr uint16_t kXoffRepeat = 8;
    // Esc ends what the device is doing and gets its status line; XON and XOFF are what it
    // sends to pace an S6 upload (the PC recognises exactly these).
    static constexpr uint8_t kEsc = 0x1B;
    static constexpr uint8_t kXon = 0x11;
    static constexpr uint8_t kXoff = 0x13;

    enum class Mode : uint8_t {
        Off,
        Command,
        SelectDigit,      // after S
        UploadOffset,     // after S6: offset digits, CR
        DownloadConfirm,  // after S8: CR
        RomChoice,        // after R: a digit chooses
        DeviceDigit,      // after P
        OffsetEntry,      // after P6: offset digits, CR
        EditAddress,      // after O: address digits, CR
        EditData,         // byte digits, CR, '/', ' '
        Receiving,        // S6 data
        Discarding,       // the rest of a bad S6 file
        Sending,          // S8 data
    };
    enum class Split : uint8_t { Off, Even, Odd };

    explicit Device58zz(const DeviceSettings& settings = {});

    // LinePeer
    const pc::LineSettings* frame() const override;
    bool unpaced() const override { return settings_.unpaced; }
    void receive(uint8_t byte, uint64_t now) override;
    void modemControl(bool dtr, bool rts, uint64_t now) override;
    bool takeByte(uint8_t& byte, uint64_t now) override;
    uint8_t modemLines() const override;
    uint64_t nextActionMicros() const override;
    void act(uint64_t now) override;

    // Faults and handling, on demand. Power on sends the status line.
    void powerOff(uint64_t now);
    void powerOn(uint64_t now);
    void stall(uint64_t now, uint64_t micros);
    void sendNoise(uint32_t count, uint64_t now);

    // Settings may be changed between bytes (a test, a demo's option).
    DeviceSettings& settings() { return settings_; }
    bool powered() const { return powered_; }
    Mode mode() const { return mode_; }
    const RomType& romType() const { return kRomTypes[romType_]; }
    uint16_t offset() const { return offset_; }
    Split split() const { return split_; }
    // The RAM buffer and the chip in the socket, each of the chosen ROM type's size.
    std::span<uint8_t> buffer() { return {buffer_.data(), romType().bytes}; }
    std::span<uint8_t> chip() { return {chip_.data(), romType().bytes}; }
    // Bytes waiting in the S6 input buffer, and the most that ever waited there.
    size_t inputWaiting() const { return in_.size(); }
    size_t inputPeak() const { return inputPeak_; }
    // Of the last S6 reception: records taken, data bytes stored, bytes lost to overflow.
    uint32_t recordsReceived() const { return records_; }
    uint32_t dataBytesReceived() const { return dataBytes_; }
    uint32_t overflows() const { return overflows_; }
    bool heldByPc() const { return pcHeld_; }

private:
    // device58zz.cpp: line, flow, faults, transfers.
    bool handshakeHeld() const;
    bool stalled(uint64_t now) const { return now < stallUntil_; }
    bool echoesHeld() const {
        return settings_.pacing == Pacing::Echo && xoffSent_ && mode_ == Mode::Receiving;
    }
    void queueFlow(uint8_t byte);
    void resumePc();
    void countTransferByte(uint64_t now);
    void startReception(uint64_t now);
    void receiveData(uint8_t byte, uint64_t now);
    void workInput(uint64_t now);
    void takeHexChar(uint8_t byte, uint64_t now);
    void endReception(uint64_t now, bool bad);
    void startSending();
    void refillSending();
    uint8_t noiseByte();
    void resetState();

    // device58zz_menu.cpp: the commands and their answers.
    void command(uint8_t byte, uint64_t now);
    bool pendingStep(uint8_t byte, uint64_t now);
    bool editDataKey(uint8_t byte, int digit);
    void menuCommand(uint8_t byte);
    bool takeDigit(int digit, uint8_t most);
    void startEntry(Mode next);
    void escape();
    void put(const char* text);
    void say(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // CR LF, the text, CR LF and the prompt: the answer to a command.
    void answer(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void statusLine();
    void chooseRomType(uint8_t index);
    void deviceFunction(uint8_t digit, uint64_t now);
    void programFunction(uint8_t digit, uint64_t now);
    void showEditCell();
    void busyAnswer(uint64_t now, uint32_t bytes, const char* text);
    // Chip and buffer: the buffer position of a chip address, or -1 outside the mapping.
    long bufferIndex(uint32_t chipAddress) const;
    long blankCheck() const;   // first chip address not FF, or -1
    long programChip();        // first address that cannot be programmed, or -1
    long compareChip() const;  // first difference, or -1
    void copyChip();
    void setOffset(uint16_t value);

    DeviceSettings settings_;
    bool powered_ = true;
    Mode mode_ = Mode::Command;

    // The line.
    bool dtr_ = false;
    bool rts_ = false;
    bool pcHeld_ = false;      // XOFF from the PC
    uint32_t ignoreLeft_ = 0;  // bytes still sent despite the XOFF (a fault)
    bool dsrDropped_ = false;
    ByteRing<8> flow_;  // XON/XOFF to the PC: ahead of all other output
    ByteRing<1024> out_;
    uint32_t noiseLeft_ = 0;
    uint32_t noiseSeed_ = 0x5A5A1234;

    // Timed actions (UINT64_MAX: none).
    uint64_t kick_ = UINT64_MAX;  // output queued from outside the line's calls
    uint64_t stallUntil_ = 0;
    bool stallPending_ = false;
    uint64_t busyUntil_ = UINT64_MAX;
    std::array<char, 96> busyText_{};
    uint64_t powerOnAt_ = UINT64_MAX;
    uint64_t dsrBackAt_ = UINT64_MAX;
    uint64_t nextWork_ = 0;  // when the next S6 input byte is worked off
    uint64_t lastReceived_ = 0;

    // The menu.
    uint8_t romType_ = 2;
    uint8_t selection_ = 2;
    uint16_t offset_ = 0;
    Split split_ = Split::Off;
    bool pageMode_ = false;
    uint32_t entry_ = 0;  // hex digits typed for an address or value
    uint8_t entryDigits_ = 0;
    uint16_t editAddress_ = 0;

    // S6.
    ByteRing<kMaxInputBuffer> in_;
    size_t inputPeak_ = 0;
    IntelHexDecoder decoder_;
    uint16_t uploadOffset_ = 0;
    uint16_t xoffLevel_ = 0;
    bool xoffSent_ = false;
    uint32_t records_ = 0;
    uint32_t dataBytes_ = 0;
    uint32_t overflows_ = 0;
    uint32_t transferBytes_ = 0;

    // S8.
    uint32_t sendAddress_ = 0;
    bool sendTail_ = false;  // the end record and end character are queued

    std::vector<uint8_t> buffer_;
    std::vector<uint8_t> chip_;
};

}  // namespace sim
