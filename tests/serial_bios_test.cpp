// The serial BIOS (INT 14h) of the virtual PC, on the scripted host's virtual clock.
#include <gtest/gtest.h>

#include "pc/services.h"
#include "support/line_rig.h"
#include "support/scripted_line.h"
#include "support/scripted_pc.h"

using namespace testsupport;

namespace {

// Each test gets a rig of its own. line and pc only point into rig, so rig has to stay declared
// before them: members are initialised in order of declaration.
struct SerialBios : ::testing::Test {
    ScriptedRig rig;
    ScriptedLine& line = rig.line;
    ScriptedPc* const pc = &rig.pc;

    pc::Uart8250& uart() { return pc->machine().uart(); }
    // Issues INT 14h straight on the machine, with the function in AH, its argument in AL and the
    // port number in DX, where 0 is COM1. The returned registers carry the answer, mostly line
    // status in AH and modem status in AL.
    pc::Regs call(uint8_t function, uint8_t al = 0, uint16_t port = 0) {
        pc::Regs r;
        r.setAh(function);
        r.setAl(al);
        r.dx = port;
        pc->machine().int14(r);
        return r;
    }
};

// The top three bits of AL choose the speed and the low five go to the line control register as
// they are. 0x43 is 010 00 0 11: 300 baud, no parity, one stop bit, 8 data bits, so the divisor is
// 115200 / 300 = 384 and LCR is 0x43 & 0x1F = 0x03.
TEST_F(SerialBios, InitialiseProgramsTheUartFromTheParameterByte) {
    struct Case {
        uint8_t params;
        uint16_t divisor;
        uint8_t lcr;
        pc::LineSettings line;
    } cases[] = {
        {0x43, 384, 0x03, {300, 'N', 8, 1}},
        {0xFE, 12, 0x1E, {9600, 'E', 7, 2}},
        {0x8B, 96, 0x0B, {1200, 'O', 8, 1}},
        {0xA1, 48, 0x01, {2400, 'N', 6, 1}},
        {0x00, 1047, 0x00, {110, 'N', 5, 1}},
        {0x33, 768, 0x13, {150, 'N', 8, 1}},  // parity code 10: none
        {0xDB, 24, 0x1B, {4800, 'E', 8, 1}},
        {0x7F, 192, 0x1F, {600, 'E', 8, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "AL 0x" << std::hex << int(c.params));
        // Turns all four interrupt enables on first, so that the IER of 0 expected below can only
        // come from the call.
        pc->machine().outp(0x3F9, 0x0F);
        const pc::Regs r = call(0x00, c.params);
        EXPECT_EQ(uart().divisor(), c.divisor);
        EXPECT_EQ(uart().lcr(), c.lcr) << "the divisor latch is closed again";
        EXPECT_EQ(uart().ier(), 0x00);
        EXPECT_EQ(line.settings().baud, c.line.baud);
        EXPECT_EQ(line.settings().parity, c.line.parity);
        EXPECT_EQ(line.settings().dataBits, c.line.dataBits);
        EXPECT_EQ(line.settings().stopBits, c.line.stopBits);
        EXPECT_EQ(r.ah(), 0x60) << "line status: transmitter empty";
        EXPECT_EQ(r.al(), kLinesReady) << "modem status: the lines, nothing changed";
    }
    EXPECT_TRUE(line.peer().got().empty());
}

TEST_F(SerialBios, StatusReportsAndClearsWhatChanged) {
    // DSR (0x20) and RI (0x40) stay on, while CTS and DCD drop and leave their change bits 0x01
    // and 0x08. RI coming on sets no change bit, since the UART flags only its trailing edge
    // (0x04).
    line.peer().setLines(pc::kLineDsr | pc::kLineRi);
    uart().receive('A');
    uart().receive('B');  // an overrun
    pc::Regs r = call(0x03);
    EXPECT_EQ(r.ah(), 0x63) << "data ready, overrun, transmitter empty";
    EXPECT_EQ(r.al(), 0x60 | 0x09) << "DSR and RI on; DCD and CTS changed";
    // The first call cleared the overrun and the change bits, but nobody has read the data
    // register, so data ready (0x01) remains beside 0x60.
    r = call(0x03);
    EXPECT_EQ(r.ah(), 0x61);
    EXPECT_EQ(r.al(), 0x60);
    line.peer().setLines(pc::kLineDsr);
    EXPECT_EQ(call(0x03).al(), 0x20 | 0x04) << "RI went off: the trailing edge";
}

TEST_F(SerialBios, SendWithDsrAndCts) {
    // 0x0F is DTR, RTS, OUT1 and OUT2. A send that wrote just DTR and RTS would leave 0x03 here
    // and cut the receive interrupt off.
    pc->machine().outp(0x3FC, 0x0F);
    const uint64_t before = pc->now();
    const pc::Regs r = call(0x01, 'S');
    EXPECT_EQ(line.peer().got(), "S");
    EXPECT_EQ(r.ah(), 0x60);
    EXPECT_EQ(r.al(), 'S');
    EXPECT_EQ(pc->now(), before) << "a ready line costs no time";
    EXPECT_EQ(uart().mcr(), 0x0F) << "OUT2 stays on: the receive interrupt keeps working";
}

TEST_F(SerialBios, SendTimesOutWithoutDsrOrCts) {
    struct Case {
        const char* name;
        uint8_t lines;
        bool sent;
    } cases[] = {
        {"nothing", 0x00, false},
        {"DSR only", pc::kLineDsr | pc::kLineDcd, false},
        {"CTS only", pc::kLineCts | pc::kLineDcd, false},
        {"DSR and CTS without carrier", pc::kLineDsr | pc::kLineCts, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The peer collects bytes across the cases, so an earlier one would otherwise be counted
        // here.
        line.peer().clearGot();
        line.peer().setLines(c.lines);
        const uint64_t before = pc->now();
        const uint64_t waitsBefore = pc->events().waits();
        const pc::Regs r = call(0x01, 'x');
        EXPECT_EQ(line.peer().got(), c.sent ? "x" : "");
        // Bit 7 of AH is the time-out flag.
        EXPECT_EQ((r.ah() & 0x80) != 0, !c.sent);
        if (!c.sent) {
            EXPECT_EQ(r.ah() & 0x30, c.lines & 0x30) << "AH holds the modem status it gave up on";
            EXPECT_GE(pc->now() - before, sec(1));
            EXPECT_LT(pc->now() - before, sec(1) + ms(20));
            // The machine idles while it waits: a hundred short waits, not a spin.
            EXPECT_LE(pc->events().waits() - waitsBefore, 101u);
        }
    }
}

// The wait looks at the lines about every 10 ms, so lines that come on at 300 ms are noticed
// before 311 ms.
TEST_F(SerialBios, SendGoesOutWhenTheDeviceBecomesReady) {
    line.peer().setLines(pc::kLineDcd);
    line.peer().linesAt(ms(300), kLinesReady);
    const pc::Regs r = call(0x01, 'R');
    EXPECT_EQ(line.peer().got(), "R");
    EXPECT_EQ(r.ah() & 0x80, 0);
    EXPECT_GE(pc->now(), ms(300));
    EXPECT_LT(pc->now(), ms(311));
}

TEST_F(SerialBios, OnlyComOneIsFitted) {
    // 'x' is 0x78, which as a parameter byte means 600 baud. Had function 0 reached COM1, the
    // divisor would be 192 and not 0x0180 (384).
    for (const uint8_t function : {0x00, 0x01, 0x03}) {
        const pc::Regs r = call(function, 'x', 1);
        EXPECT_EQ(r.ah(), 0x80) << "function " << int(function);
    }
    EXPECT_EQ(line.peer().got(), "");
    EXPECT_EQ(uart().divisor(), 0x0180) << "COM1 untouched";
}

// A character of 8N1 is ten bits, 10 / 300 s or about 33 ms. The call may not return before that
// time has passed, and has one more character time to notice it.
TEST(SerialBiosSlowLine, SendReturnsOnceTheByteHasLeft) {
    ScriptedPeer device;
    LineRig rig(device);  // a byte takes 33 ms at 300 baud
    ScriptedPc& pc = rig.pc;
    pc::Regs r;
    r.setAl(0x43);
    pc.machine().int14(r);  // 300 baud, 8N1
    const uint64_t start = pc.now();
    // The initialise call left its status in r, so both AH and AL are loaded anew.
    r.setAh(0x01);
    r.setAl('a');
    pc.machine().int14(r);
    EXPECT_EQ(device.got(), "a");
    EXPECT_GE(pc.now() - start, ms(33));
    EXPECT_LT(pc.now() - start, ms(33) + ms(34)) << "within a character time of it";
    EXPECT_EQ(r.ah(), 0x60);
}

// The receive interrupt is served while a send waits for the device.
int handlerRuns = 0;
uint8_t handlerByte = 0;
// Reading 0x3F8 takes the byte and withdraws the UART's request. Writing 0x20 to port 0x20 is the
// end of interrupt, without which the controller would hold back further ones of this level.
void countingHandler() {
    ++handlerRuns;
    handlerByte = pc::inp(0x3F8);
    pc::outp(0x20, 0x20);
}

TEST_F(SerialBios, ReceiveInterruptRunsWhileSendWaits) {
    handlerRuns = 0;
    // DOS function 25h points vector 0x0C, which is IRQ 4 of COM1, at the handler in DS:DX.
    const pc::FarPtr handler = pc::farAddressOf(&countingHandler);
    pc::Regs v;
    v.setAh(0x25);
    v.setAl(0x0C);
    v.ds = handler.segment;
    v.dx = handler.offset;
    pc::int21(v);
    // Three gates must open before a byte interrupts: bit 4 of the controller's mask, cleared
    // without touching the others, OUT2 in the modem control register, and the data-ready enable
    // in IER.
    pc->machine().outp(0x21, static_cast<uint8_t>(pc->machine().inp(0x21) & ~0x10));
    pc->machine().outp(0x3FC, 0x0B);
    pc->machine().outp(0x3F9, 0x01);

    line.peer().setLines(pc::kLineDcd);  // the device holds the PC back...
    line.peer().say(ms(100), "Q");       // ...and talks meanwhile
    line.peer().linesAt(ms(200), kLinesReady);
    call(0x01, 'x');
    EXPECT_EQ(handlerRuns, 1);
    EXPECT_EQ(handlerByte, 'Q');
    EXPECT_EQ(line.peer().got(), "x");
}

}  // namespace
