// The COM1 receiver: ring, thresholds, flow control, and the interrupt hook.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "console/console.h"
#include "params/line_params.h"
#include "pc/services.h"
#include "serial/line_setup.h"
#include "serial/receive_ring.h"
#include "support/line_rig.h"
#include "support/scripted_line.h"
#include "support/scripted_pc.h"

using namespace testsupport;

namespace {

// Drives the COM1 receive ring on a scripted PC and checks what it stores, what it hands back and
// what it tells the sender. ReceiveRing and FlowControlBlock are shared by the receiver and the
// tests, which set and read them directly to reach a given fill level. Bytes get into the ring
// through fill(), through direct calls of rxStore(), or from a line by way of the UART and its
// interrupt while the body polls dosConsole(). rxStore() holds the sender back as the ring fills
// and rxRead() releases it as the ring drains, so the threshold tests step the count across one
// edge and then look at the peer. HoldingLine repeats the full-ring case with a line that offers
// its bytes in bulk.
struct Receiver : ::testing::Test {
    ScriptedRig rig;
    ScriptedLine& line = rig.line;
    // Shares its name with the namespace pc; pc::FarPtr still compiles in a test body because the
    // lookup of a name before :: ignores variables.
    ScriptedPc* const pc = &rig.pc;

    // Runs body with the receiver hooked and the port programmed from the defaults
    // (300 baud, XON/XOFF bytes 11h/13h, RTS handshake): flowFlags 3, mcrStop 0Dh.
    void run(const std::function<void()>& body) {
        ASSERT_EQ(pc->run(
                      [&] {
                          uint16_t seg, off;
                          resetLineParams();
                          // 0Ch is the vector of IRQ 4, the usual interrupt of COM1.
                          installReceiver(0x0C, &seg, &off);
                          applyLineParams();
                          // Forgets whatever the set-up sent, so that got() holds only what the
                          // body causes.
                          line.peer().clearGot();
                          body();
                      },
                      sec(30)),
                  0);
    }
    uint8_t mcr() { return pc->machine().uart().mcr(); }
    // Puts n bytes in the ring as the handler would, without flow control noticing.
    static void fill(int n) {
        // Moves the head and the count together, as the two must agree, and leaves the tail alone.
        // There is no check for a full ring: the caller keeps the total within kRingSize.
        for (int i = 0; i < n; ++i) {
            ReceiveRing[FlowControlBlock.rxHead] = static_cast<uint8_t>(i);
            FlowControlBlock.rxHead =
                static_cast<uint16_t>((FlowControlBlock.rxHead + 1) % kRingSize);
            ++FlowControlBlock.rxCount;
        }
    }
};

// Does not go through run(), so the defaults that would make flowFlags 3 are not applied here. The
// two modem control values differ only in bit 1, RTS: 0Fh - 02h = 0Dh, so DTR stays up in both.
TEST_F(Receiver, TheBlockBeforeAnySetUpUsesTheHandshakeLinesOnly) {
    EXPECT_EQ(FlowControlBlock.flowFlags, 0x02);
    EXPECT_EQ(FlowControlBlock.mcrStop, 0x0D);
    EXPECT_EQ(FlowControlBlock.mcrRun, 0x0F);
}

TEST_F(Receiver, EmptyRingReadsAsNoByteAndChangesNothing) {
    int16_t available = -1, read = 0, filtered = -1;
    run([&] {
        // Set inside the body because run() does its set-up first and could otherwise undo it.
        FilterTable[0] = 0x42;
        available = rxAvailable();
        read = rxRead();
        filtered = readFiltered();
    });
    EXPECT_EQ(available, 0);
    EXPECT_EQ(read, kNoByte);
    EXPECT_EQ(filtered, 0x42);  // the entry of byte 0
    EXPECT_EQ(FlowControlBlock.rxHead, 0);
    EXPECT_EQ(FlowControlBlock.rxTail, 0);
}

// rxStore() judges the count it finds, before adding its own byte: it finds 4000, stops the
// sender, and leaves 4001.
TEST_F(Receiver, StopThresholdSendsXoffOnceAndDropsRts) {
    run([&] {
        fill(4000);
        rxStore('a');  // XOFF first, then the lines, then the byte
        EXPECT_EQ(line.peer().got(), "\x13");
        EXPECT_EQ(mcr(), 0x0D);
        EXPECT_EQ(FlowControlBlock.rxStopped, 1);
        EXPECT_EQ(rxAvailable(), 4001);
        // rxStopped is already 1, so neither this byte nor the one that finds 4202, above the
        // upper mark, sends anything.
        rxStore('b');
        fill(200);  // 4202 held
        rxStore('c');
        EXPECT_EQ(line.peer().got(), "\x13");  // a held device never gets a second XOFF
    });
    EXPECT_FALSE(line.peer().rts());
    EXPECT_TRUE(line.peer().dtr());
}

// The lower stop acts at a count of 4000, which fill() jumps over here. Finding 4100 or 4200 does
// nothing; finding 4201 stops the sender, so a missed first stop is made good later.
TEST_F(Receiver, BetweenTheThresholdsNothingHappensAboveTheHighWaterMarkItHoldsAgain) {
    run([&] {
        fill(4100);
        rxStore('x');
        EXPECT_EQ(FlowControlBlock.rxStopped, 0);
        fill(99);  // 4200 held
        rxStore('y');
        EXPECT_EQ(FlowControlBlock.rxStopped, 0);
        rxStore('z');  // arrives with 4201 held
        EXPECT_EQ(FlowControlBlock.rxStopped, 1);
        EXPECT_EQ(line.peer().got(), "\x13");
    });
}

TEST_F(Receiver, ResumeAtTenRaisesTheLinesThenSendsXon) {
    run([&] {
        fill(4000);
        rxStore('a');
        line.peer().clearGot();
        while (rxAvailable() > 11) rxRead();
        // Finds 11, one too many for a release, and takes the count to 10.
        rxRead();  // leaves 10, still held
        EXPECT_EQ(FlowControlBlock.rxStopped, 1);
        EXPECT_EQ(line.peer().got(), "");
        rxRead();  // finds 10: release, then take a byte
        EXPECT_EQ(FlowControlBlock.rxStopped, 0);
        EXPECT_EQ(line.peer().got(), "\x11");
        EXPECT_EQ(mcr(), 0x0F);
        EXPECT_EQ(rxAvailable(), 9);
    });
}

TEST_F(Receiver, WithoutFlowFlagsTheStateStillChangesButNothingIsSent) {
    run([&] {
        // Replaces the flags that run() left at 3 with 0, so neither XOFF nor RTS may be used.
        setFlowControl(0, 0x11, 0x13, 2);
        fill(4000);
        rxStore('a');
        EXPECT_EQ(FlowControlBlock.rxStopped, 1);
        EXPECT_EQ(mcr(), 0x0F);
        while (rxAvailable() > 9) rxRead();
        // Draining to 9 includes the read that finds 10, the one that releases; with 10 left the
        // state would still be 1.
        EXPECT_EQ(FlowControlBlock.rxStopped, 0);
        EXPECT_EQ(line.peer().got(), "");
    });
}

TEST_F(Receiver, TheRingWrapsAfterPosition9999) {
    std::string got;
    run([&] {
        // Equal positions with a count of 0 are an empty ring, wherever they stand. The three
        // bytes go to 9998, 9999 and 0, which leaves the head at 1.
        FlowControlBlock.rxHead = FlowControlBlock.rxTail = 9998;
        rxStore('1');
        rxStore('2');
        rxStore('3');
        EXPECT_EQ(FlowControlBlock.rxHead, 1);
        while (rxAvailable() != 0) got += static_cast<char>(rxRead());
    });
    EXPECT_EQ(got, "123");
}

TEST_F(Receiver, BytesFromTheLineArriveByInterruptAndAnInterruptWithoutAByteStoresNothing) {
    std::string got;
    line.peer().say(sec(1), "hello");
    run([&] {
        while (rxAvailable() < 5) dosConsole(0x0B, 0, 0);  // poll as the system does
        rxInterrupt();                                     // nothing waiting in the UART
        EXPECT_EQ(rxAvailable(), 5);
        while (rxAvailable() != 0) got += static_cast<char>(readFiltered());
    });
    EXPECT_EQ(got, "hello");
}

TEST_F(Receiver, AFullRingLeavesTheNextByteInTheUartAndLosesNothing) {
    std::string sent;
    // The ring length is no multiple of 26 (10000 = 384 * 26 + 16), so a byte overwritten one lap
    // later would show as a different letter.
    for (int i = 0; i < 12000; ++i) sent += static_cast<char>('a' + i % 26);
    line.peer().say(sec(1), sent);
    std::string got;
    run([&] {
        setFlowControl(0, 0, 0, 0);  // a sender that ignores flow control
        while (rxAvailable() < kRingSize) dosConsole(0x0B, 0, 0);
        // More polls with the ring already full, to give a wrong store the chance to show.
        for (int i = 0; i < 200; ++i) dosConsole(0x0B, 0, 0);
        // Nothing overwritten, one byte waiting in the UART, the rest still on the line.
        EXPECT_EQ(rxAvailable(), kRingSize);
        // 12000 sent - 10000 in the ring - 1 in the UART = 1999 still on the line.
        EXPECT_EQ(line.peer().pending(), sent.size() - kRingSize - 1);
        // Each read makes room for the waiting byte; when the ring is empty, polling lets the next
        // ones in.
        while (got.size() < sent.size()) {
            if (rxAvailable() != 0) got += static_cast<char>(rxRead());
            else dosConsole(0x0B, 0, 0);
        }
    });
    ASSERT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent) << "first difference at "
                             << std::mismatch(got.begin(), got.end(), sent.begin()).first -
                                    got.begin();
}

// A line that holds what it has received, as the tty port holds a read's worth: the
// machine takes the held bytes without a call each, one into the UART per interrupt, and
// those the full ring cannot take stay held.
class HoldingLine final : public pc::SerialPort {
public:
    explicit HoldingLine(std::string bytes) : bytes_(std::move(bytes)) {}
    void configure(const pc::LineSettings&) override {}
    void setModemControl(bool, bool) override {}
    uint8_t modemLines() override { return pc::kLineDcd | pc::kLineDsr | pc::kLineCts; }
    bool readByte(uint8_t&) override { return false; }  // everything there is, is held
    // The view starts at the first byte not yet dropped. bytes_ does not change after
    // construction, so dropHeld() only moves where the next view starts.
    std::span<const uint8_t> heldBytes() override {
        return {reinterpret_cast<const uint8_t*>(bytes_.data()) + taken_, bytes_.size() - taken_};
    }
    // count must not exceed held(), or the unsigned subtractions here would wrap.
    void dropHeld(size_t count) override { taken_ += count; }
    void transmit(uint8_t) override {}
    bool transmitterIdle() override { return true; }
    // Due at once while bytes remain, and never again after the last.
    uint64_t dueMicros() override { return taken_ < bytes_.size() ? 0 : UINT64_MAX; }
    const pc::PortStatus& status() override { return status_; }
    uint64_t transmitterIdleMicros() override { return 0; }
    int waitFd() const override { return -1; }
    size_t held() const { return bytes_.size() - taken_; }

private:
    pc::PortStatus status_;
    std::string bytes_;
    size_t taken_ = 0;
};

TEST(ReceiverOnAHoldingLine, AFullRingLeavesTheNextByteInTheUartAndTheRestHeld) {
    std::string sent;
    for (int i = 0; i < 12000; ++i) sent += static_cast<char>('a' + i % 26);
    HoldingLine line(sent);
    // line is declared first, so it outlives the machine that points to it.
    ScriptedPc pc(&line);
    std::string got;
    ASSERT_EQ(pc.run(
                  [&] {
                      // The same set-up as Receiver::run(), repeated because that fixture brings
                      // its own line.
                      uint16_t seg, off;
                      resetLineParams();
                      installReceiver(0x0C, &seg, &off);
                      applyLineParams();
                      setFlowControl(0, 0, 0, 0);
                      while (rxAvailable() < kRingSize) dosConsole(0x0B, 0, 0);
                      for (int i = 0; i < 200; ++i) dosConsole(0x0B, 0, 0);
                      EXPECT_EQ(rxAvailable(), kRingSize);
                      EXPECT_EQ(line.held(), sent.size() - kRingSize - 1)
                          << "one byte waits in the UART";
                      while (got.size() < sent.size()) {
                          if (rxAvailable() != 0) got += static_cast<char>(rxRead());
                          else dosConsole(0x0B, 0, 0);
                      }
                  },
                  sec(30)),
              0);
    EXPECT_EQ(line.held(), 0u);
    ASSERT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent) << "first difference at "
                             << std::mismatch(got.begin(), got.end(), sent.begin()).first -
                                    got.begin();
}

TEST_F(Receiver, RemoveReceiverPutsTheVectorBackAndSilencesThePort) {
    // Taken before run(), since inside the body the vector is already the receiver's.
    const pc::FarPtr before = pc->machine().vector(0x0C);
    run([&] {
        uint16_t seg, off;
        installReceiver(0x0C, &seg, &off);  // a second install keeps our own handler
        removeReceiver(0x0C, before.segment, before.offset, 0);
    });
    EXPECT_EQ(pc->machine().vector(0x0C).segment, before.segment);
    EXPECT_EQ(pc->machine().vector(0x0C).offset, before.offset);
    // Bit 4 masks IRQ 4, the line behind vector 0Ch.
    EXPECT_NE(pc->machine().pic().mask() & 0x10, 0);
    EXPECT_EQ(pc->machine().uart().ier(), 0);
    EXPECT_EQ(pc->machine().uart().mcr(), 0);
    // DTR and RTS are bits 0 and 1 of the modem control register, so the peer sees both fall when
    // it is cleared.
    EXPECT_FALSE(line.peer().dtr());
    EXPECT_FALSE(line.peer().rts());
}

}  // namespace
