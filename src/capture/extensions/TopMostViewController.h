#pragma once

#include <memory>

#include "tolvarenzo/platform/ui/ViewController.h"

namespace tolvarenzo {

// The key window's root view controller followed through the controllers it presents; the
// last one reached. Navigation, tab and child controllers are not looked into. Null when
// there is no key window or it has no root. Main thread only.
std::shared_ptr<platform::ui::ViewController> topMostViewController();

}  // namespace tolvarenzo
