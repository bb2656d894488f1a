/*
 * Drives tmux in two ways. TmuxServer starts a tmux process per command, which suits sessions,
 * process numbers and exit statuses; TmuxControl keeps one attached client and talks to it through
 * two pipes, which suits frequent keys and screen reads. In the client a command goes out through
 * send, readLine cuts the incoming bytes into lines, and collect picks the next block that answers
 * a command of this client. Nothing ties that block to a certain command, so each send needs its
 * own collect, in the same order.
 */
#include "tmux_control.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "bench_util.h"
#include "child_process.h"

namespace bench {

// tmux reads single quotes as sh does, and pieces without a space between them join to one word,
// so a quote inside the text is written as '\''.
std::string tmuxQuote(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}

bool screenHas(const std::vector<std::string>& rows, const std::string& text) {
    for (const std::string& row : rows)
        if (row.find(text) != std::string::npos) return true;
    return false;
}

TmuxServer::TmuxServer(std::string socket, const std::string& workDir)
    : socket_(std::move(socket)), config_(workDir + "/tmux.conf") {
    // The server reads this file when it starts, so it has to be there before the first run.
    // Without remain-on-exit the pane would vanish with its process and take the exit status
    // along; with exit-empty on, the server would end with its last session.
    writeFile(config_,
              "set -g status off\n"
              "set -g remain-on-exit on\n"
              "set -g exit-empty off\n"
              "set -g history-limit 100\n");
}

TmuxServer::~TmuxServer() {
    // An exception leaving a destructor would end the benchmark, so a failed kill is passed over
    // and the socket is still removed.
    try {
        runCommand({"tmux", "-L", socket_, "kill-server"}, 5);
    } catch (...) {
    }
    // A killed server leaves its socket behind.
    const char* dir = std::getenv("TMUX_TMPDIR");
    // With TMUX_TMPDIR unset or empty, user 1000 and a socket named bench this gives
    // /tmp/tmux-1000/bench.
    const std::string path = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/tmux-" +
                             std::to_string(getuid()) + "/" + socket_;
    unlink(path.c_str());
}

std::vector<std::string> TmuxServer::base() const { return {"tmux", "-L", socket_, "-f", config_}; }

std::string TmuxServer::run(const std::vector<std::string>& args, double seconds) {
    std::vector<std::string> argv = base();
    argv.insert(argv.end(), args.begin(), args.end());
    int status = 0;
    std::string out = runCommand(argv, seconds, &status);
    if (status != 0)
        throw MeasureError("tmux " + args.front() + " failed (status " + std::to_string(status) +
                           ")");
    return out;
}

void TmuxServer::newSession(const std::string& name, const std::string& folder,
                            const std::string& command) {
    run({"new-session", "-d", "-s", name, "-x", "80", "-y", "25", "-c", folder, command});
}

pid_t TmuxServer::panePid(const std::string& session) {
    const std::string out = run({"display-message", "-p", "-t", session, "#{pane_pid}"});
    const pid_t pid = static_cast<pid_t>(std::atol(out.c_str()));
    if (pid <= 0) throw MeasureError("no process in tmux session " + session);
    return pid;
}

int TmuxServer::paneExitStatus(const std::string& session) {
    const std::string out =
        run({"display-message", "-p", "-t", session, "#{pane_dead} #{pane_dead_status}"});
    // A running pane answers with 0 in front; "1 3" is a pane that ended with status 3, the number
    // starting at index 2.
    if (out.empty() || out[0] != '1') return -1;
    return std::atoi(out.c_str() + 2);
}

void TmuxServer::killSession(const std::string& session) {
    try {
        run({"kill-session", "-t", session}, 5);
    } catch (const MeasureError&) {
        // already gone
    }
}

TmuxControl::TmuxControl(TmuxServer& server, const std::string& session) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw MeasureError("pipe failed");
    try {
        pid_ = spawnProcess(
            {"tmux", "-L", server.socket(), "-f", server.config(), "-C", "attach", "-t", session},
            in[0], out[1], -1);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the four ends are
        // closed here.
        for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
        throw;
    }
    // tmux holds its own copies of these two ends. Were the write end kept open here, readLine
    // would not see the end of file when the client ends.
    close(in[0]);
    close(out[1]);
    toTmux_ = in[1];
    fromTmux_ = out[0];
    fcntl(fromTmux_, F_SETFL, fcntl(fromTmux_, F_GETFL) | O_NONBLOCK);
    // A command that reaches tmux before the attach is done fails with "no current
    // client": the attach's own answer comes first.
    const Deadline attached(5);
    std::string line;
    bool inBlock = false;
    for (;;) {
        if (!readLine(line, attached.millisLeft(100))) {
            attached.check("tmux control client attaching");
            continue;
        }
        if (line.rfind("%begin ", 0) == 0) inBlock = true;
        else if (inBlock && (line.rfind("%end ", 0) == 0 || line.rfind("%error ", 0) == 0)) break;
    }
    // No %output notifications: a flood on a pane must not fill this client's pipe.
    command("refresh-client -f no-output");
}

TmuxControl::~TmuxControl() {
    if (toTmux_ >= 0) {
        // An empty line detaches a control client.
        (void)!write(toTmux_, "\n", 1);
        close(toTmux_);
    }
    if (fromTmux_ >= 0) close(fromTmux_);
    if (pid_ > 0 && waitProcess(pid_, 2) < 0) stopProcess(pid_);
}

void TmuxControl::send(const std::string& command) {
    const std::string line = command + "\n";
    // A pipe may take part of a line, so the rest is sent from where the last write stopped; after
    // a signal the write is repeated.
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = write(toTmux_, line.data() + done, line.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (errno != EINTR) {
            throw MeasureError("tmux control client: " + std::string(std::strerror(errno)));
        }
    }
}

bool TmuxControl::readLine(std::string& line, int timeoutMillis) {
    for (;;) {
        // One read can bring several lines or half of one. What lies past the first line end stays
        // in pending_ for the next call, and a timeout leaves a partial line there too.
        const size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return true;
        }
        pollfd p{fromTmux_, POLLIN, 0};
        if (poll(&p, 1, timeoutMillis) <= 0) return false;
        char buffer[65536];
        const ssize_t n = read(fromTmux_, buffer, sizeof buffer);
        if (n == 0) throw MeasureError("tmux control client ended");
        if (n > 0) pending_.append(buffer, static_cast<size_t>(n));
    }
}

std::vector<std::string> TmuxControl::collect(double seconds) {
    const Deadline deadline(seconds);
    std::string line;
    bool inBlock = false, ours = false;
    std::vector<std::string> output;
    for (;;) {
        if (!readLine(line, deadline.millisLeft(100))) {
            deadline.check("tmux control answer");
            continue;
        }
        if (!inBlock) {
            // "%begin time number flags": flags 1 marks a command of this client; the
            // attach itself answers with flags 0. Everything else here is a notification.
            if (line.rfind("%begin ", 0) == 0) {
                inBlock = true;
                ours = line.size() >= 2 && line.compare(line.size() - 2, 2, " 1") == 0;
                output.clear();
            }
            continue;
        }
        const bool end = line.rfind("%end ", 0) == 0;
        const bool error = line.rfind("%error ", 0) == 0;
        if (!end && !error) {
            output.push_back(line);
            continue;
        }
        inBlock = false;
        if (!ours) continue;
        if (error)
            throw MeasureError("tmux: " +
                               (output.empty() ? std::string("command failed") : output.front()));
        return output;
    }
}

std::vector<std::string> TmuxControl::command(const std::string& command, double seconds) {
    send(command);
    return collect(seconds);
}

std::vector<std::string> TmuxControl::capture(const std::string& session) {
    return command("capture-pane -p -t " + tmuxQuote(session));
}

uint64_t TmuxControl::waitForText(const std::string& session, const std::string& text,
                                  double seconds) {
    const Deadline deadline(seconds);
    for (;;) {
        // The screen is read before the deadline is looked at, so even a wait of zero seconds gets
        // one look. The time returned lags behind the real appearance by up to about one polling
        // round: the 1 ms pause and the capture.
        if (screenHas(capture(session), text)) return nowMicros();
        if (deadline.passed())
            throw MeasureError("\"" + text + "\" did not show on " + session + " within " +
                               fixed(seconds, 1) + " s");
        sleepMicros(1000);
    }
}

void TmuxControl::waitForNoText(const std::string& session, const std::string& text,
                                double seconds) {
    const Deadline deadline(seconds);
    while (screenHas(capture(session), text)) {
        if (deadline.passed())
            throw MeasureError("\"" + text + "\" still on " + session + " after " +
                               fixed(seconds, 1) + " s");
        sleepMicros(1000);
    }
}

void TmuxControl::keys(const std::string& session, const std::string& keys, bool literal) {
    // Key names go in bare so that tmux looks them up; with -l the quoted text is typed as it
    // stands, so Enter would be five letters.
    command("send-keys -t " + tmuxQuote(session) + (literal ? " -l " : " ") +
            (literal ? tmuxQuote(keys) : keys));
}

}  // namespace bench
