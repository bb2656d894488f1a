// The virtual PC's speed: when an idle program sleeps in the host and for how long, what
// machine time an empty keyboard check costs, when a busy program looks at the host's input
// and refreshes the screen. Why the program wakes, and why a wait lasts as long as it does,
// is decided here and nowhere else.
//
// The system's loops poll, and some of them count: a poll cycle of the upload's XOFF wait
// is 3400 polls, the download's silence is counted in idle passes, and a pause counts the
// changes of the clock's seconds field. An empty keyboard check stands for 0.3 ms of the
// PC's time, so that such counts last about as long as on a PC.
//
// An idle program does not pay that time check by check. It sleeps in the host's event
// wait until the next thing that can matter: a key, a byte, a signal, a time the host
// itself has (a simulated byte, a held Esc, a port to look for again), or the end of a wait
// in progress, which the system's counting loops announce (countedWait, pause). The sleep
// then stands for the checks that would have filled it: they follow without sleeping, each
// taking its 0.3 ms of the time slept (the credit), and the machine's clock of day runs that
// much behind the host's while they do, so that a counting loop counts the sleep exactly as
// it would have counted the checks. A loop that only waits for a key or a byte says so
// (eventWait): nothing counts there, so its sleep has no end of its own and stands for
// nothing. A loop that announces nothing may have work of its own between its checks (a
// ring to empty): it is paced as a PC runs, its checks adding up to short sleeps.
//
// A check that follows serial traffic costs nothing, so a transfer never waits for the clock.
#pragma once

#include <cstdint>

#include "pc/host_interfaces.h"

namespace pc {

class Pacing {
public:
    // Machine time that a keyboard check finding nothing costs.
    static constexpr uint32_t kEmptyCheckMicros = 300;
    // The longest sleep when nothing at all is due: the host is looked at again then.
    static constexpr uint32_t kLongestSleepMicros = 60000000;

    // In a stream, the clock is read at one service point in this many; the others take
    // that reading. A download passes a service point every few dozen bytes, thousands of
    // times a millisecond, so the reading is at most a few microseconds old, and most of
    // the reads (some 3 % of a download's time) are saved.
    static constexpr int kStreamPointsPerClockRead = 16;
    // A stream's points still share readings this long after its last byte by the clock:
    // when the program's ring is full the line waits, and the program works the ring off
    // for a few hundred microseconds with service points as close together as in the
    // stream itself.
    static constexpr uint64_t kStreamLingerMicros = 1000;

    Pacing(Clock& clock, EventWait& events);

    // The time for a service point's decisions. streaming: the last look at the line found
    // bytes. A sleep in the host always makes the next service point read the clock; the
    // points after it share readings while the wait's loop counts the sleep out.
    uint64_t servicePointNow(bool streaming) {
        if (pointsLeftOnReading_ > 0) {
            --pointsLeftOnReading_;
            if (streaming) streamLingersUntil_ = lastReading_ + kStreamLingerMicros;
            return lastReading_;
        }
        lastReading_ = clock_.monotonicMicros();
        if (streaming) streamLingersUntil_ = lastReading_ + kStreamLingerMicros;
        pointsLeftOnReading_ = lastReading_ < streamLingersUntil_ || countingOutSleep()
                                   ? kStreamPointsPerClockRead - 1
                                   : 0;
        return lastReading_;
    }

    // At a service point: whether the host's input (keys, signals, the modem lines) is to be
    // taken now. True once it is due; the look itself is then counted as done.
    bool hostInputDue(uint64_t now);
    // At a service point: whether the screen is due for a refresh while the program is busy.
    bool refreshDue(uint64_t now) const;
    // The screen was shown on the terminal.
    void presented();
    // Before an idle sleep: whether a changed screen is shown now. At most once a refresh
    // is it shown at once; else the sleep ends when the next such showing is due.
    bool idleRedrawDue(uint64_t now) const;
    void idleRedrawn(uint64_t now) { lastIdleRedrawMicros_ = now; }

    // A byte went to the UART's transmitter, or bytes came in from the line.
    void byteSent() { serialTraffic_ = true; }
    void byteReceived() { serialTraffic_ = true; }

    // A keyboard check found nothing. True when the machine is to sleep now (sleepForCheck);
    // false when the check is paid for (traffic before it, or the credit of a sleep).
    // modemChange: the modem lines changed and the program has not read them yet; a
    // counting loop that reads them between its checks (the upload's XOFF wait) will see
    // it within a few checks, so it is paced as a PC runs rather than slept through.
    bool emptyKeyboardCheck(bool modemChange = false);
    // Sleeps until the next thing that can matter and pays the check that asked for it.
    // redrawPending: the screen has changed and its showing waits (idleRedrawDue said no);
    // the sleep then ends by the time it is due.
    void sleepForCheck(bool withSerial, bool redrawPending = false);

    // Waits in the host for up to micros, or until a key, a byte (withSerial: the UART can
    // take one) or a signal comes. For the BIOS's own waits (a byte leaving the line); the
    // time is not the system's and pays for no check.
    void wait(uint32_t micros, bool withSerial);
    // As wait, and also until the blocked file of descriptor fd (-1: none the host can wait
    // on) can go on: for a DOS file read or write that waits for its file.
    void waitForFile(uint32_t micros, bool withSerial, int fd, bool writing);

    // The next empty keyboard check only waits for a key, a byte or a signal: the loop has
    // nothing else to do and counts nothing.
    // Ends any wait announced before.
    void eventWait() {
        eventWait_ = true;
        deadline_ = 0;
        credit_ = 0;
    }
    // A keyboard check found a key: an announced event wait is over.
    void keyFound() { eventWait_ = false; }
    // A counting loop starts: it gives up after this many empty keyboard checks unless
    // something happens first. Replaces any wait announced before.
    void countedWait(uint32_t emptyChecks);
    // A pause starts that ends at the given number of changes of the seconds field of the
    // machine's clock of day. Replaces any wait announced before.
    void pause(int seconds);

    // The machine's clock of day: the host's, less the credit not yet taken by checks.
    LocalTime localTime();

    // For tests: the credit left, and the end of the wait in progress (0 for none).
    uint64_t credit() const { return credit_; }
    uint64_t deadline() const { return deadline_; }

private:
    uint64_t machineNow(uint64_t now) const { return now - credit_; }
    // A wait's loop counts out the time the machine slept for it, thousands of checks in a
    // burst while the host's clock hardly moves: its service points share readings as a
    // stream's do.
    bool countingOutSleep() const { return credit_ >= kEmptyCheckMicros; }
    // Every sleep of the machine goes through here: true when something happened.
    bool sleepInHost(uint32_t micros, bool withSerial);
    void sampleClockOfDay(uint64_t now);

    Clock& clock_;
    EventWait& events_;
    bool serialTraffic_ = false;  // a byte sent or received since the last keyboard check
    bool hostInputDue_ = true;    // look at the host's keys, line and signals
    uint64_t lastHostInputMicros_ = 0;
    uint64_t lastPresentMicros_ = 0;
    uint64_t lastIdleRedrawMicros_ = 0;
    uint64_t lastReading_ = 0;  // servicePointNow's last clock reading
    int pointsLeftOnReading_ =
        0;  // service points that may still take it (a stream, its linger, a count-out)
    uint64_t streamLingersUntil_ = 0;  // by the readings: a stream's last byte + the linger

    uint64_t credit_ = 0;      // time slept that checks still stand for
    uint64_t deadline_ = 0;    // machine time at which the announced wait ends; 0: none
    int graceChecks_ = 0;      // checks let through after the deadline, for the loop to see it
    bool eventWait_ = false;   // the next empty check waits for an event only
    uint32_t debtMicros_ = 0;  // machine time of an unannounced loop's checks, not yet slept

    // The clock of day at one moment of the monotonic clock, for the machine's clock while
    // it runs behind the host's: microseconds of the day.
    uint64_t sampleDayMicros_ = 0;
    uint64_t sampleMonotonic_ = 0;
    bool haveSample_ = false;
};

}  // namespace pc
