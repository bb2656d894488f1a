// COM1 on a real serial port (any tty: /dev/ttyUSB*, /dev/ttyS*, /dev/ttyACM*, a pty).
//
// One object owns the device: it opens and locks it, keeps its original settings and puts
// them back when it goes, and is the only place where termios is touched. A port that goes
// away (a USB adapter pulled) reads as all lines off and is looked for again once a second;
// when it is back it gets the last line settings and modem-control lines.
#pragma once

#include <termios.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/port/settings_readback.h"
#include "host/port/settings_report.h"
#include "pc/host_interfaces.h"

namespace host {

struct TtyOptions {
    // The adapter reports modem-status lines that are not wired: read DCD, DSR and CTS as
    // on while the port is there.
    bool ignoreModemLines = false;
};

class TtyPort final : public pc::SerialPort, public SettingsReport {
public:
    // Opens and locks the port. A port that is not there (yet) is no error: the object
    // starts without it and looks for it once a second. nullptr, with a message for the
    // user in error, when the user has to do something first: no permission, not a serial
    // port, in use by another program. clock paces the attempts to open the port again.
    static std::unique_ptr<TtyPort> open(const std::string& path, const TtyOptions& options,
                                         pc::Clock& clock, std::string& error);
    // Drops DTR and RTS, puts the original settings back, unlocks and closes.
    ~TtyPort() override;
    TtyPort(const TtyPort&) = delete;
    TtyPort& operator=(const TtyPort&) = delete;

    // Open or not, and the modem lines as last read; a failed reopening says why.
    const pc::PortStatus& status() override { return status_; }
    void configure(const pc::LineSettings& settings) override;
    void setModemControl(bool dtr, bool rts) override;
    uint8_t modemLines() override;
    bool readByte(uint8_t& byte) override;
    std::span<const uint8_t> heldBytes() override;
    void dropHeld(size_t count) override;
    void transmit(uint8_t byte) override;
    bool transmitterIdle() override;
    uint64_t transmitterIdleMicros() override { return lineFreeMicros_; }
    // While the port is there, the port itself: readable when bytes have come or it hung
    // up. While it is not, the watch on its folder: readable when a node appears.
    int waitFd() const override { return fd_ >= 0 ? fd_ : watchFd_; }
    uint64_t dueMicros() override;

    bool connected() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }
    // The settings computed from the last line settings, and what the driver kept of them
    // (read back after setting them; a pty, for one, keeps 8 data bits and no parity).
    const termios& requestedSettings() const { return requested_; }
    const termios& appliedSettings() const { return applied_; }
    // Each distinct line setting the port did not take in this session ("speed 19200 not
    // taken"), for the lines printed at exit. The status's detail holds the current one.
    const std::vector<std::string>& settingsNotTaken() const override { return readBack_.seen(); }
    const std::string& reportName() const override { return path_; }

private:
    enum class OpenResult { Opened, Missing, Refused };

    TtyPort(std::string path, const TtyOptions& options, pc::Clock& clock);
    // error: the message for the user; errorNumber: the cause, for the status.
    OpenResult openDevice(std::string& error, int& errorNumber);
    void setStatus(pc::PortState state, uint8_t lines, std::string detail = {});
    void noteOpenFailure(OpenResult result, int errorNumber);
    void applySettings();
    void checkReadBack();  // reports what the driver did not take
    void applyModemControl();
    // Reads what the driver has into the empty store, without waiting; a hang-up closes
    // the port.
    void fill();
    // Writes what is queued; waits up to waitMillis once for room when the line is full.
    void flushOutput(int waitMillis);
    void lose();  // the device went away
    void closeDevice();
    void reopenIfDue();
    // A port whose node is not there is watched for in its folder (inotify), so that an
    // idle program needs no look once a second to notice it plugged in; false when the
    // folder cannot be watched (then it is looked for once a second).
    bool watchForNode();
    bool watchReported();  // takes what the watch has; true when anything appeared
    void endWatch();

    std::string path_;
    TtyOptions options_;
    pc::Clock& clock_;
    int fd_ = -1;
    termios original_{};
    termios requested_{};
    termios applied_{};
    pc::LineSettings settings_;
    bool configured_ = false;  // before the first configure() the port keeps its speed
    bool dtr_ = false;
    bool rts_ = false;
    // What the driver was last told of DTR and RTS on this descriptor.
    struct ControlLine {
        bool known = false;  // on holds what the driver took
        bool on = false;
        bool refused = false;  // the driver does not have the line (a pty has none)
    };
    ControlLine dtrLine_;
    ControlLine rtsLine_;
    bool noModemLines_ = false;  // TIOCMGET does not work here (a pty, some adapters)
    bool isPty_ = false;
    ReadBackReport readBack_;
    pc::PortStatus status_;
    uint64_t nextAttemptMicros_ = 0;
    uint64_t linesLookedAtMicros_ = 0;  // the last TIOCMGET, for the idle look at the lines
    bool everOpened_ = false;           // a port that is not there now is "gone", not "missing"
    int watchFd_ = -1;                  // inotify on the port's folder while its node is not there
    int lastOpenError_ = 0;
    // Received bytes are read in chunks as far as the driver has them (a pty hands out at
    // most 4 KB a read) when the store has run empty, and handed out from it. A read that
    // finds the end of the file or an error is a hang-up (the only sign of a pulled adapter
    // without modem lines). The bytes read before it are still handed out, also after the
    // port has been closed.
    static constexpr size_t kStoreSize = 16384;
    std::array<uint8_t, kStoreSize> store_{};
    size_t storeBegin_ = 0;
    size_t storeEnd_ = 0;
    // When the last byte handed over is through the line at the configured speed. A pty
    // (and some adapters) report a drained queue at once; the line's own timing keeps the
    // sender at the pace the device expects, so that its XOFF arrives in time.
    uint64_t lineFreeMicros_ = 0;
    bool sentBefore_ = false;  // lineFreeMicros_ stands for a byte handed over
    // Bytes the driver has not taken yet (its queue was full), in order.
    std::array<uint8_t, 256> out_{};
    size_t outLen_ = 0;
};

// The message for a port that cannot be opened, naming the port (and for a permission
// error the group that gives access).
std::string openErrorMessage(const std::string& path, int error);

}  // namespace host
