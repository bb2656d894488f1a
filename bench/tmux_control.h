// A private tmux server for the programs under test, and a control-mode client of it
// through which keys are sent and screens read without starting a tmux process each time
// (which would add milliseconds to every latency sample).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace bench {

class TmuxServer {
public:
    // socket: the name for tmux -L; config: a file written into workDir with the options
    // the benchmark needs (no status line, panes kept after their process ends).
    TmuxServer(std::string socket, const std::string& workDir);
    ~TmuxServer();  // kills the server
    TmuxServer(const TmuxServer&) = delete;
    TmuxServer& operator=(const TmuxServer&) = delete;

    std::string run(const std::vector<std::string>& args, double seconds = 10);
    // A detached 80 x 25 session running command (through sh -c) in folder.
    void newSession(const std::string& name, const std::string& folder, const std::string& command);
    pid_t panePid(const std::string& session);
    // The exit status of the pane's process once it has ended, or -1 while it runs.
    int paneExitStatus(const std::string& session);
    void killSession(const std::string& session);
    const std::string& socket() const { return socket_; }
    const std::string& config() const { return config_; }

private:
    std::vector<std::string> base() const;
    std::string socket_;
    std::string config_;
};

class TmuxControl {
public:
    // Attaches a control-mode client to the session (it must exist).
    TmuxControl(TmuxServer& server, const std::string& session);
    ~TmuxControl();
    TmuxControl(const TmuxControl&) = delete;
    TmuxControl& operator=(const TmuxControl&) = delete;

    // Sends one command line; its answer is taken by the next collect().
    void send(const std::string& command);
    // The output lines of the next answer to a command of this client. Throws MeasureError
    // when the command failed or no answer came in time.
    std::vector<std::string> collect(double seconds = 5);
    std::vector<std::string> command(const std::string& command, double seconds = 5);
    // The visible text of the session's pane, one string per row.
    std::vector<std::string> capture(const std::string& session);
    // Polls the pane until a row contains text; returns the moment it was seen.
    uint64_t waitForText(const std::string& session, const std::string& text, double seconds);
    // Polls the pane until no row contains text (a redraw has taken effect).
    void waitForNoText(const std::string& session, const std::string& text, double seconds);
    // Keys as tmux names them (S-F10, M-F10, Enter) or, with literal, as text.
    void keys(const std::string& session, const std::string& keys, bool literal = false);

private:
    bool readLine(std::string& line, int timeoutMillis);

    pid_t pid_ = -1;
    int toTmux_ = -1;
    int fromTmux_ = -1;
    std::string pending_;
};

// "text" as one word of a tmux command line.
std::string tmuxQuote(const std::string& text);

bool screenHas(const std::vector<std::string>& rows, const std::string& text);

}  // namespace bench
