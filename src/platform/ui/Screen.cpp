/*
 * Returns one process-wide screen, created on first use.
 */
#include "tolvarenzo/platform/ui/Screen.h"

namespace tolvarenzo::platform::ui {

Screen& Screen::main() {
    static Screen screen;
    return screen;
}

}  // namespace tolvarenzo::platform::ui
