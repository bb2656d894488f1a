/*
 * Starts helper programs, waits for them and collects their output. runCommand() ties the parts
 * together: spawnProcess() starts the child on a pipe, the loop reads until the pipe closes, and
 * waitProcess() reaps the child. One that does not end goes to stopProcess().
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "bench_util.h"

// Handed to posix_spawnp(), so changes the driver made with setenv() and unsetenv() reach the
// children.
extern char** environ;

namespace bench {

pid_t spawnProcess(const std::vector<std::string>& argv, int in, int out, int err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const int fds[3] = {in, out, err};
    for (int target = 0; target < 3; ++target) {
        if (fds[target] >= 0) {
            posix_spawn_file_actions_adddup2(&actions, fds[target], target);
        } else {
            posix_spawn_file_actions_addopen(&actions, target, "/dev/null",
                                             target == 0 ? O_RDONLY : O_WRONLY, 0);
        }
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int e = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (e != 0) throw MeasureError("cannot start " + argv[0] + ": " + std::strerror(e));
    return pid;
}

int waitProcess(pid_t pid, double seconds) {
    const Deadline deadline(seconds);
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        // A child killed by SIGKILL (9) gives 137.
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (r < 0 && errno != EINTR) return 255;  // not our child (any more)
        // Tested after waitpid(), so a limit of 0 seconds still makes one check without sleeping.
        if (deadline.passed()) return -1;
        sleepMicros(2000);
    }
}

void stopProcess(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    if (waitProcess(pid, 2.0) >= 0) return;
    kill(pid, SIGKILL);
    waitProcess(pid, 2.0);
}

std::string runCommand(const std::vector<std::string>& argv, double seconds, int* status) {
    int pipeFds[2];
    // Close-on-exec keeps the pipe's own descriptors out of the child; the copy made by dup2 as
    // its standard output stays open.
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        throw MeasureError("pipe: " + std::string(std::strerror(errno)));
    pid_t pid;
    try {
        pid = spawnProcess(argv, -1, pipeFds[1], -1);
    } catch (...) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        throw;
    }
    // The driver must give up its own write end, or read() would never report the end of the
    // output.
    close(pipeFds[1]);
    std::string output;
    const Deadline deadline(seconds);
    for (;;) {
        pollfd p{pipeFds[0], POLLIN, 0};
        const int ready = poll(&p, 1, deadline.millisLeft(100));
        if (ready > 0) {
            char buffer[4096];
            const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
            if (n > 0) {
                output.append(buffer, static_cast<size_t>(n));
                continue;
            }
            if (n == 0 || errno != EINTR) break;
        }
        if (deadline.passed()) {
            close(pipeFds[0]);
            stopProcess(pid);
            throw MeasureError(argv[0] + " " + (argv.size() > 1 ? argv[1] : "") + ": timed out");
        }
    }
    close(pipeFds[0]);
    // The end of the output is not the end of the process: it gets the time left, at most 10 s,
    // plus one second.
    const int s = waitProcess(pid, deadline.millisLeft(10000) / 1000.0 + 1.0);
    // The caller then receives -1 as the status, even though the child has been stopped.
    if (s < 0) stopProcess(pid);
    if (status != nullptr) *status = s;
    return output;
}

}  // namespace bench
