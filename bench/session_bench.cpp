#include "session_bench.h"

#include <poll.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

namespace bench {

namespace {

void markBroken(Figure& figure, const std::string& why) {
    figure.measured = false;
    figure.broken = true;
    figure.missing = "FAILED: " + why;
}

// Runs one step; a failure marks its figures and the session goes on with the next step.
void attempt(const std::vector<Figure*>& figures, const std::function<void()>& step) {
    try {
        step();
    } catch (const MeasureError& e) {
        for (Figure* f : figures)
            if (!f->measured && f->missing.empty()) markBroken(*f, e.what());
    }
}

// Both programs idle side by side: CPU time over one-second windows from each process's
// CPU clock, the whole time also from /proc/PID/stat, and the wake-ups.
void measureIdle(const std::vector<Subject*>& subjects, int seconds, std::vector<Figure*> outs,
                 std::vector<double*> totals, std::vector<double*> wakeups) {
    const size_t n = subjects.size();
    std::vector<int64_t> cpu(n), ticks(n);
    std::vector<long> switches(n);
    std::vector<std::vector<double>> windows(n);
    for (size_t i = 0; i < n; ++i) {
        cpu[i] = cpuMicros(subjects[i]->pid());
        ticks[i] = statTicks(subjects[i]->pid());
        switches[i] = statusField(subjects[i]->pid(), "voluntary_ctxt_switches");
        if (cpu[i] < 0 || ticks[i] < 0) throw MeasureError(subjects[i]->session() + " is not running");
    }
    const uint64_t start = nowMicros();
    uint64_t windowStart = start;
    for (int k = 1; k <= seconds; ++k) {
        const uint64_t end = start + static_cast<uint64_t>(k) * 1000000u;
        const uint64_t now = nowMicros();
        if (end > now) sleepMicros(end - now);
        const uint64_t wall = nowMicros();
        for (size_t i = 0; i < n; ++i) {
            const int64_t c = cpuMicros(subjects[i]->pid());
            if (c < 0) throw MeasureError(subjects[i]->session() + " ended while idle");
            windows[i].push_back(100.0 * static_cast<double>(c - cpu[i]) / static_cast<double>(wall - windowStart));
            cpu[i] = c;
        }
        windowStart = wall;
    }
    const double wallSeconds = static_cast<double>(nowMicros() - start) / 1e6;
    for (size_t i = 0; i < n; ++i) {
        outs[i]->set(windows[i]);
        const int64_t t = statTicks(subjects[i]->pid());
        *totals[i] = 100.0 * static_cast<double>(t - ticks[i]) / static_cast<double>(clockTicksPerSecond()) / wallSeconds;
        *wakeups[i] = static_cast<double>(statusField(subjects[i]->pid(), "voluntary_ctxt_switches") - switches[i]) /
                      wallSeconds;
    }
}

// A key typed in the pane until its byte is read on the pty: milliseconds.
double keyToLine(TmuxControl& control, Subject& subject) {
    PtyPair& pty = subject.pty();
    pty.drain();
    const uint64_t start = nowMicros();
    control.send("send-keys -t " + tmuxQuote(subject.session()) + " 7");
    std::string got;
    const Deadline deadline(3);
    while (got.empty()) {
        pollfd p{pty.masterFd(), POLLIN, 0};
        poll(&p, 1, deadline.millisLeft(100));
        if (pty.readNow(got) < 0) throw MeasureError(subject.session() + " closed its port");
        deadline.check("key to line on " + subject.session());
    }
    const uint64_t end = nowMicros();
    control.collect();
    if (got[0] != '7') throw MeasureError("key to line: '7' typed, " + std::to_string(static_cast<int>(got[0])) +
                                          " arrived on " + subject.session());
    return static_cast<double>(end - start) / 1000.0;
}

long countOf(const std::vector<std::string>& rows, char marker) {
    long n = 0;
    for (const std::string& row : rows) n += std::count(row.begin(), row.end(), marker);
    return n;
}

// A byte from the line until the pane shows it: milliseconds. The byte comes at the start
// of a fresh line, after the screen has settled, so that it is the only change.
double lineToScreen(TmuxControl& control, Subject& subject, char marker) {
    PtyPair& pty = subject.pty();
    pty.writeAll("\r\n", 2);
    sleepMicros(40000);
    const long before = countOf(control.capture(subject.session()), marker);
    const uint64_t start = nowMicros();
    pty.writeAll(std::string(1, marker), 2);
    const Deadline deadline(3);
    for (;;) {
        if (countOf(control.capture(subject.session()), marker) > before) break;
        deadline.check("line to screen on " + subject.session());
    }
    return static_cast<double>(nowMicros() - start) / 1000.0;
}

}  // namespace

void measureSession(TmuxServer& tmux, TmuxControl& control, const BenchSetup& setup, SessionFigures& f) {
    std::unique_ptr<Subject> ours, ref;
    attempt({&f.idleOurs, &f.keyOurs, &f.screenOurs, &f.rssOurs}, [&] {
        ours = std::make_unique<Subject>(tmux, setup, Subject::Kind::Ours, "session-ours");
    });
    try {
        ref = std::make_unique<Subject>(tmux, setup, Subject::Kind::Picocom, "session-picocom");
    } catch (const MeasureError& e) {
        for (Figure* fig : {&f.idleRef, &f.keyRef, &f.screenRef, &f.rssRef}) fig->missing = std::string("n/a: ") + e.what();
    }
    if (ours) attempt({&f.idleOurs, &f.keyOurs, &f.screenOurs, &f.rssOurs}, [&] { ours->waitReady(control); });
    if (ref) attempt({&f.idleRef, &f.keyRef, &f.screenRef, &f.rssRef}, [&] { ref->waitReady(control); });
    if (f.idleOurs.broken) ours.reset();
    if (f.idleRef.broken) ref.reset();

    std::vector<Subject*> subjects;
    std::vector<Figure*> idle, keys, screen;
    std::vector<double*> totals, wakeups;
    if (ours) {
        subjects.push_back(ours.get());
        idle.push_back(&f.idleOurs);
        keys.push_back(&f.keyOurs);
        screen.push_back(&f.screenOurs);
        totals.push_back(&f.idleOursTotal);
        wakeups.push_back(&f.wakeupsOurs);
    }
    if (ref) {
        subjects.push_back(ref.get());
        idle.push_back(&f.idleRef);
        keys.push_back(&f.keyRef);
        screen.push_back(&f.screenRef);
        totals.push_back(&f.idleRefTotal);
        wakeups.push_back(&f.wakeupsRef);
    }
    if (subjects.empty()) return;

    // Start-up has drawn its screens; let the terminals settle before the idle time counts.
    sleepMicros(1000000);
    attempt(idle, [&] { measureIdle(subjects, setup.shortMode ? 2 : 10, idle, totals, wakeups); });

    // Samples alternate between the programs, so that both see the same noise; the gaps
    // between keys vary so that a key finds the program at any point of its idle slice.
    std::mt19937 random(58);
    std::uniform_int_distribution<int> gapMicros(10000, 30000);
    const int keySamples = setup.shortMode ? 20 : 100;
    std::vector<std::vector<double>> keyTimes(subjects.size());
    attempt(keys, [&] {
        for (int i = 0; i < keySamples; ++i) {
            for (size_t j = 0; j < subjects.size(); ++j) {
                const size_t s = (static_cast<size_t>(i) + j) % subjects.size();
                keyTimes[s].push_back(keyToLine(control, *subjects[s]));
                sleepMicros(static_cast<uint64_t>(gapMicros(random)));
            }
        }
        for (size_t s = 0; s < subjects.size(); ++s) keys[s]->set(keyTimes[s]);
    });

    const int screenSamples = setup.shortMode ? 10 : 40;
    std::vector<std::vector<double>> screenTimes(subjects.size());
    attempt(screen, [&] {
        for (int i = 0; i < screenSamples; ++i) {
            const char marker = static_cast<char>('A' + i % 26);
            for (size_t j = 0; j < subjects.size(); ++j) {
                const size_t s = (static_cast<size_t>(i) + j) % subjects.size();
                screenTimes[s].push_back(lineToScreen(control, *subjects[s], marker));
            }
        }
        for (size_t s = 0; s < subjects.size(); ++s) screen[s]->set(screenTimes[s]);
    });

    // Peak resident size of the whole session, just before it ends.
    if (ours) {
        attempt({&f.rssOurs}, [&] {
            f.rssOurs.set({ours->peakRssMb()});
            f.residentOurs = ours->residentSplit();
            f.exitOurs = ours->quit(control);
        });
    }
    if (ref) {
        attempt({&f.rssRef}, [&] {
            f.rssRef.set({ref->peakRssMb()});
            f.residentRef = ref->residentSplit();
            ref->quit(control);
        });
    }
}

}  // namespace bench
