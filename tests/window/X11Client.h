#pragma once

#include <optional>
#include <string>

namespace tolvarenzo::testing {

// What a window manager and a person's desktop do to a window, over a separate connection
// to the X server. Kept apart from the tests: Xlib's macros clash with GoogleTest's names.

// WM_DELETE_WINDOW, as when the person clicks the window's close box. False when the
// display cannot be reached.
bool sendWindowClose(const std::string& display, unsigned long window);
// Waits until the server has handled every request made to it so far.
void syncDisplay(const std::string& display);
// Where the window is on its screen, and how large both are, in pixels.
struct WindowPlace {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int screenWidth = 0;
    int screenHeight = 0;
};
std::optional<WindowPlace> windowPlace(const std::string& display, unsigned long window);
// Whether the window is mapped and shows.
bool isViewable(const std::string& display, unsigned long window);

}  // namespace tolvarenzo::testing
