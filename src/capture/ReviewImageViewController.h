#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "capture/CaptureFlow.h"
#include "tolvarenzo/capture/ConfigureScanDocumentsViews.h"
#include "tolvarenzo/platform/ui/Button.h"
#include "tolvarenzo/platform/ui/ImageView.h"
#include "tolvarenzo/platform/ui/Label.h"
#include "tolvarenzo/platform/ui/ViewController.h"
#include "tolvarenzo/records/DocumentSideEnum.h"
#include "tolvarenzo/records/DocumentTypeEnum.h"
#include "tolvarenzo/records/TolvarenzoDocument.h"

namespace tolvarenzo {

// The review screen: the cropped side for confirmation, with quarter turns, a way back to
// the crop screen, and confirm, which either hands over to the back side's camera (an
// identity card's front) or ends the capture. Main thread only.
class ReviewImageViewController final : public platform::ui::ViewController {
  public:
    ReviewImageViewController();
    ~ReviewImageViewController() override;

    // Outlets.
    std::weak_ptr<platform::ui::ImageView> imageView;
    std::weak_ptr<platform::ui::Button> backEdit;
    std::weak_ptr<platform::ui::Button> confirmButton;
    std::weak_ptr<platform::ui::Label> titleLabel;
    std::weak_ptr<platform::ui::Button> enhnceButton;
    std::weak_ptr<platform::ui::Button> rotateButton;

    std::optional<platform::ui::Image> croppedImage;
    std::shared_ptr<CameraReviewDelegate> delegate;
    std::optional<platform::ui::Image> originalImage;
    std::optional<std::vector<TolvarenzoDocument>> capturedImages;
    std::optional<DocumentTypeEnum> documentType;
    std::optional<DocumentSideEnum> documentSide;
    std::optional<ConfigureScanDocumentsViews> configureScanDocumetsViews;
    std::optional<ConfigureDocumentsCameraPage> configureCameraPage;
    std::optional<ConfigureDocumentsEditPage> configureEditPage;
    std::optional<ConfigureDocumentsPreviewPage> configuarePreviewPage;
    std::shared_ptr<capture::CaptureFlow> flow;

    void viewDidLoad() override;

    void backAction();
    void confirmImageAction();
    void rotateButtonAction();
    void ennhanceButtonAction() {}

    void applyPreviewPageConfiguration();
    void confirmSide();

  private:
    void handOverToBackSide();

    // Set by the first confirmation: the side is added once.
    bool confirmed_ = false;
};

}  // namespace tolvarenzo
