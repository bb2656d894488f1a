// A serial port that keeps a log of what it receives (--log): it forwards everything to
// the port it wraps, whatever kind that is, and hands each received byte to the log on
// its way in, whether it is taken alone (readByte) or from the bytes the port holds
// (heldBytes, dropHeld). A log that has failed is named in the port's status detail.
#pragma once

#include <memory>

#include "host/port/receive_log.h"
#include "pc/host_interfaces.h"

namespace host {

class LoggingPort final : public pc::SerialPort {
public:
    LoggingPort(std::unique_ptr<pc::SerialPort> port, std::unique_ptr<ReceiveLog> log,
                pc::Clock& clock);

    const pc::PortStatus& status() override;
    void configure(const pc::LineSettings& settings) override { port_->configure(settings); }
    void setModemControl(bool dtr, bool rts) override { port_->setModemControl(dtr, rts); }
    uint8_t modemLines() override { return port_->modemLines(); }
    bool readByte(uint8_t& byte) override;
    // The wrapped port's held bytes; those dropped are logged as they are taken.
    std::span<const uint8_t> heldBytes() override;
    void dropHeld(size_t count) override;
    void transmit(uint8_t byte) override { port_->transmit(byte); }
    bool transmitterIdle() override { return port_->transmitterIdle(); }
    uint64_t transmitterIdleMicros() override { return port_->transmitterIdleMicros(); }
    int waitFd() const override { return port_->waitFd(); }
    // Also the time at which logged bytes are due to be written, so that an idle line
    // still gets its log written within a second.
    uint64_t dueMicros() override;

    // Writes what the log holds; false when the log has failed (now or before).
    bool flushLog() { return log_->flush(); }
    const ReceiveLog& log() const { return *log_; }

private:
    // Bytes between two looks at the clock while bytes keep coming.
    static constexpr unsigned kBytesPerClockLook = 256;

    // Once the clock has not been looked at for kBytesPerClockLook bytes: looks at it, and
    // writes the log if it is due.
    void countBytes(size_t count);

    std::unique_ptr<pc::SerialPort> port_;
    std::unique_ptr<ReceiveLog> log_;
    pc::Clock& clock_;
    // The view the wrapped port gave at the last heldBytes(), less what was dropped since.
    std::span<const uint8_t> held_;
    uint64_t now_ = 0;
    size_t sinceClockLook_ = 0;
    pc::PortStatus status_;
    uint32_t portRevision_ = 0;
    bool statusFresh_ = false;
    bool logFailedShown_ = false;
};

}  // namespace host
