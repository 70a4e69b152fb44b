/*
 * Starts a private Xvfb X server as a child process and learns the display number it picked from a
 * pipe, then stops it when the object dies. runOn and onDisplay run helper programs against that
 * display by adding a DISPLAY setting. Layout parses the "layout" lines the example host prints,
 * so tests can find a button's coordinates by its identifier.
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
#include <sstream>
#include <string>
#include <vector>

#include "support/ChildProcess.h"

namespace tolvarenzo::testing {

// The settings ("NAME=value") a program on `display` runs with, beyond this process's own.
inline std::vector<std::string> onDisplay(const std::string& display,
                                          std::vector<std::string> extra = {}) {
    // DISPLAY is appended after any extra settings, so a display of ":5" adds "DISPLAY=:5".
    extra.push_back("DISPLAY=" + display);
    return extra;
}

// Runs a program to its end on the display; its exit status (-1 when it cannot run).
inline int runOn(const std::string& display, std::vector<std::string> arguments) {
    auto argv = pointers(arguments);
    auto env = environmentWith(onDisplay(display));
    auto envp = pointers(env);
    pid_t pid = -1;
    // The program is looked up on PATH. The argument list must not be empty, because front() is
    // read.
    if (posix_spawnp(&pid, arguments.front().c_str(), nullptr, nullptr, argv.data(), envp.data()) !=
        0)
        return -1;
    int status = 0;
    // This blocks until the child ends. A child killed by a signal is reported as -1 through the
    // WIFEXITED check.
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A virtual X server on a display number it chooses itself, for as long as this lives.
class VirtualDisplay {
  public:
    explicit VirtualDisplay(const std::string& screen = "1600x1800x24") {
        int fds[2];
        // O_CLOEXEC keeps both pipe ends out of Xvfb. Only the dup2 copy on descriptor 3 reaches
        // it, because dup2 clears close-on-exec on the new descriptor.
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
        // On failure pid_ stays -1, so the read loop below is skipped and this error message is
        // kept.
        if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
            error_ = "Xvfb is not installed";
        }
        posix_spawn_file_actions_destroy(&actions);
        // Closing our copy of the write end lets read return 0 once Xvfb exits. That ends the loop
        // early instead of running out the 20-second deadline.
        close(fds[1]);
        std::string number;
        const auto deadline = WallClock::now() + std::chrono::seconds(20);
        // One byte is read per pass until a newline, end of file or the deadline. poll wakes every
        // 200 ms so the deadline is checked again. Reading "7\n" gives number "7" and display
        // ":7".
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
        // An Xvfb that is running but never reported a number is terminated, so no server outlives
        // this object.
        if (pid_ > 0 && number.empty()) {
            error_ = "Xvfb did not start";
            stop();
        }
        // ok() depends only on this, so it is true exactly when a display number was read.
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
    // SIGTERM is followed by waitpid, which reaps the child. Resetting pid_ makes a second call,
    // from the destructor, do nothing.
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

    // "layout 42 ok 10 20 cancel 30 40" gives window 42 and two buttons. Any line whose first word
    // is not "layout" gives nullopt. Reading stops at the first incomplete or non-numeric triple,
    // which is dropped.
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
    // With duplicate identifiers the first one wins. The pointer stays valid only while buttons is
    // unchanged.
    const Button* find(const std::string& identifier) const {
        for (const auto& b : buttons) {
            if (b.identifier == identifier)
                return &b;
        }
        return nullptr;
    }
};

}  // namespace tolvarenzo::testing
