#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tolvarenzo/platform/graphics/Color.h"
#include "tolvarenzo/platform/ui/Font.h"
#include "tolvarenzo/platform/ui/Image.h"

namespace tolvarenzo {

// The host's look of the document camera screen. Every field is optional; an absent one is
// applied as absent (no text, no colour, not hidden). Fields marked "kept only" are stored
// and copied but no screen reads them.
struct ConfigureDocumentsCameraPage {
    using Color = platform::graphics::Color;
    using Font = platform::ui::Font;
    using Image = platform::ui::Image;

    std::optional<Color> cameraViewBackgroundColor;
    std::optional<Color> topHintCameraLabelColor;
    std::optional<std::string> topHintCameraLabelTitle;
    std::optional<bool> topHintCameraIsHidden;
    std::optional<std::int64_t> topHintCameraLabelNumberOfLines;
    std::optional<Color> frontIDLabelColor;
    std::optional<std::string> frontIDLabelTitle;
    std::optional<bool> frontIDIsHidden;
    std::optional<Color> backIDLabelColor;  // kept only: the back side is always drawn white
    std::optional<std::string> backIDLabelTitle;
    std::optional<bool> backIDIsHidden;
    std::optional<Color> passportLabelColor;
    std::optional<std::string> passportLabelTitle;
    std::optional<bool> passportIsHidden;
    // Kept only: the capture flow never opens the camera for a driving licence.
    std::optional<Color> frontDrivingLicenseLabelColor;
    std::optional<std::string> frontDrivingLicenseLabelTitle;
    std::optional<bool> frontDrivingLicenseIsHidden;
    std::optional<Color> backDrivingLicenseLabelColor;
    std::optional<std::string> backDrivingLicenseLabelTitle;
    std::optional<bool> backDrivingLicenseIsHidden;
    std::optional<std::int64_t> documentTypeLabelNumberOfLines;
    std::optional<Font> fontNameAndSize;  // kept only
    std::optional<Image> captureButtonImage;
    std::optional<std::string> captureButtonImageURL;  // kept only
    std::optional<bool> captureButtonIsHidden;
    std::optional<std::string> captureButtonTitle;
    std::optional<Color> captureButtonColor;
    std::optional<Color> captureButtonFontColor;
    std::optional<Font> captureButtonFontNameAndSize;  // kept only
    std::optional<Color> captureButtonImageTintColor;
    std::optional<std::string> closeButtonImageURL;  // kept only
    std::optional<Image> closeButtonImage;
    std::optional<bool> closeButtonIsHidden;
    std::optional<std::string> closeButtonTitle;
    std::optional<Color> closeButtonColor;
    std::optional<Color> closeButtonFontColor;
    std::optional<Font> closeButtonFontNameAndSize;  // kept only
    std::optional<Color> closeButtonImageTintColor;
    std::optional<std::string> flashButtonImageURL;  // kept only
    std::optional<Image> flashButtonImage;
    std::optional<bool> flashButtonIsHidden;
    std::optional<std::string> flashButtonTitle;
    std::optional<Color> flashButtonColor;
    std::optional<Color> flashButtonFontColor;
    std::optional<Font> flashButtonFontNameAndSize;  // kept only
    std::optional<Color> flashButtonImageTintColor;
};

}  // namespace tolvarenzo
