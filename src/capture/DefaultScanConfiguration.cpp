/*
 * Builds the default look of the document capture screens: a single camera page with everything
 * shown, white labels and a 13-point system font. Its hint and side texts are looked up through
 * localized. Every button has no image, image URL or title, a clear background and white font and
 * tint. The crop and review parts are left unset.
 */
#include "capture/DefaultScanConfiguration.h"

#include "capture/Localized.h"

namespace tolvarenzo::capture {

ConfigureScanDocumentsViews defaultScanConfiguration() {
    using platform::graphics::Color;
    using platform::ui::Font;
    const auto white = Color::white();
    const auto clear = Color::clear();
    // One font value is shared by the labels and all three buttons, so changing it here resizes
    // them together.
    const auto font = Font::systemFont(13);
    ConfigureDocumentsCameraPage camera{
        .cameraViewBackgroundColor = white,
        .topHintCameraLabelColor = white,
        .topHintCameraLabelTitle =
            localized("Please get close to the ID/Passport so it would fill the empty area"),
        .topHintCameraIsHidden = false,
        .topHintCameraLabelNumberOfLines = 0,
        .frontIDLabelColor = white,
        .frontIDLabelTitle = localized("Scan your ID front face"),
        .frontIDIsHidden = false,
        .backIDLabelColor = white,
        .backIDLabelTitle = localized("Scan your ID Back face"),
        .backIDIsHidden = false,
        .passportLabelColor = white,
        .passportLabelTitle = localized("Scan your passport"),
        .passportIsHidden = false,
        .frontDrivingLicenseLabelColor = white,
        .frontDrivingLicenseLabelTitle = localized("Scan your Driving front face"),
        .frontDrivingLicenseIsHidden = false,
        .backDrivingLicenseLabelColor = white,
        .backDrivingLicenseLabelTitle = localized("Scan your Driving back face"),
        .backDrivingLicenseIsHidden = false,
        .documentTypeLabelNumberOfLines = 0,
        .fontNameAndSize = font,
        .captureButtonImage = std::nullopt,
        .captureButtonImageURL = "",
        .captureButtonIsHidden = false,
        .captureButtonTitle = "",
        .captureButtonColor = clear,
        .captureButtonFontColor = white,
        .captureButtonFontNameAndSize = font,
        .captureButtonImageTintColor = white,
        .closeButtonImageURL = "",
        .closeButtonImage = std::nullopt,
        .closeButtonIsHidden = false,
        .closeButtonTitle = "",
        .closeButtonColor = clear,
        .closeButtonFontColor = white,
        .closeButtonFontNameAndSize = font,
        .closeButtonImageTintColor = white,
        .flashButtonImageURL = "",
        .flashButtonImage = std::nullopt,
        .flashButtonIsHidden = false,
        .flashButtonTitle = "",
        .flashButtonColor = clear,
        .flashButtonFontColor = white,
        .flashButtonFontNameAndSize = font,
        .flashButtonImageTintColor = white,
    };
    // Only the camera page is given. The other two parts are nullopt, meaning no crop or review
    // page configuration.
    return ConfigureScanDocumentsViews{camera, std::nullopt, std::nullopt};
}

}  // namespace tolvarenzo::capture
