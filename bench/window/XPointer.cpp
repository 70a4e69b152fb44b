/*
 * Sends one left-button press or release to an X window at the given window coordinates. The
 * display connection is opened on the first call and kept for the process; if that open fails,
 * every later call returns false. The event is flushed at once so it leaves without waiting for
 * other Xlib traffic.
 */
#include "XPointer.h"

#include <X11/Xlib.h>

namespace bench {

bool sendButton(unsigned long window, int x, int y, bool press) {
    static Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XEvent event{};
    event.xbutton.type = press ? ButtonPress : ButtonRelease;
    event.xbutton.window = window;
    event.xbutton.root = DefaultRootWindow(display);
    event.xbutton.x = x;
    event.xbutton.y = y;
    event.xbutton.button = Button1;
    event.xbutton.same_screen = True;
    event.xbutton.time = CurrentTime;
    event.xbutton.state = press ? 0 : Button1Mask;
    XSendEvent(display, window, True, press ? ButtonPressMask : ButtonReleaseMask, &event);
    XFlush(display);
    return true;
}

}  // namespace bench
