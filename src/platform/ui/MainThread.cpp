#include "tolvarenzo/platform/ui/MainThread.h"

#include <cstdio>
#include <cstdlib>

#include "tolvarenzo/platform/dispatch/Queue.h"

namespace tolvarenzo::platform::ui {

void assertMainThread(const char* what) {
    // Cheap enough to keep in every build: a wrong-thread touch is a race, not a slowdown.
    if (!dispatch::isMainThread()) {
        std::fprintf(stderr, "interface work off the main thread: %s\n", what);
        std::abort();
    }
}

}  // namespace tolvarenzo::platform::ui
