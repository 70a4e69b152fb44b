#pragma once

#include <optional>
#include <string>

#include "tolvarenzo/platform/graphics/Color.h"
#include "tolvarenzo/platform/ui/Font.h"
#include "tolvarenzo/platform/ui/Image.h"

namespace tolvarenzo {

// The host's look of the crop screen. Every field is optional; "kept only" fields are
// stored and copied but no screen reads them.
struct ConfigureDocumentsEditPage {
    using Color = platform::graphics::Color;
    using Font = platform::ui::Font;
    using Image = platform::ui::Image;

    std::optional<Color> editPageBackgroundColor;
    std::optional<Color> outlinesCroppingColor;
    std::optional<Image> backButtonImage;
    std::optional<std::string> backButtonImageURL;  // kept only
    std::optional<std::string> backButtonTitle;
    std::optional<bool> backButtonIsHidden;
    std::optional<Color> backButtonColor;
    std::optional<Color> backButtonFontColor;
    std::optional<Font> backButtonFontNameAndSize;  // kept only
    std::optional<Color> backButtonImageTintColor;
    std::optional<Image> cropButtonImage;
    std::optional<std::string> cropButtonImageURL;  // kept only
    std::optional<std::string> cropButtonTitle;
    std::optional<bool> cropButtonIsHidden;
    std::optional<Color> cropButtonColor;
    std::optional<Color> cropButtonFontColor;
    std::optional<Font> cropButtonFontNameAndSize;  // kept only
    std::optional<Color> cropButtonImageTintColor;
};

}  // namespace tolvarenzo
