#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "tolvarenzo/platform/dispatch/Queue.h"

namespace tolvarenzo::platform::face {

// Back-pressure for a detector fed faster than it analyses: at most one picture is being
// analysed and at most one waits. A picture that comes while one already waits takes its
// place, and the one it replaces is dropped, so answers stay close to the newest picture and
// memory stays bounded whatever the rate. Thread-safe.
class DetectionGate {
  public:
    using Task = std::function<void()>;
    // Tells the owner of a picture that it will not be analysed; called on the submitting
    // thread, outside the gate's lock.
    using Dropped = std::function<void()>;

    // A picture counts as analysed once it is taken for analysis, so the count never lags
    // behind an answer already delivered.
    struct Counts {
        std::uint64_t analysed = 0;
        std::uint64_t dropped = 0;
    };

    explicit DetectionGate(dispatch::Queue queue) : queue_(std::move(queue)) {}

    // Runs `task` on the queue when nothing is being analysed, else lets it wait (dropping
    // the picture that waited before it).
    void submit(Task task, Dropped dropped);

    Counts counts() const;

  private:
    struct Waiting {
        Task task;
        Dropped dropped;
    };
    void start(Task task);
    void finished();

    dispatch::Queue queue_;
    mutable std::mutex mutex_;
    bool busy_ = false;
    std::optional<Waiting> waiting_;
    Counts counts_;
};

}  // namespace tolvarenzo::platform::face
