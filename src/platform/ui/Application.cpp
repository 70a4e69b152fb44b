/*
 * Keeps the process-wide registry of windows and the key window, and switches between a native
 * screen and headless mode. useScreen first tears down any existing screen, opens a new one, hooks
 * the main run loop to it and draws a first frame. useHeadless removes those hooks and releases
 * the screen, and reset returns the shared instance to its starting state.
 */
#include "tolvarenzo/platform/ui/Application.h"

#include <algorithm>

#include "tolvarenzo/platform/dispatch/RunLoop.h"
#include "tolvarenzo/platform/graphics/DisplayChange.h"
#include "tolvarenzo/platform/ui/MainThread.h"
#include "tolvarenzo/platform/ui/NativeScreen.h"
#include "tolvarenzo/platform/ui/Window.h"

namespace tolvarenzo::platform::ui {

Application& Application::shared() {
    // A function-local static is created once on first use, and that initialisation is
    // thread-safe.
    static Application app;
    return app;
}

std::shared_ptr<Window> Application::keyWindow() const {
    // The key window is held weakly, so this returns null once the window has been released
    // elsewhere.
    return keyWindow_.lock();
}

std::vector<std::shared_ptr<Window>> Application::windows() const {
    // Returns a copy, so callers can iterate while windows are added or removed.
    return windows_;
}

void Application::addWindow(const std::shared_ptr<Window>& window) {
    if (!window)
        return;
    if (std::find(windows_.begin(), windows_.end(), window) == windows_.end()) {
        windows_.push_back(window);
    }
}

void Application::makeKeyWindow(const std::shared_ptr<Window>& window) {
    if (!window)
        return;
    // Registering first keeps the key window inside windows_; addWindow ignores duplicates.
    addWindow(window);
    keyWindow_ = window;
}

void Application::removeWindow(const std::shared_ptr<Window>& window) {
    std::erase(windows_, window);
    if (keyWindow_.lock() == window)
        keyWindow_.reset();
}

std::optional<std::string> Application::useScreen(const ScreenOptions& options) {
    assertMainThread("Application::useScreen");
    useHeadless();
    auto opened = NativeScreen::open(options);
    // On failure the error text is returned and the app stays headless, because useHeadless
    // already ran.
    if (auto* error = std::get_if<std::string>(&opened))
        return *error;
    screen_ = std::get<std::shared_ptr<NativeScreen>>(std::move(opened));
    // A camera frame arriving on its own thread must wake the loop to be shown.
    graphics::setDisplayChangeHandler([] { dispatch::RunLoop::main().wakeSource(); });
    dispatch::RunLoop::main().setSource(screen_);
    screen_->drawFrame();
    return std::nullopt;
}

void Application::useHeadless() {
    if (!screen_)
        return;
    dispatch::RunLoop::main().setSource(nullptr);
    graphics::setDisplayChangeHandler(nullptr);
    screen_.reset();
}

void Application::reset() {
    useHeadless();
    screenClosed_ = nullptr;
    windows_.clear();
    keyWindow_.reset();
    idleTimerDisabled_ = false;
}

}  // namespace tolvarenzo::platform::ui
