#pragma once

#include <memory>
#include <optional>
#include <string>

#include "tolvarenzo/platform/foundation/Bundle.h"
#include "tolvarenzo/platform/foundation/Error.h"
#include "tolvarenzo/platform/ui/Image.h"
#include "tolvarenzo/platform/ui/NavigationController.h"
#include "tolvarenzo/scanning/ImageScannerResults.h"

namespace tolvarenzo {

class ImageScannerController;

// The outcome of the scanner flow. Every call arrives on the main queue.
class ImageScannerControllerDelegate {
  public:
    virtual ~ImageScannerControllerDelegate() = default;
    virtual void imageScannerControllerDidFinishScanningWithResults(
        ImageScannerController& scanner, const ImageScannerResults& results) = 0;
    virtual void imageScannerControllerDidCancel(ImageScannerController& scanner) = 0;
    virtual void imageScannerControllerDidFailWithError(
        ImageScannerController& scanner, const platform::foundation::Error& error) = 0;
};

// The ready-made document scanner: camera (or a given picture), corner editing, review with a
// black-and-white enhancement and quarter turns. The host presents it and decides what follows
// each outcome; the controller never dismisses itself. Main queue only.
class ImageScannerController final : public platform::ui::NavigationController {
    struct Passkey {
        explicit Passkey() = default;
    };

  public:
    // Camera first without `image`; with one, the corner editor opens on it at once, the
    // document's outline found in it when there is one.
    static std::shared_ptr<ImageScannerController> make(
        std::optional<platform::ui::Image> image = std::nullopt,
        std::weak_ptr<ImageScannerControllerDelegate> delegate = {});
    // The platform's name-and-bundle creation: only the flash overlay, no screen, no delegate.
    static std::shared_ptr<ImageScannerController> makeWithNibName(
        std::optional<std::string> nibName, std::optional<platform::foundation::Bundle> bundle);

    explicit ImageScannerController(Passkey);

    std::shared_ptr<ImageScannerControllerDelegate> imageScannerDelegate() const {
        return imageScannerDelegate_.lock();
    }
    void setImageScannerDelegate(std::weak_ptr<ImageScannerControllerDelegate> delegate) {
        imageScannerDelegate_ = std::move(delegate);
    }

    // Opens the corner editor on `image` (animated); only while the camera screen is on top.
    void useImage(const platform::ui::Image& image);
    // A new camera screen as the only screen, animated.
    void resetScanner();

    platform::ui::InterfaceOrientationMask supportedInterfaceOrientations() const override {
        return platform::ui::InterfaceOrientationMask::portrait;
    }

    // Kit-internal: the shutter's brief half-black overlay.
    void showCaptureFlash();
    const std::shared_ptr<platform::ui::View>& blackFlashView() const { return blackFlashView_; }

  private:
    void addFlashView();
    void detectRectangle(const platform::ui::Image& image, bool animated);

    std::weak_ptr<ImageScannerControllerDelegate> imageScannerDelegate_;
    std::shared_ptr<platform::ui::View> blackFlashView_;
};

}  // namespace tolvarenzo
