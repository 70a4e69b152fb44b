#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "tolvarenzo/platform/dispatch/Clock.h"

namespace tolvarenzo::platform::dispatch {

// Events from outside the main queue that the main thread must serve (a window system's
// input and drawing). While one is installed the run loop waits in it instead of on the
// queue alone, so one loop on the main thread serves both without polling.
class RunLoopSource {
  public:
    using WallTime = std::chrono::steady_clock::time_point;
    virtual ~RunLoopSource() = default;
    // Main thread: serves what has arrived, then waits until something more does, wake()
    // is called, or `until` passes (nullopt: no limit; a past time: no wait at all).
    virtual void serve(std::optional<WallTime> until) = 0;
    // Any thread: ends the wait in progress, or the next one, at once.
    virtual void wake() = 0;
};

// The main run loop: runs the main queue's work on the calling thread, which must be the
// main thread. Hosts call run(); tests call the runUntil forms.
class RunLoop {
  public:
    static RunLoop& main();

    // Runs until stop() is called (from any thread or from main-queue work). A stop()
    // made while the loop is not running ends the next run() at once.
    void run();
    void stop();

    // Runs main-queue work until `done` holds or `wallTimeout` of real time has passed
    // (so a test that waits on another thread can never hang). Returns done().
    bool runUntil(const std::function<bool()>& done, Duration wallTimeout = Duration(10));

    // Runs main-queue work until the installed clock reaches `deadline`. With a manual
    // clock this advances it (delayed work fires in order); otherwise it waits in real time.
    void runUntil(TimePoint deadline);
    void runFor(Duration duration);

    // Runs main-queue work until none is left (work that is only delayed does not count).
    // Returns how many items ran.
    int runUntilIdle();

    // Runs at most one queued item, waiting up to `wait` (real time) for one. Returns
    // whether it ran one.
    bool runOne(Duration wait = Duration(0));

    // Installs the source the loop also serves (nullptr: the queue alone). Main thread.
    void setSource(std::shared_ptr<RunLoopSource> source);
    std::shared_ptr<RunLoopSource> source() const;
    // Any thread: ends the source's wait, so that it looks again (something to show).
    void wakeSource();
};

}  // namespace tolvarenzo::platform::dispatch
