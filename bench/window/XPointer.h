#pragma once

// A pointer button sent to a window through the X server, as a window manager or a remote
// desktop does (kept apart from the benchmarks: Xlib's macros clash with C++ names).
namespace bench {

bool sendButton(unsigned long window, int x, int y, bool press);

}  // namespace bench
