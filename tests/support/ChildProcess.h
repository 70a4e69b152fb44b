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

extern char** environ;

namespace tolvarenzo::testing {

using WallClock = std::chrono::steady_clock;

// The environment of this process with the `extra` settings ("NAME=value") in place of any
// of the same name.
inline std::vector<std::string> environmentWith(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const auto name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const auto& x : extra) replaced = replaced || x.rfind(name, 0) == 0;
        if (!replaced)
            env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// The C form of a list of strings, ended by a null pointer; valid while `strings` lives.
inline std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// A program started with arguments (found on PATH when the name has no slash), its stdout
// and stderr read through pipes as it runs. Killed if still running when this goes.
class ChildProcess {
  public:
    ChildProcess(const std::string& program, std::vector<std::string> arguments,
                 const std::vector<std::string>& extraEnvironment = {}) {
        int out[2];
        int err[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        arguments.insert(arguments.begin(), program);
        auto argv = pointers(arguments);
        auto env = environmentWith(extraEnvironment);
        auto envp = pointers(env);
        if (posix_spawnp(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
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
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }

    // The first whole stdout line, without its end, or nothing when the program closes
    // stdout first or a generous wall time passes.
    std::optional<std::string> firstLine() {
        const auto deadline = WallClock::now() + std::chrono::seconds(30);
        while (outText_.find('\n') == std::string::npos) {
            if (!outOpen_ || WallClock::now() > deadline)
                return std::nullopt;
            pump(200);
        }
        return outText_.substr(0, outText_.find('\n'));
    }

    // The next whole stderr line, or nothing once the program has closed it or `deadline`
    // (wall time, only a guard against a hang) has passed.
    std::optional<std::string> nextErrLine(WallClock::time_point deadline) {
        for (;;) {
            const auto end = errText_.find('\n', errTaken_);
            if (end != std::string::npos) {
                std::string line = errText_.substr(errTaken_, end - errTaken_);
                errTaken_ = end + 1;
                return line;
            }
            if (!errOpen_ || WallClock::now() > deadline)
                return std::nullopt;
            pump(200);
        }
    }

    void signal(int number) {
        if (pid_ > 0 && !status_)
            kill(pid_, number);
    }

    // Reads to the end of both pipes and returns the exit status (-1: killed by a signal,
    // or still running after a generous wall time and then killed).
    int wait() {
        if (pid_ <= 0)
            return -1;
        const auto deadline = WallClock::now() + std::chrono::seconds(120);
        while ((outOpen_ || errOpen_) && WallClock::now() < deadline) pump(500);
        if (outOpen_ || errOpen_)
            kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return *status_;
    }

    const std::string& out() const { return outText_; }
    const std::string& err() const { return errText_; }

  private:
    void pump(int milliseconds) {
        pollfd fds[2] = {{outOpen_ ? out_ : -1, POLLIN, 0}, {errOpen_ ? err_ : -1, POLLIN, 0}};
        if (poll(fds, 2, milliseconds) <= 0)
            return;
        char buffer[4096];
        if (fds[0].revents) {
            const ssize_t n = read(out_, buffer, sizeof buffer);
            if (n <= 0)
                outOpen_ = false;
            else
                outText_.append(buffer, static_cast<std::size_t>(n));
        }
        if (fds[1].revents) {
            const ssize_t n = read(err_, buffer, sizeof buffer);
            if (n <= 0)
                errOpen_ = false;
            else
                errText_.append(buffer, static_cast<std::size_t>(n));
        }
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    bool outOpen_ = true;
    bool errOpen_ = true;
    std::string outText_;
    std::string errText_;
    std::size_t errTaken_ = 0;
    std::optional<int> status_;
};

}  // namespace tolvarenzo::testing
