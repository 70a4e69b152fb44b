/*
 * Runs a delegate report on the main thread: inline when already there, otherwise queued onto the
 * main queue.
 */
#include "facade/MainThreadReport.h"

#include "tolvarenzo/platform/dispatch/Queue.h"

namespace tolvarenzo::facade {

void reportOnMainThread(std::function<void()> report) {
    if (platform::dispatch::isMainThread()) {
        report();
        return;
    }
    platform::dispatch::Queue::main().async(std::move(report));
}

}  // namespace tolvarenzo::facade
