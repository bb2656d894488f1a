/*
 * Drives pc::Uart8250 through its register reads and writes as a guest program would, with a fake
 * serial line on the other side. Tests push received bytes in with receive(), set the fake's input
 * lines and call pollModemLines() so that the chip notices them, then read IIR, LSR or MSR back.
 * What the chip sends out, such as bytes, line settings, DTR and RTS, is checked in the fake's
 * recorded fields. Several registers change when read, so the order of the reads is part of what
 * is tested.
 */
#include "pc/uart8250.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Register offsets from 0x3F8.
constexpr uint8_t kData = 0, kIer = 1, kIir = 2, kLcr = 3, kMcr = 4, kLsr = 5, kMsr = 6, kScr = 7;

// Output calls are recorded and inputs are plain fields a test sets. readByte() never delivers
// anything, so received data reach the chip through Uart8250::receive() instead.
class FakeLine final : public pc::SerialPort {
public:
    void configure(const pc::LineSettings& s) override { configured.push_back(s); }
    void setModemControl(bool d, bool r) override {
        dtr = d;
        rts = r;
        ++modemControlWrites;
    }
    uint8_t modemLines() override { return lines; }
    bool readByte(uint8_t&) override { return false; }
    void transmit(uint8_t byte) override { sent.push_back(byte); }
    bool transmitterIdle() override {
        ++idleQueries;
        return idle;
    }
    const pc::PortStatus& status() override { return status_; }
    std::span<const uint8_t> heldBytes() override { return {}; }
    void dropHeld(size_t) override {}
    uint64_t transmitterIdleMicros() override { return 0; }
    int waitFd() const override { return -1; }
    uint64_t dueMicros() override { return UINT64_MAX; }

    pc::PortStatus status_;
    std::vector<pc::LineSettings> configured;
    // These start as true so that a later false proves the chip switched the outputs off, not that
    // nobody touched them.
    bool dtr = true, rts = true;
    // Counts calls, not changes, and calls made during reset() count too; compare it with a value
    // saved earlier, not with a fixed number.
    int modemControlWrites = 0;
    uint8_t lines = 0;
    std::vector<uint8_t> sent;
    bool idle = true;
    int idleQueries = 0;
};

class Uart8250Test : public ::testing::Test {
protected:
    Uart8250Test() { uart.reset(); }
    FakeLine line;
    // Must stay declared after line: members are built in order, and the chip is constructed on
    // the fake.
    pc::Uart8250 uart{line};
};

TEST_F(Uart8250Test, PowerOnValues) {
    line.lines = pc::kLineDsr | pc::kLineCts;
    // The fixture's reset ran with the input lines at 0. This second one must take DSR and CTS as
    // the starting state; if it saw a change, MSR would read 0x33 instead of 0x30.
    uart.reset();
    EXPECT_EQ(uart.read(kIer), 0x00);
    EXPECT_EQ(uart.read(kIir), 0x01);
    EXPECT_EQ(uart.read(kLcr), 0x00);
    EXPECT_EQ(uart.read(kMcr), 0x00);
    EXPECT_EQ(uart.read(kLsr), 0x60);  // transmitter empty, nothing received
    EXPECT_EQ(uart.read(kMsr), 0x30);  // the lines as they are, no change recorded
    EXPECT_FALSE(line.dtr);
    EXPECT_FALSE(line.rts);
    EXPECT_TRUE(uart.canReceive());
    EXPECT_FALSE(uart.irqLine());
}

// Every source pending at once; clearing them one by one walks down the priority order.
TEST_F(Uart8250Test, InterruptIdentificationFollowsPriority) {
    uart.write(kMcr, 0x08);  // OUT2
    // Enabling all four sources with the holding register empty raises the transmit interrupt at
    // once, so no byte has to be written for it.
    uart.write(kIer, 0x0F);
    uart.receive('A');
    uart.receive('B');  // overrun
    line.lines = pc::kLineCts;
    uart.pollModemLines();
    ASSERT_TRUE(uart.irqLine());

    EXPECT_EQ(uart.read(kIir), 0x06);
    EXPECT_EQ(uart.read(kIir), 0x06) << "reading IIR does not clear a line status interrupt";
    // Reading LSR clears the overrun, which is what ends the line status interrupt and uncovers
    // received data (0x04).
    uart.read(kLsr);
    EXPECT_EQ(uart.read(kIir), 0x04);
    EXPECT_EQ(uart.read(kData), 'A');
    EXPECT_EQ(uart.read(kIir), 0x02);  // this read acknowledges the empty transmitter
    EXPECT_EQ(uart.read(kIir), 0x00);
    uart.read(kMsr);
    EXPECT_EQ(uart.read(kIir), 0x01);
    EXPECT_FALSE(uart.irqLine());
}

TEST_F(Uart8250Test, EachSourceInterruptsOnlyWhenEnabled) {
    struct Case {
        const char* name;
        uint8_t enable;
        // Plain function pointers suffice because the lambdas capture nothing; chip and line are
        // passed in, since each pass builds its own pair.
        void (*raise)(pc::Uart8250&, FakeLine&);
        uint8_t iir;
    };
    const Case cases[] = {
        {"line status", 0x04,
         [](pc::Uart8250& u, FakeLine&) {
             u.receive(1);
             u.receive(2);
         },
         0x06},
        {"received data", 0x01, [](pc::Uart8250& u, FakeLine&) { u.receive(1); }, 0x04},
        {"transmit empty", 0x02, [](pc::Uart8250& u, FakeLine&) { u.write(kData, 'x'); }, 0x02},
        {"modem status", 0x08,
         [](pc::Uart8250& u, FakeLine& l) {
             l.lines = pc::kLineDcd;
             u.pollModemLines();
         },
         0x00},
    };
    for (const Case& c : cases) {
        for (const bool enabled : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (enabled ? " enabled" : " disabled"));
            FakeLine l;
            pc::Uart8250 u{l};
            u.reset();
            // OUT2 has to be on, or irqLine() would stay false even for an enabled source.
            u.write(kMcr, 0x08);
            // Every other source stays disabled, so nothing else can answer.
            u.write(kIer, enabled ? c.enable : 0x00);
            u.read(kIir);  // acknowledge the empty transmitter that enabling it raised
            c.raise(u, l);
            // Check the interrupt line before IIR: in the transmit case the IIR read acknowledges
            // the interrupt and would drop the line.
            EXPECT_EQ(u.irqLine(), enabled);
            EXPECT_EQ(u.read(kIir), enabled ? c.iir : 0x01);
        }
    }
}

// The transmit interrupt comes from the enable bit going from 0 to 1 while the holder is empty.
// One IIR read uses it up, and writing the same IER value again does not bring it back.
TEST_F(Uart8250Test, EnablingTransmitInterruptWithEmptyHolderRaisesIt) {
    uart.write(kIer, 0x02);
    EXPECT_EQ(uart.read(kIir), 0x02);
    EXPECT_EQ(uart.read(kIir), 0x01);
    uart.write(kIer, 0x02);  // unchanged: nothing new
    EXPECT_EQ(uart.read(kIir), 0x01);
    uart.write(kIer, 0x00);
    uart.write(kData, 'x');
    uart.write(kIer, 0x00);
    EXPECT_EQ(uart.read(kIir), 0x01) << "a disabled source never reports";
}

// The values 0x00, 0x03 and 0x07 all lack bit 3 (OUT2), while 0x0B has it. The byte stays unread
// through the loop, so the pending interrupt reaches the line as soon as the gate opens, without a
// new event.
TEST_F(Uart8250Test, Out2GatesTheInterruptLine) {
    uart.write(kIer, 0x01);
    uart.receive('A');
    for (const uint8_t mcr : {0x00, 0x03, 0x07}) {
        uart.write(kMcr, mcr);
        EXPECT_FALSE(uart.irqLine()) << "MCR " << int(mcr);
        EXPECT_EQ(uart.read(kIir), 0x04) << "the chip's own output is still raised";
    }
    uart.write(kMcr, 0x0B);
    EXPECT_TRUE(uart.irqLine());
    uart.read(kData);
    EXPECT_FALSE(uart.irqLine());
}

// The byte that arrives too late is the one lost: 'B' sets the overrun bit (0x60 + 0x02 + 0x01 =
// 0x63) and 'A' is still what the data register returns.
TEST_F(Uart8250Test, OverrunKeepsTheHeldByte) {
    EXPECT_TRUE(uart.canReceive());
    uart.receive('A');
    EXPECT_FALSE(uart.canReceive());
    uart.receive('B');
    EXPECT_EQ(uart.read(kLsr), 0x63);  // data ready, overrun, transmitter empty
    EXPECT_EQ(uart.read(kLsr), 0x61) << "reading LSR clears the error, not data ready";
    EXPECT_EQ(uart.read(kData), 'A');
    EXPECT_EQ(uart.read(kLsr), 0x60);
    EXPECT_TRUE(uart.canReceive());
    uart.receive('C');
    EXPECT_EQ(uart.read(kData), 'C');
}

TEST_F(Uart8250Test, ModemStatusDeltasSetOnChangeClearedByRead) {
    line.lines = pc::kLineDcd | pc::kLineDsr | pc::kLineCts | pc::kLineRi;
    uart.pollModemLines();
    // Rising RI records nothing: TERI is the trailing edge only.
    EXPECT_EQ(uart.read(kMsr), 0xF0 | 0x0B);
    EXPECT_EQ(uart.read(kMsr), 0xF0);
    uart.pollModemLines();
    EXPECT_EQ(uart.read(kMsr), 0xF0) << "no change, no delta";

    line.lines = pc::kLineDsr;  // DCD, CTS and RI drop
    uart.pollModemLines();
    line.lines = pc::kLineDsr | pc::kLineCts;  // CTS back before anyone read: delta kept
    uart.pollModemLines();
    // DCD changed (0x08), RI fell (0x04) and CTS changed (0x01), giving 0x0D. CTS is back on by
    // now, so its delta shows that changes add up across polls until MSR is read.
    EXPECT_EQ(uart.read(kMsr), 0x30 | 0x0D);
    EXPECT_EQ(uart.read(kMsr), 0x30);
}

TEST_F(Uart8250Test, DivisorLatchProgramsTheLineOnce) {
    // A nonzero value set beforehand, so that the later read can tell whether the divisor's high
    // byte, written at the same offset, overwrote it.
    uart.write(kIer, 0x05);
    // Bit 7 of LCR turns offsets 0 and 1 into the low and high byte of the divisor. Closing it
    // again passes the settings on in one call; divisor 12 gives 115200 / 12 = 9600 baud.
    uart.write(kLcr, 0x80);
    uart.write(kData, 12);
    uart.write(kIer, 0);
    EXPECT_TRUE(line.configured.empty()) << "nothing goes to the line while the latch is open";
    EXPECT_EQ(uart.read(kData), 12);
    EXPECT_EQ(uart.read(kIer), 0);
    uart.write(kLcr, 0x1A);  // 7 data bits, even parity, 1 stop bit
    ASSERT_EQ(line.configured.size(), 1u);
    EXPECT_EQ(line.configured[0].baud, 9600);
    EXPECT_EQ(line.configured[0].parity, 'E');
    EXPECT_EQ(line.configured[0].dataBits, 7);
    EXPECT_EQ(line.configured[0].stopBits, 1);
    EXPECT_EQ(uart.divisor(), 12);
    EXPECT_EQ(uart.read(kIer), 0x05) << "the divisor writes left IER alone";
    EXPECT_TRUE(line.sent.empty()) << "the divisor writes sent nothing";
}

TEST_F(Uart8250Test, LineControlToLineSettings) {
    struct Case {
        uint8_t lcr;
        uint16_t divisor;
        pc::LineSettings expected;
    };
    // LCR bits 0-1 are the data bits less 5, bit 2 asks for a second stop bit, bit 3 enables
    // parity and bit 4 makes it even. So 0x1F is 8 data bits, 2 stop bits, even. The baud rate is
    // a whole number: 115200 / 1047 is about 110.03 and gives 110.
    const Case cases[] = {
        {0x03, 384, {300, 'N', 8, 1}},
        {0x0A, 96, {1200, 'O', 7, 1}},
        {0x1F, 12, {9600, 'E', 8, 2}},
        {0x00, 1047, {110, 'N', 5, 1}},
        {0x05, 768, {150, 'N', 6, 2}},
        {0x2B, 48, {2400, 'O', 8, 1}},  // mark parity goes out as odd
        {0x3B, 24, {4800, 'O', 8, 1}},  // space parity too
        {0x30, 192, {600, 'N', 5, 1}},  // stick and even bits without parity enable
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "LCR 0x" << std::hex << int(c.lcr));
        // The line is shared by all cases; without clearing, the count of one would fail from the
        // second case on.
        line.configured.clear();
        uart.write(kLcr, 0x80);
        uart.write(kData, static_cast<uint8_t>(c.divisor));
        // The high byte matters for divisors above 255: 1047 is 0x0417, sent as 0x17 and then
        // 0x04.
        uart.write(kIer, static_cast<uint8_t>(c.divisor >> 8));
        uart.write(kLcr, c.lcr);
        ASSERT_EQ(line.configured.size(), 1u);
        const pc::LineSettings& s = line.configured[0];
        EXPECT_EQ(s.baud, c.expected.baud);
        EXPECT_EQ(s.parity, c.expected.parity);
        EXPECT_EQ(s.dataBits, c.expected.dataBits);
        EXPECT_EQ(s.stopBits, c.expected.stopBits);
    }
}

TEST_F(Uart8250Test, ModemControlDrivesTheLine) {
    const struct {
        uint8_t mcr;
        bool dtr, rts;
    } cases[] = {
        {0x0F, true, true}, {0x0D, true, false}, {0x0E, false, true}, {0x00, false, false}};
    // Bit 0 is DTR and bit 1 is RTS. The last case leaves MCR at 0x00, which the write counts
    // below start from.
    for (const auto& c : cases) {
        uart.write(kMcr, c.mcr);
        EXPECT_EQ(line.dtr, c.dtr) << "MCR " << int(c.mcr);
        EXPECT_EQ(line.rts, c.rts) << "MCR " << int(c.mcr);
        EXPECT_EQ(uart.read(kMcr), c.mcr);
    }
    // The receive handler writes the MCR on every interrupt: a write that changes no line
    // costs the host nothing.
    const int writes = line.modemControlWrites;
    uart.write(kMcr, 0x00);
    uart.write(kMcr, 0x08);  // OUT2 only
    EXPECT_EQ(line.modemControlWrites, writes) << "no line changed";
    uart.write(kMcr, 0x09);
    EXPECT_EQ(line.modemControlWrites, writes + 1);
    EXPECT_TRUE(line.dtr);
}

TEST_F(Uart8250Test, TransmitterEmptyOnceTheLineHasDrained) {
    uart.write(kData, 0x13);
    uart.write(kData, 'a');
    EXPECT_EQ(line.sent, (std::vector<uint8_t>{0x13, 'a'}));
    // The fake is idle already, yet LSR still shows 0x20: the 0x40 bit returns after
    // transmitterEmpty() has found the line idle.
    EXPECT_EQ(uart.read(kLsr) & 0x60, 0x20) << "holding register free, byte still on the line";
    line.idle = false;
    EXPECT_FALSE(uart.transmitterEmpty());
    line.idle = true;
    EXPECT_TRUE(uart.transmitterEmpty());
    EXPECT_EQ(uart.read(kLsr) & 0x60, 0x60);
    // Once the line has been found idle the answer is remembered, and another call must not query
    // it again.
    const int queries = line.idleQueries;
    EXPECT_TRUE(uart.transmitterEmpty());
    EXPECT_EQ(line.idleQueries, queries) << "nothing sent since: no need to ask the line";
}

TEST_F(Uart8250Test, ScratchRegister) {
    uart.write(kScr, 0x5A);
    EXPECT_EQ(uart.read(kScr), 0x5A);
}

TEST_F(Uart8250Test, LoopbackFeedsTransmitterAndOutputsBack) {
    line.lines = pc::kLineDcd | pc::kLineDsr | pc::kLineCts;
    uart.pollModemLines();
    // Clears the deltas of the lines just raised, or they would mix with the CTS change expected
    // below.
    uart.read(kMsr);
    uart.write(kIer, 0x01);
    // Loopback wires the chip's outputs to its own modem inputs. RTS is left off here, so CTS, on
    // until now, reads as dropped and sets its delta bit 0x01.
    uart.write(kMcr, 0x10 | 0x08 | 0x01);  // loopback, OUT2, DTR
    EXPECT_FALSE(line.dtr) << "in loopback the outputs stay off on the line";
    EXPECT_FALSE(uart.canReceive()) << "the line's bytes wait until loopback ends";
    EXPECT_EQ(uart.read(kMsr), 0xA0 | 0x01) << "DCD from OUT2, DSR from DTR; CTS dropped";
    uart.write(kData, 'L');
    EXPECT_TRUE(line.sent.empty());
    EXPECT_EQ(uart.read(kIir), 0x04);
    EXPECT_FALSE(uart.irqLine()) << "the adapter's gate is shut in loopback";
    EXPECT_EQ(uart.read(kData), 'L');
    uart.write(kMcr, 0x0B);
    EXPECT_TRUE(line.dtr);
    EXPECT_TRUE(uart.canReceive());
    // With loopback off, MSR shows the real lines again: DCD 0x80 + DSR 0x20 + CTS 0x10 = 0xB0.
    // The mask leaves out the deltas that the switch itself may set.
    EXPECT_EQ(uart.read(kMsr) & 0xF0, 0xB0);
}

}  // namespace
