#include "sim/device_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/device58zz.h"
#include "support/scripted_peer.h"

namespace {

using sim::DeviceLine;
using testsupport::cablePeer;
using testsupport::ScriptedPeer;

constexpr uint64_t kByte9600 = 1042;  // 10 bits at 9600 baud

// Plays the line from due time to due time up to `until`, writing out everything that
// crosses at the moment it crosses, as a host whose stream always has room.
std::vector<std::pair<uint64_t, uint8_t>> runUntil(DeviceLine& line, uint64_t from,
                                                   uint64_t until) {
    std::vector<std::pair<uint64_t, uint8_t>> written;
    uint64_t now = from;
    for (;;) {
        line.advance(now);
        for (size_t i = 0; i < line.pendingToPc(); ++i)
            written.push_back({now, line.toPcData()[i]});
        line.consumeToPc(line.pendingToPc(), now);
        const uint64_t due = line.dueMicros();
        if (due == UINT64_MAX || due > until) break;
        EXPECT_GT(due, now) << "a due time that does not move on";
        if (due <= now) break;
        now = due;
    }
    return written;
}

TEST(DeviceLineTest, DeviceBytesCrossOneByteTimeApartAndOnlyWhileAProgramIsThere) {
    ScriptedPeer peer = cablePeer();
    DeviceLine line(peer);
    peer.say(0, {'a', 'b'});
    line.setConnected(false, 0);
    EXPECT_FALSE(peer.rts());
    // Nobody on the line: what the device sends is lost, at the line's pace.
    EXPECT_TRUE(runUntil(line, 0, 10 * kByte9600).empty());
    EXPECT_EQ(peer.sentAt(), (std::vector<uint64_t>{0, kByte9600}));

    peer.say(0, {'x', 'y', 'z'});
    line.setConnected(true, 20000);
    EXPECT_TRUE(peer.dtr() && peer.rts());
    const auto written = runUntil(line, 20000, 30000);
    const std::vector<std::pair<uint64_t, uint8_t>> expected{
        {20000 + kByte9600, 'x'}, {20000 + 2 * kByte9600, 'y'}, {20000 + 3 * kByte9600, 'z'}};
    EXPECT_EQ(written, expected);
    EXPECT_EQ(line.dueMicros(), UINT64_MAX) << "an idle line has nothing due";
}

TEST(DeviceLineTest, ProgramBytesReachTheDeviceAtTheLinePace) {
    ScriptedPeer peer = cablePeer();
    DeviceLine line(peer);
    line.setConnected(true, 0);
    const uint8_t burst[] = {1, 2, 3};
    ASSERT_EQ(line.fromPc(burst, 3, 100), 3u);
    EXPECT_TRUE(peer.heard().empty()) << "nothing arrives before its byte time";
    EXPECT_EQ(line.dueMicros(), 100 + kByte9600);
    runUntil(line, 100, 5000);
    // A byte read while others are on their way queues behind them; one read on a quiet
    // line starts at once.
    const uint8_t late[] = {4};
    line.fromPc(late, 1, 10000);
    runUntil(line, 10000, 20000);
    const std::vector<ScriptedPeer::Heard> expected{{100 + kByte9600, 1},
                                                    {100 + 2 * kByte9600, 2},
                                                    {100 + 3 * kByte9600, 3},
                                                    {10000 + kByte9600, 4}};
    EXPECT_EQ(peer.heard(), expected);
}

// A device at a fixed speed and a program at another: both sides read what a real line
// gives them, garbled; at the device's speed, or with a device that follows the program,
// every byte crosses as sent. Stop bits and parity do not change what is sampled.
TEST(DeviceLineTest, AProgramAtAnotherSpeedGetsGarbledBytesBothWays) {
    struct Case {
        const char* name;
        pc::LineSettings program;
        bool followsPc;
        bool garbled;
    };
    const Case cases[] = {
        {"the device's speed", {9600, 'N', 8, 1}, false, false},
        {"the device's speed, 2 stop bits", {9600, 'N', 8, 2}, false, false},
        {"300 against 9600", {300, 'N', 8, 1}, false, true},
        {"19200 against 9600", {19200, 'N', 8, 1}, false, true},
        {"300, a device that follows", {300, 'N', 8, 1}, true, false},
    };
    const pc::LineSettings device{9600, 'N', 8, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer = cablePeer();
        peer.useFrame(device);
        if (c.followsPc) peer.followPcFrame();
        peer.say(0, "*ok");
        DeviceLine line(peer);
        line.setPcFrame(c.program);
        line.setConnected(true, 0);
        const uint8_t fromProgram[] = {'S', '8', '\r'};
        line.fromPc(fromProgram, sizeof fromProgram, 0);
        std::string toProgram;
        for (const auto& [at, byte] : runUntil(line, 0, 100000))
            toProgram += static_cast<char>(byte);

        EXPECT_EQ(toProgram.size(), 3u);
        EXPECT_EQ(peer.got().size(), 3u) << "a garbled byte is still a byte";
        EXPECT_EQ(toProgram != "*ok", c.garbled);
        EXPECT_EQ(peer.got() != "S8\r", c.garbled);
        if (c.garbled) {
            EXPECT_EQ(static_cast<uint8_t>(toProgram[0]), sim::sampleFrame('*', device, c.program));
            EXPECT_EQ(static_cast<uint8_t>(peer.got()[0]),
                      sim::sampleFrame('S', c.program, device));
        }
    }
}

TEST(DeviceLineTest, QueuesAreBoundedAndAnUnwrittenStreamHoldsTheDeviceBack) {
    ScriptedPeer peer = cablePeer();
    peer.setUnpaced(true);
    DeviceLine line(peer);
    for (int i = 0; i < 300; ++i) peer.say(0, {static_cast<uint8_t>(i)});
    line.setConnected(true, 0);
    EXPECT_EQ(line.pendingToPc(), DeviceLine::kQueue);
    EXPECT_EQ(peer.sentAt().size(), DeviceLine::kQueue) << "the device sent beyond what waits";

    // A partial write: the rest stays in order, and the device fills the room it made.
    line.consumeToPc(10, 5);
    EXPECT_EQ(line.pendingToPc(), DeviceLine::kQueue);
    EXPECT_EQ(line.toPcData()[0], 10);
    EXPECT_EQ(peer.sentAt().size(), DeviceLine::kQueue + 10);

    // Unpaced program bytes arrive at once; the queue takes no more than it holds.
    std::vector<uint8_t> many(DeviceLine::kQueue + 20, 'q');
    EXPECT_EQ(line.fromPc(many.data(), many.size(), 7), many.size());
    EXPECT_EQ(peer.heard().size(), many.size());

    ScriptedPeer paced = cablePeer();
    DeviceLine slow(paced);
    EXPECT_EQ(slow.fromPc(many.data(), many.size(), 0), DeviceLine::kQueue);
    EXPECT_EQ(slow.roomFromPc(), 0u);
    slow.advance(kByte9600);
    EXPECT_EQ(slow.roomFromPc(), 1u);
}

TEST(DeviceLineTest, TheModelAnswersEscWithItsStatusLineAtNineSixHundredBaud) {
    sim::Device58zz device;
    DeviceLine line(device);
    line.setConnected(true, 0);
    const uint8_t esc = 0x1B;
    line.fromPc(&esc, 1, 0);
    const auto written = runUntil(line, 0, 1000000);
    std::string text;
    for (const auto& [at, byte] : written) text.push_back(static_cast<char>(byte));
    EXPECT_NE(text.find("58zz bereit"), std::string::npos) << text;
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '*');
    // The Esc takes one byte time to arrive, then every answer byte one more.
    EXPECT_EQ(written.back().first, (text.size() + 1) * kByte9600);
}

TEST(DeviceLineTest, ClosingTheLineDropsWhatWasNotWritten) {
    ScriptedPeer peer = cablePeer();
    peer.setUnpaced(true);
    DeviceLine line(peer);
    peer.say(0, {'a', 'b'});
    line.setConnected(true, 0);
    ASSERT_EQ(line.pendingToPc(), 2u);
    line.setConnected(false, 2);
    EXPECT_EQ(line.pendingToPc(), 0u);
    EXPECT_FALSE(peer.dtr() || peer.rts());
}

}  // namespace
