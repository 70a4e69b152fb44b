#pragma once

namespace tolvarenzo::platform::ui {

// Every view, controller, gesture and touch belongs to the main thread. Touch delivery,
// presentation, layout passes and tree changes check it: called from another thread this
// stops the process with a message.
void assertMainThread(const char* what);

}  // namespace tolvarenzo::platform::ui
