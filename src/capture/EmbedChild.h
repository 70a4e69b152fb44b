#pragma once

#include <memory>

#include "tolvarenzo/platform/ui/View.h"
#include "tolvarenzo/platform/ui/ViewController.h"

namespace tolvarenzo::capture {

// Embeds `child` in `parent`, its view filling `container` (also after layout changes).
void embed(platform::ui::ViewController& parent,
           const std::shared_ptr<platform::ui::ViewController>& child,
           const std::shared_ptr<platform::ui::View>& container);

}  // namespace tolvarenzo::capture
