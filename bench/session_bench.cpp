/*
 * Runs several terminal programs side by side in tmux and fills one set of figures from them: idle
 * CPU and wake-ups first, then key and screen latency, then memory just before each program quits.
 * measureSession drives the steps and the helpers above it take the single measurements. Failures
 * travel as MeasureError and end up as text in the figures they concern, so that one program's
 * failure to start does not stop the others. A program that did not become ready is dropped, and
 * later steps test its pointer before using it.
 */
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
    // Only MeasureError is turned into a figure's text; any other exception leaves the session.
    try {
        step();
    } catch (const MeasureError& e) {
        // A figure that has its value, or already carries a reason, is left alone, so the first
        // explanation is the one that stays.
        for (Figure* f : figures)
            if (!f->measured && f->missing.empty()) markBroken(*f, e.what());
    }
}

// The programs idle side by side: CPU time over one-second windows and over the whole time
// from each process's CPU clock (nanosecond accounting), and the wake-ups.
void measureIdle(const std::vector<Subject*>& subjects, int seconds,
                 const std::vector<IdleFigures*>& outs) {
    // subjects and outs run in parallel: entry i of one belongs to entry i of the other. The
    // results are stored only after the last window, so a program that ends midway leaves no
    // partial figures for any of them.
    const size_t n = subjects.size();
    std::vector<int64_t> cpu(n), cpuStart(n);
    std::vector<long> switches(n);
    std::vector<std::vector<double>> windows(n);
    for (size_t i = 0; i < n; ++i) {
        cpu[i] = cpuStart[i] = cpuMicros(subjects[i]->pid());
        switches[i] = wakeupsOfAllThreads(subjects[i]->pid());
        if (cpu[i] < 0) throw MeasureError(subjects[i]->session() + " is not running");
    }
    const uint64_t start = nowMicros();
    uint64_t windowStart = start;
    for (int k = 1; k <= seconds; ++k) {
        // Each window's end is counted from the common start, not from the previous wake-up, so
        // late wake-ups do not add up over the run.
        const uint64_t end = start + static_cast<uint64_t>(k) * 1000000u;
        const uint64_t now = nowMicros();
        if (end > now) sleepMicros(end - now);
        // The window is divided by the time that really passed, as the sleep may overrun. For
        // example, 5000 us of CPU time in a window of 1000000 us gives 0.5 percent.
        const uint64_t wall = nowMicros();
        for (size_t i = 0; i < n; ++i) {
            const int64_t c = cpuMicros(subjects[i]->pid());
            if (c < 0) throw MeasureError(subjects[i]->session() + " ended while idle");
            windows[i].push_back(100.0 * static_cast<double>(c - cpu[i]) /
                                 static_cast<double>(wall - windowStart));
            // The reading that closes this window opens the next one, so no CPU time falls between
            // them; after the loop it also serves as the end value for the total.
            cpu[i] = c;
        }
        windowStart = wall;
    }
    const double wallMicros = static_cast<double>(nowMicros() - start);
    for (size_t i = 0; i < n; ++i) {
        outs[i]->windows.set(windows[i]);
        outs[i]->total = 100.0 * static_cast<double>(cpu[i] - cpuStart[i]) / wallMicros;
        // Wake-ups are a rate per second: 300 switches over 20 s give 15.
        outs[i]->wakeups =
            static_cast<double>(wakeupsOfAllThreads(subjects[i]->pid()) - switches[i]) /
            (wallMicros / 1e6);
    }
}

// A key typed in the pane until its byte is read on the pty: milliseconds.
double keyToLine(TmuxControl& control, Subject& subject) {
    PtyPair& pty = subject.pty();
    // Output left over from earlier would end the wait below before the key had arrived.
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
    // The clock is read before collect(), so that the time this call takes stays out of the
    // figure.
    const uint64_t end = nowMicros();
    control.collect();
    // The first byte must be the typed key; otherwise the time would belong to some other output
    // of the program.
    if (got[0] != '7')
        throw MeasureError("key to line: '7' typed, " + std::to_string(static_cast<int>(got[0])) +
                           " arrived on " + subject.session());
    return static_cast<double>(end - start) / 1000.0;
}

// Counts every occurrence in all rows, not the rows that contain one, so a single added character
// changes the result.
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
    // The marker may already be on the screen, from an earlier sample or as part of other text, so
    // the wait is for a higher count and not for its mere presence.
    const long before = countOf(control.capture(subject.session()), marker);
    const uint64_t start = nowMicros();
    pty.writeAll(std::string(1, marker), 2);
    const Deadline deadline(3);
    for (;;) {
        // There is no pause between captures, so the resolution is the time one capture takes, and
        // each sample includes at least one capture.
        if (countOf(control.capture(subject.session()), marker) > before) break;
        deadline.check("line to screen on " + subject.session());
    }
    return static_cast<double>(nowMicros() - start) / 1000.0;
}

}  // namespace

void measureSession(TmuxServer& tmux, TmuxControl& control, const BenchSetup& setup,
                    SessionFigures& f) {
    f.idleSeconds = setup.shortMode ? 2 : 20;
    std::unique_ptr<Subject> ours, ref, tio, waiting;
    attempt({&f.idleOurs, &f.keyOurs, &f.screenOurs, &f.rssOurs}, [&] {
        ours = std::make_unique<Subject>(tmux, setup, Subject::Kind::Ours, "session-ours");
    });
    // A reference program that cannot be started is noted as "n/a" and not marked broken, unlike a
    // failure of the program under test.
    try {
        ref = std::make_unique<Subject>(tmux, setup, Subject::Kind::Picocom, "session-picocom");
    } catch (const MeasureError& e) {
        for (Figure* fig : {&f.idleRef, &f.keyRef, &f.screenRef, &f.rssRef})
            fig->missing = std::string("n/a: ") + e.what();
    }
    try {
        tio = std::make_unique<Subject>(tmux, setup, Subject::Kind::Tio, "session-tio");
        tio->waitReady(control);
    } catch (const MeasureError& e) {
        // The object may exist although waitReady failed; resetting it keeps the program out of
        // the idle run and the memory step.
        tio.reset();
        f.tio.missing = f.rssTio.missing = std::string("n/a: ") + e.what();
    }
    try {
        // A port that is not there: the connection wait, its pause and its message.
        SubjectOptions o;
        o.missingPort = setup.workDir + "/no-such-port";
        waiting = std::make_unique<Subject>(tmux, setup, Subject::Kind::Ours, "session-waiting", o);
        waiting->waitReady(control);
    } catch (const MeasureError& e) {
        waiting.reset();
        f.oursWaiting.missing = std::string("FAILED: ") + e.what();
    }
    if (ours)
        attempt({&f.idleOurs, &f.keyOurs, &f.screenOurs, &f.rssOurs},
                [&] { ours->waitReady(control); });
    if (ref)
        attempt({&f.idleRef, &f.keyRef, &f.screenRef, &f.rssRef}, [&] { ref->waitReady(control); });
    // One figure can stand for all four here, because attempt marks the whole group when a start
    // or a wait fails.
    if (f.idleOurs.broken) ours.reset();
    if (f.idleRef.broken) ref.reset();

    // These three lists share their index, and the sampling loops below rely on it: each program
    // must be added to all of them or to none.
    std::vector<Subject*> subjects;
    std::vector<Figure*> keys, screen;
    if (ours) {
        subjects.push_back(ours.get());
        keys.push_back(&f.keyOurs);
        screen.push_back(&f.screenOurs);
    }
    if (ref) {
        subjects.push_back(ref.get());
        keys.push_back(&f.keyRef);
        screen.push_back(&f.screenRef);
    }

    // The idle run takes more programs than the latency steps: the one waiting for its port and
    // tio are measured here but get no key or screen samples.
    std::vector<Subject*> idlers;
    std::vector<IdleFigures*> idle;
    if (ours) {
        idlers.push_back(ours.get());
        idle.push_back(&f.ours);
    }
    if (waiting) {
        idlers.push_back(waiting.get());
        idle.push_back(&f.oursWaiting);
    }
    if (ref) {
        idlers.push_back(ref.get());
        idle.push_back(&f.picocom);
    }
    if (tio) {
        idlers.push_back(tio.get());
        idle.push_back(&f.tio);
    }
    if (idlers.empty()) return;

    // Start-up has drawn its screens; let the terminals settle before the idle time counts.
    sleepMicros(1000000);
    try {
        measureIdle(idlers, f.idleSeconds, idle);
    } catch (const MeasureError& e) {
        for (IdleFigures* i : idle) i->missing = std::string("FAILED: ") + e.what();
        markBroken(f.idleOurs, e.what());
    }
    f.idleOurs = f.ours.windows;
    f.idleRef = f.picocom.windows;
    f.idleOursTotal = f.ours.total;
    f.idleRefTotal = f.picocom.total;
    f.wakeupsOurs = f.ours.wakeups;
    f.wakeupsRef = f.picocom.wakeups;
    if (subjects.empty()) return;

    // Samples alternate between the programs, so that both see the same noise; the gaps
    // between keys vary so that a key finds the program at any point of its idle slice.
    std::mt19937 random(58);
    std::uniform_int_distribution<int> gapMicros(10000, 30000);
    const int keySamples = setup.shortMode ? 20 : 100;
    std::vector<std::vector<double>> keyTimes(subjects.size());
    attempt(keys, [&] {
        for (int i = 0; i < keySamples; ++i) {
            for (size_t j = 0; j < subjects.size(); ++j) {
                // The starting program rotates with each round: with two programs, round 0 takes 0
                // then 1, and round 1 takes 1 then 0. Neither is always the one that goes first.
                const size_t s = (static_cast<size_t>(i) + j) % subjects.size();
                keyTimes[s].push_back(keyToLine(control, *subjects[s]));
                sleepMicros(static_cast<uint64_t>(gapMicros(random)));
            }
        }
        // Figures are set only once all samples are in, so a failure on one program leaves the key
        // figures of both without a value, and attempt marks them.
        for (size_t s = 0; s < subjects.size(); ++s) keys[s]->set(keyTimes[s]);
    });

    const int screenSamples = setup.shortMode ? 10 : 40;
    std::vector<std::vector<double>> screenTimes(subjects.size());
    attempt(screen, [&] {
        for (int i = 0; i < screenSamples; ++i) {
            // Letters repeat after 26 samples, so sample 26 sends 'A' again; lineToScreen copes by
            // comparing counts.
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
        // Memory must be read while the process still lives, hence before quit.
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
    if (tio) {
        attempt({&f.rssTio}, [&] {
            f.rssTio.set({tio->peakRssMb()});
            tio->quit(control);
        });
    }
}

}  // namespace bench
