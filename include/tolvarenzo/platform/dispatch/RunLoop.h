#pragma once

#include <functional>

#include "tolvarenzo/platform/dispatch/Clock.h"

namespace tolvarenzo::platform::dispatch {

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
};

}  // namespace tolvarenzo::platform::dispatch
