#pragma once

#include <functional>

namespace tolvarenzo::platform::graphics {

// Whether anything a screen shows has changed since it was last drawn: layers, drawn
// content, a camera's newest frame. A window redraws only after a change. Any thread.
void markDisplayChanged();
// Returns whether a change was marked and clears the mark.
bool takeDisplayChanged();
// Called, on the marking thread, when the mark goes from clear to set (nullptr: nothing).
void setDisplayChangeHandler(std::function<void()> handler);

}  // namespace tolvarenzo::platform::graphics
