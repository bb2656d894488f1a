// Programming COM1 from the parameters, and the send condition.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "params/line_params.h"
#include "pc/services.h"
#include "serial/line_setup.h"
#include "serial/receive_ring.h"
#include "support/line_rig.h"
#include "support/scripted_line.h"
#include "support/scripted_pc.h"

using namespace testsupport;

namespace {

// Common ground for the tests below: a scripted PC with a scripted line on its serial port. The
// rig is declared first because line and pc are initialised from it, in declaration order. Both
// refer into the rig and own nothing.
struct LineSetup : ::testing::Test {
    ScriptedRig rig;
    ScriptedLine& line = rig.line;
    ScriptedPc* const pc = &rig.pc;
    // Runs the body on the scripted PC and expects 0 back. LineParams is reset before the body, so
    // a test sets just the fields it is about, and a value set in one run does not reach the next.
    void run(const std::function<void()>& body) {
        ASSERT_EQ(pc->run(
                      [&] {
                          resetLineParams();
                          body();
                      },
                      sec(30)),
                  0);
    }
};

// The byte has the layout of BIOS INT 14h: speed in bits 7-5, parity in 4-3, stop bits in 2, data
// bits in 1-0. So 9600 E 7 2 is 111 11 1 10, or FEh. Values without a code of their own fall back:
// 110 baud goes out as 300, parity S, M or X as odd, 9 data bits as 5, and "1.5" or "x" as one
// stop bit.
TEST_F(LineSetup, LineControlByteAndWhatThePortIsSetTo) {
    struct Case {
        int16_t baud;
        char parity;
        int16_t dataBits;
        const char* stopBits;
        uint8_t expected;
        pc::LineSettings port;
    } cases[] = {
        {300, 'N', 8, "1", 0x43, {300, 'N', 8, 1}},
        {9600, 'E', 7, "2", 0xFE, {9600, 'E', 7, 2}},
        {1200, 'O', 8, "1", 0x8B, {1200, 'O', 8, 1}},
        {1200, 'S', 8, "1", 0x8B, {1200, 'O', 8, 1}},
        {1200, 'M', 8, "1", 0x8B, {1200, 'O', 8, 1}},
        {2400, 'N', 6, "1.5", 0xA1, {2400, 'N', 6, 1}},
        {110, 'N', 5, "1", 0x40, {300, 'N', 5, 1}},
        {4800, 'X', 9, "x", 0xC8, {4800, 'O', 5, 1}},
    };
    for (const Case& c : cases) {
        uint8_t got = 0;
        run([&] {
            LineParams.baudRate = c.baud;
            LineParams.parity = c.parity;
            LineParams.dataBits = c.dataBits;
            std::strcpy(LineParams.stopBits, c.stopBits);
            got = lineControlByte();
            applyLineParams();
        });
        EXPECT_EQ(got, c.expected) << c.baud << c.parity << c.dataBits << c.stopBits;
        EXPECT_EQ(line.settings().baud, c.port.baud) << c.baud;
        EXPECT_EQ(line.settings().parity, c.port.parity) << c.parity;
        EXPECT_EQ(line.settings().dataBits, c.port.dataBits) << c.dataBits;
        EXPECT_EQ(line.settings().stopBits, c.port.stopBits) << c.stopBits;
    }
}

// Full duplex keeps RTS on (MCR 0Fh); half duplex starts with bit 1 clear (0Dh), and DTR stays on
// in both. Receiving needs two switches: IER bit 0 in the UART, and bit 4 of the PIC mask clear,
// which lets IRQ 4 through.
TEST_F(LineSetup, DuplexSetsTheModemControlLinesAndTheReceiveInterruptIsOn) {
    for (const char duplex : {'F', 'H'}) {
        run([&] {
            LineParams.duplex = duplex;
            applyLineParams();
        });
        EXPECT_EQ(pc->machine().uart().mcr(), duplex == 'F' ? 0x0F : 0x0D) << duplex;
        EXPECT_EQ(line.peer().rts(), duplex == 'F') << duplex;
        EXPECT_TRUE(line.peer().dtr());
        EXPECT_EQ(pc->machine().uart().ier(), 0x01);
        EXPECT_EQ(pc->machine().pic().mask() & 0x10, 0);
    }
}

// mcrStop starts from 0Fh and loses bit 0 for the DTR handshake and bit 1 for RTS, so both
// together give 0Ch. In flowFlags, bit 0 needs both an XON and an XOFF character, neither of them
// zero; bit 1 is set when either handshake is on. DTR with XOFF 0 thus gives 02h.
TEST_F(LineSetup, FlowControlFields) {
    struct Case {
        int16_t dtr, rts;
        uint8_t xon, xoff;
        uint8_t mcrStop, flags;
    } cases[] = {
        {0, 0, 0x11, 0x13, 0x0F, 0x01}, {1, 0, 0x11, 0x13, 0x0E, 0x03},
        {0, 1, 0x11, 0x13, 0x0D, 0x03}, {1, 1, 0x11, 0x13, 0x0C, 0x03},
        {0, 0, 0x00, 0x13, 0x0F, 0x00}, {1, 0, 0x11, 0x00, 0x0E, 0x02},
        {0, 1, 0x00, 0x00, 0x0D, 0x02}, {1, 1, 0x00, 0x13, 0x0C, 0x02},
    };
    for (const Case& c : cases) {
        run([&] {
            LineParams.dtrHandshake = c.dtr;
            LineParams.rtsHandshake = c.rts;
            LineParams.xonChar = c.xon;
            LineParams.xoffChar = c.xoff;
            applyLineParams();
        });
        EXPECT_EQ(FlowControlBlock.mcrStop, c.mcrStop) << c.dtr << c.rts;
        // The cast prints xon as a number; a uint8_t would go out as a character.
        EXPECT_EQ(FlowControlBlock.flowFlags, c.flags) << c.dtr << c.rts << int(c.xon);
        EXPECT_EQ(FlowControlBlock.flowXon, c.xon);
        EXPECT_EQ(FlowControlBlock.flowXoff, c.xoff);
    }
}

// Both calls are in one run, so no reset of the parameters comes between them. The second must
// leave the stored byte and rxStopped alone.
TEST_F(LineSetup, ApplyingAgainKeepsTheHeldBytesAndTheFlowState) {
    run([&] {
        applyLineParams();
        rxStore('a');
        FlowControlBlock.rxStopped = 1;
        applyLineParams();
        EXPECT_EQ(rxAvailable(), 1);
        EXPECT_EQ(FlowControlBlock.rxStopped, 1);
    });
}

TEST_F(LineSetup, SendCharGoesOutOnlyWithCarrierDsrAndCtsOnNow) {
    // The lines as the device sets them now decide, whatever status was stored before:
    // a stale "off" must not hold a byte back, nor a stale "on" let one through.
    struct Case {
        // Modem status bits: 80h carrier, 40h ring, 20h DSR, 10h CTS. B0h is the three that are
        // needed, so F0h shows that ring makes no difference, and 30h, 90h and A0h each lack one
        // of the three.
        uint8_t lines;
        uint16_t stored;
        bool sent;
    } cases[] = {{0xF0, 0, true},     {0xB0, 0, true},     {0x30, 0xB0, false},
                 {0x90, 0xB0, false}, {0xA0, 0xB0, false}, {0, 0xB0, false}};
    for (const Case& c : cases) {
        // The peer outlives the single run, so what it got in the case before is cleared first.
        line.peer().clearGot();
        line.peer().setLines(c.lines);
        // Neither of the two results sendChar is expected to give, so a call that never came would
        // show.
        int16_t result = -1;
        run([&] {
            applyLineParams();
            portStatus = c.stored;
            result = sendChar('S');
            EXPECT_EQ(portStatus & 0xF0, c.lines) << "the status read is stored";
        });
        EXPECT_EQ(line.peer().got(), c.sent ? "S" : "") << std::hex << int(c.lines);
        EXPECT_EQ(result, c.sent ? 1 : 0) << std::hex << int(c.lines);
    }
}

TEST_F(LineSetup, ReadPortStatusReportsTheModemLines) {
    uint16_t status = 0;
    run([&] {
        applyLineParams();
        status = readPortStatus();
    });
    EXPECT_EQ(status & 0xB0, 0xB0);
    // Bits 13 and 14 are the line status bits for an empty holding register and an empty shift
    // register; either one satisfies this.
    EXPECT_NE(status & 0x6000, 0);  // the transmitter is empty
    line.peer().connect(false);
    run([&] {
        applyLineParams();
        status = readPortStatus();
    });
    EXPECT_EQ(status & 0xF0, 0);
}

TEST_F(LineSetup, SendingTheXonByteReleasesAHeldReceiver) {
    run([&] {
        LineParams.xonChar = 0;  // a zero byte then counts as XON
        applyLineParams();
        FlowControlBlock.rxStopped = 1;
        sendRaw(0);
        EXPECT_EQ(FlowControlBlock.rxStopped, 0);
    });
    // Built with a length, because a plain "\0" literal would compare as an empty string. The byte
    // must still go out on the line as well as release the receiver.
    EXPECT_EQ(line.peer().got(), std::string(1, '\0'));
}

}  // namespace
