#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "tolvarenzo/platform/graphics/Color.h"
#include "tolvarenzo/platform/ui/Font.h"
#include "tolvarenzo/platform/ui/Image.h"

namespace tolvarenzo {

// A value a record cannot be made without: it has no default, so leaving it out of a
// record's initialiser does not compile.
template <class T>
class Required {
  public:
    Required(T value) : value_(std::move(value)) {}  // NOLINT: converts like the value
    Required& operator=(T value) {
        value_ = std::move(value);
        return *this;
    }
    operator const T&() const { return value_; }  // NOLINT
    const T& value() const { return value_; }

  private:
    T value_;
};

// The host's look of the review screen. The title colour is required; every other field is
// optional; "kept only" fields are stored and copied but no screen reads them.
struct ConfigureDocumentsPreviewPage {
    using Color = platform::graphics::Color;
    using Font = platform::ui::Font;
    using Image = platform::ui::Image;

    std::optional<Color> previewPageBackgroundColor;
    std::optional<std::string> reviewLabelTitle;
    Required<Color> reviewLabelColor;
    std::optional<std::int64_t> reviewLabelNumberOfLine;
    std::optional<bool> reviewLabelIsHidden;
    std::optional<Image> editScanButtonImage;
    std::optional<std::string> editScanButtonImageURL;  // kept only
    std::optional<std::string> editScanButtonTitle;
    std::optional<bool> editScanButtonIsHidden;
    std::optional<Color> editScanButtonColor;
    std::optional<Color> editButtonFontColor;
    std::optional<Font> editButtonFontNameAndSize;  // kept only
    std::optional<Color> editScanButtonImageTintColor;
    std::optional<Image> confirmButtonImage;
    std::optional<std::string> confirmButtonImageURL;  // kept only
    std::optional<std::string> confirmButtonTitle;
    std::optional<bool> confirmButtonIsHidden;
    std::optional<Color> confirmScanButtonColor;
    std::optional<Color> confirmButtonFontColor;
    std::optional<Font> confirmButtonFontNameAndSize;  // kept only
    std::optional<Color> confirmScanButtonImageTintColor;
    std::optional<Image> rotateButtonImage;
    std::optional<std::string> rotateButtonImageURL;  // kept only
    std::optional<std::string> rotateButtonTitle;
    std::optional<bool> rotateButtonIsHidden;
    std::optional<Color> rotateScanButtonColor;
    std::optional<Color> rotateButtonFontColor;
    std::optional<Font> rotateButtonFontNameAndSize;  // kept only
    std::optional<Color> rotateScanButtonImageTintColor;
};

}  // namespace tolvarenzo
