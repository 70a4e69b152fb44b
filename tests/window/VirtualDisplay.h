#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace tolvarenzo::testing {

using WallClock = std::chrono::steady_clock;

// The environment of this process with DISPLAY set to `display` and the `extra` settings
// ("NAME=value") in place of any of the same name.
inline std::vector<std::string> environmentWithDisplay(const std::string& display,
                                                       std::vector<std::string> extra = {}) {
    extra.push_back("DISPLAY=" + display);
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

inline std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// A program on a display, its stdout and stderr read through pipes as it runs.
class Program {
  public:
    Program(const std::string& program, std::vector<std::string> arguments,
            const std::string& display, std::vector<std::string> extraEnvironment = {}) {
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
        auto env = environmentWithDisplay(display, std::move(extraEnvironment));
        auto envp = pointers(env);
        if (posix_spawnp(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~Program() {
        if (pid_ > 0 && !status_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0)
            close(out_);
        if (err_ >= 0)
            close(err_);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool started() const { return pid_ > 0; }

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

    // Reads to the end of both pipes and returns the exit status (-1: killed by a signal,
    // or still running after a generous wall time and then killed).
    int wait() {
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

// Runs a program to its end on the display; its exit status (-1 when it cannot run).
inline int runOn(const std::string& display, std::vector<std::string> arguments) {
    auto argv = pointers(arguments);
    auto env = environmentWithDisplay(display);
    auto envp = pointers(env);
    pid_t pid = -1;
    if (posix_spawnp(&pid, arguments.front().c_str(), nullptr, nullptr, argv.data(), envp.data()) !=
        0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A virtual X server on a display number it chooses itself, for as long as this lives.
class VirtualDisplay {
  public:
    explicit VirtualDisplay(const std::string& screen = "1600x1800x24") {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            error_ = "no pipe";
            return;
        }
        // Xvfb writes the display number it took to this descriptor, once it serves.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> args{"Xvfb", "-displayfd", "3",   "-screen", "0",
                                      screen, "-nolisten",  "tcp", "-noreset"};
        auto argv = pointers(args);
        if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
            error_ = "Xvfb is not installed";
        }
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        std::string number;
        const auto deadline = WallClock::now() + std::chrono::seconds(20);
        while (pid_ > 0 && WallClock::now() < deadline) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 200) <= 0)
                continue;
            char c = 0;
            if (read(fds[0], &c, 1) != 1)
                break;
            if (c == '\n')
                break;
            number += c;
        }
        close(fds[0]);
        if (pid_ > 0 && number.empty()) {
            error_ = "Xvfb did not start";
            stop();
        }
        if (!number.empty())
            display_ = ":" + number;
    }
    ~VirtualDisplay() { stop(); }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool ok() const { return !display_.empty(); }
    const std::string& display() const { return display_; }
    const std::string& error() const { return error_; }

  private:
    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    pid_t pid_ = -1;
    std::string display_;
    std::string error_;
};

// One "layout <window> <identifier> <x> <y> ..." line of the example host.
struct Layout {
    unsigned long window = 0;
    struct Button {
        std::string identifier;
        long x = 0;
        long y = 0;
    };
    std::vector<Button> buttons;

    static std::optional<Layout> parse(const std::string& line) {
        std::istringstream in(line);
        std::string word;
        Layout layout;
        if (!(in >> word) || word != "layout" || !(in >> layout.window))
            return std::nullopt;
        Button b;
        while (in >> b.identifier >> b.x >> b.y) layout.buttons.push_back(b);
        return layout;
    }
    const Button* find(const std::string& identifier) const {
        for (const auto& b : buttons) {
            if (b.identifier == identifier)
                return &b;
        }
        return nullptr;
    }
};

}  // namespace tolvarenzo::testing
