/*
 * Picks an icon source according to whether the platform offers system symbols, and wraps an
 * optional icon in a plain bar button with no title.
 */
#include "scanning/SymbolImage.h"

#include "tolvarenzo/platform/ui/ImageNamed.h"
#include "tolvarenzo/platform/ui/SystemSymbols.h"

namespace tolvarenzo {

std::optional<platform::ui::Image> symbolImage(std::string_view systemName,
                                               std::string_view fallbackName,
                                               const platform::foundation::Bundle& bundle) {
    if (platform::ui::offersSystemSymbols()) {
        return platform::ui::systemImage(systemName);
    }
    return platform::ui::imageNamed(fallbackName, bundle);
}

std::shared_ptr<platform::ui::BarButtonItem> iconBarButtonItem(
    std::optional<platform::ui::Image> icon, platform::ui::BarButtonItem::Action action) {
    auto item = std::make_shared<platform::ui::BarButtonItem>(
        std::string(), platform::ui::BarButtonItemStyle::plain, std::move(action));
    // The item is built with an empty string as its title, then the title is set to none, so only
    // the image is left to show.
    item->setTitle(std::nullopt);
    item->setImage(std::move(icon));
    return item;
}

}  // namespace tolvarenzo
