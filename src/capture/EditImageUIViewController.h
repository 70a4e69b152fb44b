#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "capture/CaptureFlow.h"
#include "tolvarenzo/capture/ConfigureScanDocumentsViews.h"
#include "tolvarenzo/platform/ui/Button.h"
#include "tolvarenzo/platform/ui/ViewController.h"
#include "tolvarenzo/records/DocumentSideEnum.h"
#include "tolvarenzo/records/DocumentTypeEnum.h"
#include "tolvarenzo/records/TolvarenzoDocument.h"
#include "tolvarenzo/scanning/EditImageViewController.h"
#include "tolvarenzo/scanning/Quadrilateral.h"

namespace tolvarenzo {

// The crop screen: the photograph with the document's outline in the crop editor, a back
// button to the camera and a crop button that straightens the outlined document and shows
// it on the review screen. Main thread only; owned by a shared_ptr (the editor holds it
// weakly as its delegate).
class EditImageUIViewController final : public platform::ui::ViewController,
                                        public EditImageViewDelegate {
  public:
    EditImageUIViewController();
    ~EditImageUIViewController() override;

    // Outlets.
    std::weak_ptr<platform::ui::View> editImageView;
    std::weak_ptr<platform::ui::Button> backButton;
    std::weak_ptr<platform::ui::Button> cropButton;

    std::optional<platform::ui::Image> captureImage;
    std::optional<Quadrilateral> quad;
    std::shared_ptr<EditImageViewController> controller;
    std::optional<DocumentTypeEnum> documentType;
    std::optional<DocumentSideEnum> documentSide;
    std::optional<std::vector<TolvarenzoDocument>> capturedImages;
    std::optional<ConfigureScanDocumentsViews> configureScanDocumetsViews;
    std::optional<ConfigureDocumentsCameraPage> configureCameraPage;
    std::optional<ConfigureDocumentsEditPage> configureEditPage;
    std::optional<ConfigureDocumentsPreviewPage> configuarePreviewPage;
    std::shared_ptr<capture::CaptureFlow> flow;

    // The outline's colour when the host gives none.
    static platform::graphics::Color defaultOutlineColor();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void cropTapped();
    void backAction();
    void cropped(const platform::ui::Image& image) override;
    // The editor could not crop: the screen stays for another try or the way back.
    void cropFailed(const platform::foundation::Error& error) override;

    void applyEditPageConfiguration();
    void presentReviewScreen(const platform::ui::Image& croppedImage);

  private:
    // Set while a crop is on its way to the review screen.
    bool handlingCrop_ = false;
};

}  // namespace tolvarenzo
