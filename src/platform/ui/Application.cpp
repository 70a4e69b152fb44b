#include "tolvarenzo/platform/ui/Application.h"

#include <algorithm>

#include "tolvarenzo/platform/ui/Window.h"

namespace tolvarenzo::platform::ui {

Application& Application::shared() {
    static Application app;
    return app;
}

std::shared_ptr<Window> Application::keyWindow() const {
    return keyWindow_.lock();
}

std::vector<std::shared_ptr<Window>> Application::windows() const {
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
    addWindow(window);
    keyWindow_ = window;
}

void Application::removeWindow(const std::shared_ptr<Window>& window) {
    std::erase(windows_, window);
    if (keyWindow_.lock() == window)
        keyWindow_.reset();
}

void Application::reset() {
    windows_.clear();
    keyWindow_.reset();
    idleTimerDisabled_ = false;
}

}  // namespace tolvarenzo::platform::ui
