/*
 * Helpers for tests that each open their own Xlib connection to the named display, make one
 * request and close it again, so calls share no connection state. When the display cannot be
 * opened they return false, nullopt or nothing.
 */
#include "window/X11Client.h"

#include <X11/Xlib.h>

namespace tolvarenzo::testing {

bool sendWindowClose(const std::string& display, unsigned long window) {
    Display* x = XOpenDisplay(display.c_str());
    if (!x)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    // This is the WM_PROTOCOLS/WM_DELETE_WINDOW client message a window manager sends when a
    // person closes a window. Format 32 lets data.l carry the atom.
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(x, window, False, NoEventMask, &event);
    // XSync waits until the server has handled the send. The true result only means the display
    // opened.
    XSync(x, False);
    XCloseDisplay(x);
    return true;
}

void syncDisplay(const std::string& display) {
    Display* x = XOpenDisplay(display.c_str());
    if (!x)
        return;
    XSync(x, False);
    XCloseDisplay(x);
}

std::optional<WindowPlace> windowPlace(const std::string& display, unsigned long window) {
    Display* x = XOpenDisplay(display.c_str());
    if (!x)
        return std::nullopt;
    std::optional<WindowPlace> place;
    XWindowAttributes a{};
    XWindowAttributes root{};
    Window child = 0;
    int rootX = 0;
    int rootY = 0;
    // The position is the window's origin translated into root coordinates, and the screen size
    // comes from the root's attributes. If any call fails, nullopt is returned.
    if (XGetWindowAttributes(x, window, &a) && XGetWindowAttributes(x, a.root, &root) &&
        XTranslateCoordinates(x, window, a.root, 0, 0, &rootX, &rootY, &child)) {
        place = WindowPlace{rootX, rootY, a.width, a.height, root.width, root.height};
    }
    XCloseDisplay(x);
    return place;
}

bool isViewable(const std::string& display, unsigned long window) {
    Display* x = XOpenDisplay(display.c_str());
    if (!x)
        return false;
    XWindowAttributes a{};
    // IsViewable requires the window and every ancestor to be mapped.
    const bool viewable = XGetWindowAttributes(x, window, &a) && a.map_state == IsViewable;
    XCloseDisplay(x);
    return viewable;
}

}  // namespace tolvarenzo::testing
