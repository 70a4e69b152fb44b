#include "capture/CaptureFlow.h"

#include "capture/NewCameraViewController.h"
#include "tolvarenzo/platform/dispatch/Queue.h"

namespace tolvarenzo::capture {

bool CaptureFlow::isOnScreen() const {
    if (takingDown) {
        return true;
    }
    if (ending) {
        return false;
    }
    if (handingOver) {
        return true;
    }
    const auto screen = camera.lock();
    return screen && screen->presentingViewController();
}

void dismissScreen(const std::shared_ptr<platform::ui::ViewController>& screen,
                   std::function<void()> completion, bool animated) {
    // Dismissing from the presenter takes exactly this screen (and what is above it), never
    // a screen of the host's that happens to be on top or beneath.
    if (screen) {
        auto presenter = screen->presentingViewController();
        // A presenter that no longer shows this screen would dismiss itself instead.
        if (presenter && presenter->presentedViewController() == screen) {
            presenter->dismiss(animated, std::move(completion));
            return;
        }
    }
    if (completion) {
        platform::dispatch::Queue::main().async(std::move(completion));
    }
}

}  // namespace tolvarenzo::capture
