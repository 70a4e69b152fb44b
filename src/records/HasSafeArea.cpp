/*
 * Gives true only when a key window exists and its top safe-area inset is above 24.0; exactly
 * 24.0, or no window, gives false.
 */
#include "tolvarenzo/records/HasSafeArea.h"

#include "tolvarenzo/platform/ui/Application.h"
#include "tolvarenzo/platform/ui/Window.h"

namespace tolvarenzo {

bool hasSafeArea() {
    const auto window = platform::ui::Application::shared().keyWindow();
    if (!window) {
        return false;
    }
    return window->safeAreaInsets().top > 24.0;
}

}  // namespace tolvarenzo
