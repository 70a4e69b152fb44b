#include "tolvarenzo/platform/graphics/DisplayChange.h"

#include <atomic>
#include <mutex>

#include "platform/dispatch/NoDestructor.h"

namespace tolvarenzo::platform::graphics {

namespace {

std::atomic<bool> changed{false};

struct Handler {
    std::mutex mutex;
    std::function<void()> call;
};

Handler& handler() {
    // Camera threads may still mark changes while the process exits.
    static dispatch::NoDestructor<Handler> h;
    return *h;
}

}  // namespace

void markDisplayChanged() {
    // Setters run this often: only the first change after a drawing costs more than a load.
    if (changed.load(std::memory_order_relaxed) || changed.exchange(true))
        return;
    auto& h = handler();
    std::function<void()> call;
    {
        std::lock_guard lock(h.mutex);
        call = h.call;
    }
    if (call)
        call();
}

bool takeDisplayChanged() {
    return changed.exchange(false);
}

void setDisplayChangeHandler(std::function<void()> call) {
    auto& h = handler();
    std::lock_guard lock(h.mutex);
    h.call = std::move(call);
}

}  // namespace tolvarenzo::platform::graphics
