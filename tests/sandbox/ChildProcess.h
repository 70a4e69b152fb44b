/*
 * Starts a program with posix_spawn, its stdout and stderr sent into two pipes that the test
 * reads, and reaps it. The constructor spawns; firstLine reads stdout until a line is complete;
 * wait drains both pipes and then collects the exit status; the destructor kills and reaps a child
 * that was never waited on. firstLine and wait append to the same stdout_ buffer, so a line read
 * early is still part of out() after wait. status_ is set only by wait, and signal and the
 * destructor check it so that a reaped pid is not signalled again.
 */
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// Passed to posix_spawn so the child inherits this process's environment, including any
// TSAN_OPTIONS the test binary set before spawning.
extern char** environ;

namespace tolvarenzo::testing {

// A program started with arguments, its stdout and stderr read through pipes.
class ChildProcess {
  public:
    // If either pipe cannot be made the constructor returns with pid_ still -1, so started()
    // reports false.
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments) {
        int out[2];
        int err[2];
        if (pipe(out) != 0 || pipe(err) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // In the child the write ends become fds 1 and 2, and the read ends are closed there so
        // that only the parent holds them.
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, err[0]);
        // argv[0] is the program path itself; the strings in `all` outlive the posix_spawn call
        // that reads the pointers taken from them.
        std::vector<std::string> all{program};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& a : all) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        // If posix_spawn fails, pid_ is reset to -1 but the pipes are still set up, so the reads
        // below see end of file at once.
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        // The parent must close its write ends: while any writer stays open, read never returns 0,
        // and firstLine and wait could not see that the child has ended.
        close(out[1]);
        close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }

    ~ChildProcess() {
        if (pid_ > 0 && !status_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0)
            close(out_);
        if (err_ >= 0)
            close(err_);
    }

    bool started() const { return pid_ > 0; }

    // Reads stdout until it holds a whole line (or the program ends, or a generous wall
    // time passes); the line without its end.
    std::optional<std::string> firstLine() {
        // readSome gives up after a one-second poll without data and returns true, so this loop
        // rechecks the deadline at least once a second.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (stdout_.find('\n') == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline || !readSome(out_, stdout_)) {
                return std::nullopt;
            }
        }
        // Nothing is consumed: stdout_ keeps the line and its end, so out() still returns
        // everything read.
        return stdout_.substr(0, stdout_.find('\n'));
    }

    void signal(int number) {
        if (pid_ > 0 && !status_) {
            kill(pid_, number);
        }
    }

    // Reads both pipes to their end and waits for the exit status (-1 after a signal or
    // when the program does not end within a generous wall time; it is then killed).
    int wait() {
        // poll waits at most 1000 ms per round, so the deadline is checked at least once a second.
        // A hang-up also sets revents, and readSome then reads 0 bytes and marks that pipe closed.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool outOpen = true;
        bool errOpen = true;
        while ((outOpen || errOpen) && std::chrono::steady_clock::now() < deadline) {
            pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
            if (poll(fds, 2, 1000) <= 0) {
                continue;
            }
            if (outOpen && fds[0].revents)
                outOpen = readSome(out_, stdout_);
            if (errOpen && fds[1].revents)
                errOpen = readSome(err_, stderr_);
        }
        // A pipe still open after the deadline means the child may still be running, so it is
        // killed first; otherwise waitpid could block forever.
        if (outOpen || errOpen) {
            kill(pid_, SIGKILL);
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        // Only a normal exit gives its code: exit(2) yields 2, while death by SIGKILL or SIGTERM
        // without a handler yields -1.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return *status_;
    }

    const std::string& out() const { return stdout_; }
    const std::string& err() const { return stderr_; }

  private:
    // Returns true to mean keep reading: either data was appended (up to 4096 bytes a call) or
    // none arrived within a second. Returns false on end of file or a read error.
    static bool readSome(int fd, std::string& into) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0) {
            return true;  // nothing yet; still open
        }
        char buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            return false;
        }
        into.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string stdout_;
    std::string stderr_;
    // Empty until wait has reaped the child; signal and the destructor use it to leave a reaped
    // pid alone.
    std::optional<int> status_;
};

}  // namespace tolvarenzo::testing
