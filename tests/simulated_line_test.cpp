#include "sim/simulated_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/scripted_host.h"
#include "support/scripted_peer.h"

namespace {

using sim::SimulatedLine;
using testsupport::ScriptedPeer;

class SimulatedLineTest : public ::testing::Test {
protected:
    sim::VirtualClock clock;
    ScriptedPeer peer = testsupport::cablePeer();
    SimulatedLine line{clock, peer};

    // Runs the clock from event to event up to `until`, taking every readable byte at the
    // moment it becomes readable, as a PC that keeps up would.
    std::vector<std::pair<uint64_t, uint8_t>> readUntil(uint64_t until) {
        std::vector<std::pair<uint64_t, uint8_t>> got;
        for (;;) {
            uint8_t byte = 0;
            while (line.readByte(byte)) got.push_back({clock.monotonicMicros(), byte});
            const uint64_t due = line.dueMicros();
            if (due > until) break;
            EXPECT_GT(due, clock.monotonicMicros()) << "a due time that does not move on";
            if (due <= clock.monotonicMicros()) break;
            clock.advanceTo(due);
        }
        clock.advanceTo(until);
        return got;
    }
};

TEST(LineTiming, ByteTimeCountsStartDataParityAndStopBits) {
    EXPECT_EQ(sim::byteMicros({9600, 'N', 8, 1}), 1042u);  // 10 bits
    EXPECT_EQ(sim::byteMicros({9600, 'E', 7, 1}), 1042u);  // 10 bits
    EXPECT_EQ(sim::byteMicros({9600, 'O', 8, 2}), 1250u);  // 12 bits
    EXPECT_EQ(sim::byteMicros({300, 'N', 8, 1}), 33333u);
}

TEST(LineTiming, ReceiverSamplesAForeignFrameAsARealUartWould) {
    struct Case {
        const char* name;
        pc::LineSettings sender, receiver;
        uint8_t sent, read;
    };
    const Case cases[] = {
        {"same frame", {9600, 'N', 8, 1}, {9600, 'N', 8, 1}, 0xA5, 0xA5},
        {"parity differs only", {9600, 'E', 8, 1}, {9600, 'N', 8, 1}, 0xA5, 0xA5},
        {"7 data bits read as 8: bit 7 is the stop bit",
         {9600, 'N', 7, 1},
         {9600, 'N', 8, 1},
         0x41,
         0xC1},
        {"7E1 read as 8N1: bit 7 is the even parity bit",
         {9600, 'E', 7, 1},
         {9600, 'N', 8, 1},
         0x43,
         0xC3},
        {"8 data bits read as 7", {9600, 'N', 8, 1}, {9600, 'N', 7, 1}, 0xC1, 0x41},
        // Each sender bit lasts two receiver bits; sampled at 0.75, 1.25, ... sender
        // cells: start, d0, d0, d1, d1, d2, d2, d3.
        {"half the receiver's speed", {4800, 'N', 8, 1}, {9600, 'N', 8, 1}, 0x0F, 0xFE},
        {"a slow sender reads as a long start bit",
         {300, 'N', 8, 1},
         {9600, 'N', 8, 1},
         0x55,
         0x00},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sim::sampleFrame(c.sent, c.sender, c.receiver), c.read) << c.name;
    }
}

TEST_F(SimulatedLineTest, ASentByteIsOnTheWireForItsByteTime) {
    line.transmit(0x41);
    line.transmit(0x42);  // queued behind the first
    EXPECT_FALSE(line.transmitterIdle());
    EXPECT_EQ(line.dueMicros(), 1042u);
    clock.advanceTo(1041);
    EXPECT_FALSE(line.transmitterIdle());
    EXPECT_TRUE(peer.log().empty());
    clock.advanceTo(1042);
    EXPECT_FALSE(line.transmitterIdle());
    ASSERT_EQ(peer.log().size(), 1u);
    EXPECT_EQ(peer.log()[0].at, 1042u);
    EXPECT_EQ(peer.log()[0].what(), "rx 65");
    EXPECT_EQ(line.dueMicros(), 2084u);
    clock.advanceTo(5000);
    EXPECT_TRUE(line.transmitterIdle());
    ASSERT_EQ(peer.log().size(), 2u);
    EXPECT_EQ(peer.log()[1].at, 2084u);  // back to back, not from the moment of the call
}

TEST_F(SimulatedLineTest, DeviceBytesArriveOnePerByteTimeWhileThePcKeepsUp) {
    peer.say(0, {1, 2, 3});
    peer.actAt(500);  // the device wakes up and finds bytes to send
    const auto got = readUntil(10000);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], (std::pair<uint64_t, uint8_t>{1542, 1}));
    EXPECT_EQ(got[1], (std::pair<uint64_t, uint8_t>{2584, 2}));
    EXPECT_EQ(got[2], (std::pair<uint64_t, uint8_t>{3626, 3}));
    EXPECT_EQ(line.dueMicros(), UINT64_MAX);
}

TEST_F(SimulatedLineTest, APcThatDoesNotReadHoldsTheDeviceBackAndLosesNothing) {
    peer.say(0, {10, 11, 12, 13});
    peer.actAt(0);
    clock.advanceTo(100000);
    line.advance();
    // One byte readable, one arrived behind it, the rest still with the device.
    EXPECT_EQ(peer.pending(), 2u);
    EXPECT_EQ(line.dueMicros(), 1042u);  // readable since then: a wait ends at once
    uint8_t byte = 0;
    ASSERT_TRUE(line.readByte(byte));
    EXPECT_EQ(byte, 10);
    ASSERT_TRUE(line.readByte(byte));  // the one that waited is there at once
    EXPECT_EQ(byte, 11);
    EXPECT_FALSE(line.readByte(byte));
    const auto rest = readUntil(200000);
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_EQ(rest[0], (std::pair<uint64_t, uint8_t>{101042, 12}));
    EXPECT_EQ(rest[1], (std::pair<uint64_t, uint8_t>{102084, 13}));
}

TEST_F(SimulatedLineTest, EventsPlayInTimeOrderWhenTheClockJumps) {
    line.transmit(7);  // reaches the device at 1042
    peer.actAt(500);
    peer.actAt(1500);  // the device's own moments around it
    clock.advanceTo(3000);
    line.advance();
    ASSERT_EQ(peer.log().size(), 3u);
    EXPECT_EQ(peer.log()[0].at, 500u);
    EXPECT_EQ(peer.log()[1].what(), "rx 7");
    EXPECT_EQ(peer.log()[2].at, 1500u);
}

TEST_F(SimulatedLineTest, ModemLinesPassBothWaysAndARelease) {
    peer.setLines(pc::kLineDsr | pc::kLineCts | pc::kLineDcd);
    EXPECT_EQ(line.modemLines(), pc::kLineDsr | pc::kLineCts | pc::kLineDcd);
    peer.hold(true);
    peer.say(0, {42});
    clock.advanceTo(1000);
    line.setModemControl(true, false);
    EXPECT_TRUE(peer.dtr());
    EXPECT_FALSE(peer.rts());
    EXPECT_EQ(readUntil(50000).size(), 0u);
    // The device is asked again when the PC's lines change.
    peer.hold(false);
    line.setModemControl(true, true);
    const auto got = readUntil(100000);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, 51042u);
}

TEST_F(SimulatedLineTest, UnpacedBytesArriveAtOnce) {
    peer.setUnpaced(true);
    line.transmit(5);
    EXPECT_TRUE(line.transmitterIdle());
    ASSERT_EQ(peer.log().size(), 1u);
    EXPECT_EQ(peer.log()[0].at, 0u);
    peer.say(0, {1, 2, 3});
    line.setModemControl(true, true);
    std::string got;
    uint8_t byte = 0;
    while (line.readByte(byte)) got.push_back(static_cast<char>('0' + byte));
    EXPECT_EQ(got, "123");
}

TEST_F(SimulatedLineTest, BytesFollowTheFramesOfBothEnds) {
    // The PC at 4800 baud: its bytes take twice as long, and the device at 9600 reads them
    // garbled; the device's answer is garbled the other way.
    line.configure({4800, 'N', 8, 1});
    line.transmit(0x0F);
    clock.advanceTo(2082);
    line.advance();
    EXPECT_TRUE(peer.log().empty());
    clock.advanceTo(2083);
    line.advance();
    ASSERT_EQ(peer.log().size(), 1u);
    EXPECT_EQ(peer.log()[0].what(), "rx 254");
    // A device that follows the PC's frame reads it cleanly.
    peer.followPcFrame();
    line.transmit(0x0F);
    clock.advanceTo(10000);
    line.advance();
    ASSERT_EQ(peer.log().size(), 2u);
    EXPECT_EQ(peer.log()[1].what(), "rx 15");
    EXPECT_EQ(peer.log()[1].at, 2083u + 2083u);
}

}  // namespace

namespace {

// The simulated device is always connected; what changes is its modem lines (a device
// switched off drops DSR), and each change is a new revision.
TEST_F(SimulatedLineTest, StatusFollowsTheDevicesLines) {
    peer.setLines(pc::kLineDcd | pc::kLineDsr | pc::kLineCts | pc::kLineRi);
    const pc::PortStatus& status = line.status();
    EXPECT_EQ(status.name, SimulatedLine::kDefaultName);
    EXPECT_EQ(status.state, pc::PortState::Connected);
    EXPECT_TRUE(status.linesFromPort);
    EXPECT_EQ(status.lines, pc::kLineDcd | pc::kLineDsr | pc::kLineCts) << "RI is no state";
    const uint32_t revision = line.status().revision;
    EXPECT_EQ(line.status().revision, revision);
    peer.setLines(pc::kLineCts);
    EXPECT_EQ(line.status().lines, pc::kLineCts);
    EXPECT_NE(line.status().revision, revision);
}

}  // namespace
