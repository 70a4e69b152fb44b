#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "tolvarenzo/platform/camera/FrameSource.h"

namespace journey {

// --window / --fullscreen: the journey's screens in a native window, used by a person with
// the mouse or a touch screen in place of the scripted user.
struct WindowOptions {
    bool window = false;
    bool fullScreen = false;
};

// Opens the window (main thread, before the first screen). False, with the reason on
// stderr, when there is no display to show it on.
bool openWindow(const WindowOptions& options);

// Whether the kit's screens are still presented in the key window.
bool screensShown();

// True once the person has closed the window (its screens are then already on their way
// down, as with their close buttons).
bool windowClosed();

// Prints the window's buttons when what shows changes, one stderr line per screen:
// "layout <window id> <accessibility identifier> <x> <y> ..." with the centre of each
// visible button in window pixels, for whoever drives the window from outside.
void printLayoutWhenChanged();

// How many of the cameras handed to the kit are running now (or still giving a frame).
int camerasRunning();

// A camera's pictures as they are, counted in camerasRunning() while a session runs them.
std::shared_ptr<tolvarenzo::platform::camera::FrameSource> watched(
    std::shared_ptr<tolvarenzo::platform::camera::FrameSource> source);

}  // namespace journey
