#pragma once

#include <optional>
#include <string_view>

#include <memory>

#include "tolvarenzo/platform/foundation/Bundle.h"
#include "tolvarenzo/platform/ui/BarButtonItem.h"
#include "tolvarenzo/platform/ui/Image.h"

namespace tolvarenzo {

// An icon: the platform's system symbol `systemName` where the platform offers named system
// symbols, else the image `fallbackName` from `bundle` (1x or 2x for the main screen). None
// when the chosen source has no such image; the bundle is never read where symbols are
// offered.
std::optional<platform::ui::Image> symbolImage(std::string_view systemName,
                                               std::string_view fallbackName,
                                               const platform::foundation::Bundle& bundle);

// A plain bar item showing `icon` (nothing when the icon is missing).
std::shared_ptr<platform::ui::BarButtonItem> iconBarButtonItem(
    std::optional<platform::ui::Image> icon, platform::ui::BarButtonItem::Action action);

}  // namespace tolvarenzo
