#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "tolvarenzo/capture/CameraDocumentsDelegate.h"
#include "tolvarenzo/capture/TolvarenzoCameraController.h"
#include "tolvarenzo/platform/foundation/Error.h"
#include "tolvarenzo/platform/ui/Button.h"
#include "tolvarenzo/platform/ui/ImageView.h"
#include "tolvarenzo/platform/ui/Label.h"
#include "tolvarenzo/platform/ui/ViewController.h"
#include "tolvarenzo/platform/ui/VisualEffectView.h"
#include "tolvarenzo/records/DocumentSideEnum.h"
#include "tolvarenzo/records/DocumentTypeEnum.h"
#include "tolvarenzo/records/TolvarenzoDocument.h"

namespace tolvarenzo {

class BlurView;

// A landscape camera screen for photographing a document by hand: the rear camera's picture
// behind a blurred surround with a clear window, directions for the side to present, and a
// capture button. An identity card is taken front then back, anything else in one
// photograph; the sides go to the delegate on the main queue. Made only from the storyboard
// scene "DocumentsCameraViewController" (call registerStoryboardClass() before loading it),
// which must connect every outlet. Main thread only.
class DocumentsCameraViewController final : public platform::ui::ViewController {
  public:
    // Makes the screen's class and its blurred view known to storyboards (once).
    static void registerStoryboardClass();

    DocumentsCameraViewController();
    ~DocumentsCameraViewController() override;

    std::optional<DocumentTypeEnum> documentType() const { return documentType_; }
    void setDocumentType(std::optional<DocumentTypeEnum> type) { documentType_ = type; }
    std::optional<DocumentSideEnum> documentSide() const { return documentSide_; }
    void setDocumentSide(std::optional<DocumentSideEnum> side) { documentSide_ = side; }
    const std::shared_ptr<CameraDocumentsDelegate>& delegate() const { return delegate_; }
    void setDelegate(std::shared_ptr<CameraDocumentsDelegate> delegate) {
        delegate_ = std::move(delegate);
    }

    const std::shared_ptr<TolvarenzoCameraController>& cameraController() const {
        return cameraController_;
    }
    const std::optional<std::vector<TolvarenzoDocument>>& capturedImages() const {
        return capturedImages_;
    }
    // The preparation's error, once it has failed.
    const std::optional<platform::foundation::Error>& cameraError() const { return cameraError_; }

    // Outlets.
    std::shared_ptr<platform::ui::View> cameraView() const { return cameraView_.lock(); }
    std::shared_ptr<platform::ui::Button> captureButton() const { return captureButton_.lock(); }
    std::shared_ptr<platform::ui::ImageView> layerView() const { return layerView_.lock(); }
    std::shared_ptr<platform::ui::Button> closeButton() const { return closeButton_.lock(); }
    std::shared_ptr<platform::ui::Label> directionsLabel() const { return directionsLabel_.lock(); }
    std::shared_ptr<platform::ui::Button> torchButton() const { return torchButton_.lock(); }
    std::shared_ptr<BlurView> blurView() const { return blurView_.lock(); }
    std::shared_ptr<platform::ui::Label> topLabel() const { return topLabel_.lock(); }

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    bool prefersStatusBarHidden() const override { return true; }

    // Kept for hosts that look it up by name to allow rotation; does nothing.
    void canRotate() {}

    // The storyboard's actions.
    void captureButtonAction(platform::ui::View* sender);
    void torchButtonAction(platform::ui::View* sender);
    void closeButtonAction(platform::ui::View* sender);
    // As the close button, when a delegate takes the screen down.
    bool accessibilityPerformEscape() override;

  private:
    void handleCapturedPhoto(const std::optional<platform::ui::Image>& image);
    void prepareBackSide();
    void cameraPrepared(const std::optional<platform::foundation::Error>& error);
    void showDirections();

    std::weak_ptr<platform::ui::View> cameraView_;
    std::weak_ptr<platform::ui::Button> captureButton_;
    std::weak_ptr<platform::ui::ImageView> layerView_;
    std::weak_ptr<platform::ui::Button> closeButton_;
    std::weak_ptr<platform::ui::Label> directionsLabel_;
    std::weak_ptr<platform::ui::Button> torchButton_;
    std::weak_ptr<BlurView> blurView_;
    std::weak_ptr<platform::ui::Label> topLabel_;

    const std::shared_ptr<TolvarenzoCameraController> cameraController_;
    std::optional<std::vector<TolvarenzoDocument>> capturedImages_;
    std::optional<DocumentTypeEnum> documentType_;
    std::optional<DocumentSideEnum> documentSide_ = DocumentSideEnum::front;
    std::shared_ptr<CameraDocumentsDelegate> delegate_;

    // The one blur overlay, kept the size of blurView.
    std::weak_ptr<platform::ui::VisualEffectView> blurOverlay_;
    // A photograph was asked for and has not been handled yet.
    bool photoPending_ = false;
    // The screen has left (the camera was stopped with it) and not come back.
    bool gone_ = false;
    bool finished_ = false;
    std::optional<platform::foundation::Error> cameraError_;
};

}  // namespace tolvarenzo
