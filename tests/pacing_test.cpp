// The machine's pacing on its own: when it sleeps, for how long, and what the sleep stands
// for. A fake clock and an event wait that lets the time run out, or ends it at a moment
// of the test's choosing (a key, a byte).
#include <gtest/gtest.h>

#include <vector>

#include "pc/pacing.h"

namespace {

constexpr uint64_t kCheck = pc::Pacing::kEmptyCheckMicros;

class FakeClock final : public pc::Clock {
public:
    uint64_t monotonicMicros() override {
        ++reads;
        return now;
    }
    pc::LocalTime localTime() override {
        // 12:00:00.250000 at monotonic 0.
        const uint64_t day = (12 * 3600) * 1000000ull + 250000 + now;
        pc::LocalTime t;
        t.hour = static_cast<int>(day / 3600000000ull % 24);
        t.minute = static_cast<int>(day / 60000000ull % 60);
        t.second = static_cast<int>(day / 1000000ull % 60);
        t.microsecond = static_cast<int>(day % 1000000ull);
        return t;
    }
    uint64_t now = 0;
    int reads = 0;
};

// Sleeps the asked time, or until the next event moment, whichever comes first.
class FakeEvents final : public pc::EventWait {
public:
    explicit FakeEvents(FakeClock& clock) : clock_(clock) {}
    bool wait(uint32_t maxMicros, bool) override {
        asked.push_back(maxMicros);
        const uint64_t until = clock_.now + maxMicros;
        if (eventAt > clock_.now && eventAt <= until) {
            clock_.now = eventAt;
            eventAt = 0;
            return true;
        }
        clock_.now = until;
        return false;
    }
    int takeTerminationRequest() override { return 0; }
    std::vector<uint32_t> asked;
    uint64_t eventAt = 0;

private:
    FakeClock& clock_;
};

struct PacingTest : ::testing::Test {
    FakeClock clock;
    FakeEvents events{clock};
    pc::Pacing pacing{clock, events};

    // One empty keyboard check as the machine makes it; true when it slept.
    bool check() {
        if (!pacing.emptyKeyboardCheck()) return false;
        pacing.sleepForCheck(true);
        return true;
    }
    // Empty checks until one sleeps; how many went through without sleeping.
    int checksUntilSleep(int limit = 10000000) {
        int n = 0;
        while (n < limit && !check()) ++n;
        return n;
    }
};

TEST_F(PacingTest, AnEventWaitSleepsUntilSomethingComesAndTheSleepStandsForNothing) {
    pacing.eventWait();
    events.eventAt = 7000000;  // a key after 7 s
    EXPECT_TRUE(check());
    ASSERT_EQ(events.asked.size(), 1u);
    EXPECT_EQ(events.asked[0], pc::Pacing::kLongestSleepMicros) << "no end of its own";
    EXPECT_EQ(clock.now, 7000000u);
    EXPECT_EQ(pacing.credit(), 0u);
    EXPECT_TRUE(pacing.hostInputDue(clock.now)) << "what woke it is looked at";
    // The next pass of the loop announces again and sleeps again: one wake-up per event.
    pacing.eventWait();
    EXPECT_TRUE(check());
    EXPECT_EQ(events.asked.size(), 2u);
}

TEST_F(PacingTest, AWaitingRedrawEndsTheSleepWhenItIsDue) {
    clock.now = 5000000;
    EXPECT_TRUE(pacing.idleRedrawDue(clock.now));
    pacing.idleRedrawn(clock.now);
    clock.now += 4000;
    EXPECT_FALSE(pacing.idleRedrawDue(clock.now)) << "once a refresh at most";
    pacing.eventWait();
    ASSERT_TRUE(pacing.emptyKeyboardCheck());
    pacing.sleepForCheck(true, true);
    ASSERT_EQ(events.asked.size(), 1u);
    EXPECT_EQ(events.asked[0], 6000u) << "due 10 ms after the last one";
    EXPECT_TRUE(pacing.idleRedrawDue(clock.now));
    // Without a redraw pending, the event wait has no end of its own.
    pacing.eventWait();
    ASSERT_TRUE(pacing.emptyKeyboardCheck());
    pacing.sleepForCheck(true, false);
    EXPECT_EQ(events.asked[1], pc::Pacing::kLongestSleepMicros);
}

TEST_F(PacingTest, ACountedWaitSleepsOnceAndItsChecksThenCountTheTimeSlept) {
    // A wait of 3400 checks, as one poll cycle: about a second of machine time.
    pacing.countedWait(3400);
    EXPECT_TRUE(check());
    ASSERT_EQ(events.asked.size(), 1u);
    EXPECT_EQ(events.asked[0], 3400 * kCheck);
    // The other 3399 checks stand for the sleep: none of them sleeps, and then the loop has
    // counted its whole wait at the time it ends.
    EXPECT_EQ(checksUntilSleep(4000) >= 3399, true);
    EXPECT_EQ(events.asked.size(), 1u + 1u) << "one more sleep only once the count is through";
    EXPECT_GE(clock.now, 3400 * kCheck);
}

TEST_F(PacingTest, AnEventInACountedWaitEndsTheSleepAndOnlyTheTimeSleptCounts) {
    pacing.countedWait(10000);  // 3 s
    events.eventAt = 1200000;   // an ordinary key after 1.2 s, which the wait drops
    EXPECT_TRUE(check());
    EXPECT_EQ(clock.now, 1200000u);
    // 1.2 s stand for 4000 checks: the first of them was the one that slept.
    EXPECT_EQ(checksUntilSleep(), 3999);
    // The loop goes on counting: the next sleep is for the rest of its wait.
    ASSERT_EQ(events.asked.size(), 2u);
    EXPECT_EQ(events.asked[1], 10000 * kCheck - 1200000);
}

TEST_F(PacingTest, APauseEndsAtItsSecondsChangeAndTheMachineClockPassesEachOfThem) {
    // The clock of day stands at 12:00:00.25: a pause of 3 ends at the third change of the
    // seconds field, 2.75 s from now, as the 1 to n seconds of the PC's pause have it.
    pacing.pause(3);
    const int first = pacing.localTime().second;
    int changes = 0;
    int kept = first;
    bool sleptOnce = false;
    for (int i = 0; i < 20000 && changes < 3; ++i) {
        const int now = pacing.localTime().second;
        if (now != kept) {
            ++changes;
            kept = now;
        }
        if (changes < 3 && check()) {
            EXPECT_FALSE(sleptOnce) << "one sleep for the whole pause";
            sleptOnce = true;
        }
    }
    EXPECT_EQ(changes, 3);
    ASSERT_EQ(events.asked.size(), 1u);
    EXPECT_EQ(events.asked[0], 2750000u);
    EXPECT_EQ(clock.now, 2750000u);
    EXPECT_EQ(pacing.localTime().second, 3) << "the machine's clock has caught up with the host's";
}

TEST_F(PacingTest, APauseCountedOutAfterItsSleepSharesClockReadings) {
    // The machine's order in a pause's loop: a service point before the time of day and
    // another before the keyboard check. After the one sleep, the loop counts thousands of
    // checks out of it in a burst: the readings are shared there, and the seconds still
    // change as the machine's clock passes them.
    pacing.pause(3);
    int changes = 0;
    int kept = pacing.localTime().second;
    int checks = 0;
    uint64_t readsAfterSleep = 0;
    for (int i = 0; i < 20000 && changes < 3; ++i) {
        pacing.servicePointNow(false);
        const int now = pacing.localTime().second;
        if (now != kept) {
            ++changes;
            kept = now;
        }
        if (changes == 3) break;
        pacing.servicePointNow(false);
        if (check()) clock.reads = 0;
        ++checks;
        readsAfterSleep = clock.reads;
    }
    EXPECT_EQ(changes, 3);
    ASSERT_EQ(events.asked.size(), 1u) << "one sleep for the whole pause";
    EXPECT_GT(checks, 9000) << "2.75 s of checks at " << kCheck << " us each";
    EXPECT_LT(readsAfterSleep, static_cast<uint64_t>(checks) / 4);
}

TEST_F(PacingTest, ALoopThatAnnouncesNothingIsPacedAsAPcRuns) {
    // Checks add up their machine time and sleep it in slices; no sleep has an end beyond.
    const int free = checksUntilSleep();
    EXPECT_EQ(free, 33);
    ASSERT_EQ(events.asked.size(), 1u);
    EXPECT_EQ(events.asked[0], 34 * kCheck);
    EXPECT_EQ(pacing.credit(), 0u);
}

TEST_F(PacingTest, ACheckRightAfterSerialTrafficCostsNothing) {
    pacing.eventWait();
    pacing.byteReceived();
    EXPECT_FALSE(check());
    pacing.countedWait(100);
    pacing.byteSent();
    EXPECT_FALSE(check());
    EXPECT_TRUE(events.asked.empty());
    EXPECT_EQ(clock.now, 0u);
}

TEST_F(PacingTest, AWaitWhoseLoopHasEndedLapsesAfterItsEnd) {
    // A counted wait that a byte ended early: once its time is through, the next loop is
    // an unannounced one again, not a sleep without end.
    pacing.countedWait(10);
    EXPECT_TRUE(check());
    while (!check()) {
    }
    EXPECT_EQ(pacing.deadline(), 0u);
    EXPECT_EQ(events.asked.back(), 34 * kCheck) << "paced as a PC runs";
}

// A stream's service points share a clock reading, one in kStreamPointsPerClockRead; any
// other service point reads the clock, and so does the first one after a sleep.
TEST_F(PacingTest, AStreamsServicePointsShareAClockReading) {
    constexpr int kStride = pc::Pacing::kStreamPointsPerClockRead;
    clock.now = 1000;
    clock.reads = 0;
    std::vector<uint64_t> seen;
    for (int i = 0; i < 2 * kStride; ++i) {
        seen.push_back(pacing.servicePointNow(true));
        clock.now += 1;
    }
    EXPECT_EQ(clock.reads, 2);
    EXPECT_EQ(seen[kStride - 1], 1000u);
    EXPECT_EQ(seen[kStride], 1000u + kStride);  // the second reading, taken when it was due

    // The stream has stopped (the program works off its full ring): its points go on
    // sharing readings until a reading shows a millisecond without bytes.
    clock.reads = 0;
    const uint64_t lastStreamReading = seen.back();
    EXPECT_EQ(pacing.servicePointNow(false), clock.now);
    const uint64_t lingering = clock.now;
    clock.now += 5;
    EXPECT_EQ(pacing.servicePointNow(false), lingering);
    EXPECT_EQ(clock.reads, 1);
    clock.now = lastStreamReading + pc::Pacing::kStreamLingerMicros;
    for (int i = 0; i < kStride - 2; ++i) pacing.servicePointNow(false);
    EXPECT_EQ(clock.reads, 1);
    EXPECT_EQ(pacing.servicePointNow(false), clock.now) << "the linger is over by this reading";
    clock.now += 5;
    EXPECT_EQ(pacing.servicePointNow(false), clock.now) << "without a stream every point reads";
    EXPECT_EQ(clock.reads, 3);

    pacing.servicePointNow(true);
    pacing.wait(2000, true);  // the host's time moves on while the machine sleeps
    EXPECT_EQ(pacing.servicePointNow(true), clock.now);
    pacing.servicePointNow(true);
    pacing.eventWait();
    events.eventAt = clock.now + 700;  // a key
    ASSERT_TRUE(check());
    EXPECT_EQ(pacing.servicePointNow(true), clock.now);
}

// The screen is shown at a fresh reading, while the service points after it may still
// share one taken before: on those it is not due again (a wrapping difference made every
// one of them show the screen anew), and it is due a refresh after the showing.
TEST_F(PacingTest, AShowingIsNotDueAgainOnASharedReadingTakenBeforeIt) {
    clock.now = 20000;
    const uint64_t reading = pacing.servicePointNow(true);
    ASSERT_TRUE(pacing.refreshDue(reading));
    clock.now += 50;  // the showing itself takes a while
    pacing.presented();
    for (int i = 1; i < pc::Pacing::kStreamPointsPerClockRead; ++i) {
        const uint64_t now = pacing.servicePointNow(true);
        ASSERT_EQ(now, reading) << "the points share the reading";
        EXPECT_FALSE(pacing.refreshDue(now)) << "point " << i;
    }
    EXPECT_FALSE(pacing.refreshDue(reading + 10000));
    EXPECT_TRUE(pacing.refreshDue(reading + 50 + 10000));
}

}  // namespace
