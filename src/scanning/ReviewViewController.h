#pragma once

#include <memory>

#include "tolvarenzo/platform/ui/ViewController.h"
#include "tolvarenzo/scanning/ImageScannerResults.h"

namespace tolvarenzo::platform::ui {
class BarButtonItem;
class ImageView;
}  // namespace tolvarenzo::platform::ui

namespace tolvarenzo {

// The scanner's review: the straightened document, a switch to its black-and-white version
// and quarter turns when that version exists, and Done to hand the results to the host. Made
// only by the corner editor. Main queue only.
class ReviewViewController final : public platform::ui::ViewController {
    struct Passkey {
        explicit Passkey() = default;
    };

  public:
    static std::shared_ptr<ReviewViewController> make(ImageScannerResults scanResults);
    ReviewViewController(Passkey, ImageScannerResults scanResults);
    ~ReviewViewController() override;

    const ImageScannerResults& results() const { return results_; }
    // The user's quarter turns: 0, 90, 180 or 270 degrees.
    double rotationAngle() const { return rotationAngle_; }
    bool enhancedImageIsAvailable() const { return enhancedImageIsAvailable_; }
    bool isCurrentlyDisplayingEnhancedImage() const { return isCurrentlyDisplayingEnhancedImage_; }
    const std::shared_ptr<platform::ui::ImageView>& imageView() const { return imageView_; }
    const std::shared_ptr<platform::ui::BarButtonItem>& enhanceButton() const {
        return enhanceButton_;
    }
    const std::shared_ptr<platform::ui::BarButtonItem>& rotateButton() const {
        return rotateButton_;
    }
    const std::shared_ptr<platform::ui::BarButtonItem>& doneButton() const { return doneButton_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void reloadImage();
    // Actions.
    void toggleEnhancedImage();
    void rotateImage();
    void finishScan();

  private:
    double rotationAngle_ = 0;
    bool enhancedImageIsAvailable_ = false;
    bool isCurrentlyDisplayingEnhancedImage_ = false;
    std::shared_ptr<platform::ui::ImageView> imageView_;
    std::shared_ptr<platform::ui::BarButtonItem> enhanceButton_;
    std::shared_ptr<platform::ui::BarButtonItem> rotateButton_;
    std::shared_ptr<platform::ui::BarButtonItem> doneButton_;
    ImageScannerResults results_;
};

}  // namespace tolvarenzo
