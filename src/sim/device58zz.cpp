// The device's line side: modem lines, flow control both ways, timed work, faults, and
// the S6 and S8 transfers. The commands and their answers are in device58zz_menu.cpp.
#include "sim/device58zz.h"

#include <algorithm>

namespace sim {

const std::array<RomType, 6> kRomTypes{{
    {"2716", 2048},
    {"2732", 4096},
    {"2764", 8192},
    {"27128", 16384},
    {"27256", 32768},
    {"27512", 65536},
}};

Device58zz::Device58zz(const DeviceSettings& settings)
    : settings_(settings), buffer_(65536, 0xFF), chip_(65536, 0xFF) {
    if (settings_.romType >= kRomTypes.size()) settings_.romType = 2;
    romType_ = selection_ = settings_.romType;
    xoffLevel_ = std::max<uint16_t>(settings_.xoffMark, 1);
}

const pc::LineSettings* Device58zz::frame() const {
    return settings_.anyFrame ? nullptr : &settings_.line;
}

bool Device58zz::handshakeHeld() const {
    return ((settings_.handshakeLines & kHandshakeDtr) && !dtr_) ||
           ((settings_.handshakeLines & kHandshakeRts) && !rts_);
}

uint8_t Device58zz::modemLines() const {
    if (!powered_) return 0;
    return static_cast<uint8_t>(pc::kLineDcd | pc::kLineCts | (dsrDropped_ ? 0 : pc::kLineDsr));
}

void Device58zz::modemControl(bool dtr, bool rts, uint64_t) {
    dtr_ = dtr;
    rts_ = rts;
}

void Device58zz::receive(uint8_t byte, uint64_t now) {
    if (!powered_) return;
    lastReceived_ = now;
    // The PC's flow control is taken by the device's UART handler, whatever it is doing.
    if (byte == settings_.pcXoff) {
        pcHeld_ = true;
        ignoreLeft_ = settings_.faults.ignoreXoffBytes;
        return;
    }
    if (byte == settings_.pcXon) {
        pcHeld_ = false;
        ignoreLeft_ = 0;
        return;
    }
    switch (mode_) {
        case Mode::Receiving: receiveData(byte, now); return;
        case Mode::Discarding:
            if (byte == kEsc) {
                escape();
            } else if (settings_.pacing == Pacing::Echo) {
                out_.push(byte);
            }
            return;
        case Mode::Sending:
            if (byte == kEsc) escape();
            return;
        default:
            if (busyUntil_ != UINT64_MAX) return;  // while programming the keys are not read
            command(byte, now);
            return;
    }
}

bool Device58zz::takeByte(uint8_t& byte, uint64_t now) {
    if (!powered_ || handshakeHeld() || stalled(now)) return false;
    // XON and XOFF go out ahead of everything, even while the PC holds the device.
    if (!flow_.empty()) {
        byte = flow_.pop();
        return true;
    }
    if (pcHeld_ && ignoreLeft_ == 0) return false;
    if (echoesHeld()) return false;
    if (noiseLeft_ > 0) {
        --noiseLeft_;
        byte = noiseByte();
    } else {
        if (mode_ == Mode::Sending) refillSending();
        if (out_.empty()) return false;
        byte = out_.pop();
        if (mode_ == Mode::Sending) {
            countTransferByte(now);
            if (mode_ == Mode::Sending && sendTail_ && out_.empty()) mode_ = Mode::Command;
        }
    }
    if (pcHeld_) --ignoreLeft_;
    return true;
}

uint64_t Device58zz::nextActionMicros() const {
    uint64_t next = kick_;
    auto consider = [&next](uint64_t at) { next = std::min(next, at); };
    if (stallPending_) consider(stallUntil_);
    consider(busyUntil_);
    if (!powered_) consider(powerOnAt_);
    if (dsrDropped_) consider(dsrBackAt_);
    if (mode_ == Mode::Receiving && !in_.empty()) consider(nextWork_);
    if (mode_ == Mode::Discarding) consider(lastReceived_ + settings_.discardMicros);
    return next;
}

void Device58zz::act(uint64_t now) {
    if (kick_ <= now) kick_ = UINT64_MAX;
    if (stallPending_ && stallUntil_ <= now) stallPending_ = false;
    if (!powered_) {
        if (powerOnAt_ <= now) powerOn(now);
        return;
    }
    if (busyUntil_ <= now) {
        busyUntil_ = UINT64_MAX;
        put(busyText_.data());
    }
    if (dsrDropped_ && dsrBackAt_ <= now) {
        dsrDropped_ = false;
        dsrBackAt_ = UINT64_MAX;
    }
    if (mode_ == Mode::Discarding && lastReceived_ + settings_.discardMicros <= now) {
        mode_ = Mode::Command;
    }
    workInput(now);
}

void Device58zz::resetState() {
    in_.clear();
    out_.clear();
    flow_.clear();
    noiseLeft_ = 0;
    pcHeld_ = false;
    ignoreLeft_ = 0;
    dsrDropped_ = false;
    dsrBackAt_ = UINT64_MAX;
    busyUntil_ = UINT64_MAX;
    stallUntil_ = 0;
    stallPending_ = false;
    kick_ = UINT64_MAX;
    decoder_.reset();
    xoffSent_ = false;
    xoffLevel_ = std::max<uint16_t>(settings_.xoffMark, 1);
    entry_ = 0;
    entryDigits_ = 0;
}

void Device58zz::powerOff(uint64_t) {
    powered_ = false;
    mode_ = Mode::Off;
    resetState();
    powerOnAt_ = UINT64_MAX;
}

void Device58zz::powerOn(uint64_t now) {
    if (powered_) return;
    powered_ = true;
    mode_ = Mode::Command;
    resetState();
    powerOnAt_ = UINT64_MAX;
    // The RAM buffer does not survive; the chip in the socket does.
    std::fill(buffer_.begin(), buffer_.end(), 0xFF);
    romType_ = selection_ = settings_.romType < kRomTypes.size() ? settings_.romType : 2;
    offset_ = 0;
    split_ = Split::Off;
    pageMode_ = false;
    editAddress_ = 0;
    statusLine();
    kick_ = now;
}

void Device58zz::stall(uint64_t now, uint64_t micros) {
    stallUntil_ = std::max(stallUntil_, now + micros);
    stallPending_ = true;
    if (!in_.empty() && nextWork_ < stallUntil_) nextWork_ = stallUntil_;
}

void Device58zz::sendNoise(uint32_t count, uint64_t now) {
    if (!powered_) return;
    noiseLeft_ += count;
    kick_ = now;
}

// Line noise, but never a byte that steers the protocol (flow control, ESC, the prompt or
// the end character), so that a fault shows in the data and nowhere else.
uint8_t Device58zz::noiseByte() {
    for (;;) {
        noiseSeed_ = noiseSeed_ * 1103515245u + 12345u;
        const uint8_t value = static_cast<uint8_t>(noiseSeed_ >> 16);
        if (value != kXon && value != kXoff && value != settings_.pcXon &&
            value != settings_.pcXoff && value != kEsc && value != '*' &&
            value != settings_.eofChar) {
            return value;
        }
    }
}

void Device58zz::queueFlow(uint8_t byte) {
    if (!flow_.empty() && flow_.back() == byte) return;
    flow_.push(byte);
}

// The input buffer has room again: release the PC. In echo mode the echoes held back
// during the pause go out now; the last of them, the echo of the PC's last byte, releases
// it, so no XON is sent.
void Device58zz::resumePc() {
    if (xoffSent_ && settings_.pacing == Pacing::XonXoff) queueFlow(kXon);
    xoffSent_ = false;
    xoffLevel_ = std::max<uint16_t>(settings_.xoffMark, 1);
}

void Device58zz::countTransferByte(uint64_t now) {
    ++transferBytes_;
    const DeviceFaults& f = settings_.faults;
    if (f.noiseEveryBytes != 0 && transferBytes_ % f.noiseEveryBytes == 0) ++noiseLeft_;
    if (f.dropDsrAfterBytes != 0 && transferBytes_ == f.dropDsrAfterBytes) {
        dsrDropped_ = true;
        dsrBackAt_ = f.dsrOffMicros != 0 ? now + f.dsrOffMicros : UINT64_MAX;
    }
    if (f.stallAfterBytes != 0 && transferBytes_ == f.stallAfterBytes) stall(now, f.stallMicros);
    if (f.powerOffAfterBytes != 0 && transferBytes_ == f.powerOffAfterBytes) {
        powerOff(now);
        powerOnAt_ = f.powerOffMicros != 0 ? now + f.powerOffMicros : UINT64_MAX;
    }
}

void Device58zz::startReception(uint64_t) {
    mode_ = Mode::Receiving;
    decoder_.reset();
    in_.clear();
    inputPeak_ = 0;
    records_ = 0;
    dataBytes_ = 0;
    overflows_ = 0;
    transferBytes_ = 0;
    xoffSent_ = false;
    xoffLevel_ = std::max<uint16_t>(settings_.xoffMark, 1);
    say("Empfang ab %04X\r\n", uploadOffset_);
}

void Device58zz::receiveData(uint8_t byte, uint64_t now) {
    if (byte == kEsc) {
        escape();
        return;
    }
    countTransferByte(now);
    if (!powered_) return;
    const size_t capacity = std::clamp<size_t>(settings_.inputBuffer, 1, kMaxInputBuffer);
    if (in_.size() >= capacity) {
        ++overflows_;
        endReception(now, true);
        say("Pufferueberlauf in Datensatz %u\r\n*", static_cast<unsigned>(records_ + 1));
        return;
    }
    if (in_.empty()) nextWork_ = std::max(now, stallUntil_) + settings_.processMicrosPerByte;
    in_.push(byte);
    inputPeak_ = std::max(inputPeak_, in_.size());
    // XOFF at the mark, and again for every kXoffRepeat bytes that still come, should the
    // PC not have stopped.
    if (in_.size() >= xoffLevel_) {
        queueFlow(kXoff);
        xoffSent_ = true;
        xoffLevel_ = static_cast<uint16_t>(in_.size() + kXoffRepeat);
    }
    if (settings_.pacing == Pacing::Echo) out_.push(byte);
}

void Device58zz::workInput(uint64_t now) {
    while (mode_ == Mode::Receiving && !in_.empty() && nextWork_ <= now) {
        const uint64_t at = nextWork_;
        const uint8_t byte = in_.pop();
        nextWork_ += settings_.processMicrosPerByte;
        takeHexChar(byte, at);
        if (mode_ == Mode::Receiving && xoffSent_ && in_.size() <= settings_.xonMark) resumePc();
    }
}

void Device58zz::takeHexChar(uint8_t byte, uint64_t now) {
    const unsigned number = records_ + 1;
    switch (decoder_.feed(byte)) {
        case IntelHexDecoder::Step::Pending: return;
        case IntelHexDecoder::Step::Error:
            endReception(now, true);
            say("Fehler in Datensatz %u\r\n*", number);
            return;
        case IntelHexDecoder::Step::Record: break;
    }
    const HexRecord& record = decoder_.record();
    if (record.type == kHexEnd) {
        ++records_;
        endReception(now, false);
        say("Empfang o.k.  %u Datensaetze  %u Bytes\r\n*", static_cast<unsigned>(records_),
            static_cast<unsigned>(dataBytes_));
        return;
    }
    if (record.type != kHexData) {
        endReception(now, true);
        say("Fehler in Datensatz %u\r\n*", number);
        return;
    }
    for (unsigned i = 0; i < record.length; ++i) {
        const uint16_t address = static_cast<uint16_t>(record.address + uploadOffset_ + i);
        if (address >= romType().bytes) {
            endReception(now, true);
            say("Datensatz %u: Adresse %04X ausserhalb des Puffers\r\n*", number, address);
            return;
        }
        buffer_[address] = record.data[i];
    }
    ++records_;
    dataBytes_ += record.length;
}

// Ends the reception: what still waits in the input buffer is dropped, and a held PC is
// released. After a bad record the rest of the file is ignored until the line is quiet.
void Device58zz::endReception(uint64_t, bool bad) {
    in_.clear();
    resumePc();
    decoder_.reset();
    mode_ = bad ? Mode::Discarding : Mode::Command;
}

void Device58zz::startSending() {
    mode_ = Mode::Sending;
    sendAddress_ = 0;
    sendTail_ = false;
    transferBytes_ = 0;
    refillSending();
}

// Records are written into the output queue as it drains, never the whole buffer at once.
void Device58zz::refillSending() {
    char text[kHexRecordMaxChars + 2];
    const uint32_t size = romType().bytes;
    const uint8_t perRecord = settings_.recordBytes != 0 ? settings_.recordBytes : 16;
    while (!sendTail_ && out_.space() >= sizeof text) {
        size_t n = 0;
        if (sendAddress_ < size) {
            const uint8_t length =
                static_cast<uint8_t>(std::min<uint32_t>(perRecord, size - sendAddress_));
            n = writeHexDataRecord(text, static_cast<uint16_t>(sendAddress_),
                                   &buffer_[sendAddress_], length);
            sendAddress_ += length;
        } else {
            n = writeHexEndRecord(text);
            text[n++] = static_cast<char>(settings_.eofChar);
            text[n++] = '*';
            sendTail_ = true;
        }
        for (size_t i = 0; i < n; ++i) out_.push(static_cast<uint8_t>(text[i]));
    }
}

}  // namespace sim
