/*
 * Finds the controller a new screen should be presented from: the key window's root controller,
 * followed through the controllers it presents.
 */
#include "TopMostViewController.h"

#include "tolvarenzo/platform/ui/Application.h"
#include "tolvarenzo/platform/ui/Window.h"

namespace tolvarenzo {

std::shared_ptr<platform::ui::ViewController> topMostViewController() {
    std::shared_ptr<platform::ui::Window> key;
    for (const auto& window : platform::ui::Application::shared().windows()) {
        if (window && window->isKeyWindow()) {
            key = window;
            break;
        }
    }
    if (!key)
        return nullptr;
    auto top = key->rootViewController();
    if (!top)
        return nullptr;
    while (auto presented = top->presentedViewController()) top = presented;
    return top;
}

}  // namespace tolvarenzo
