#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/CaptureFlow.h"
#include "tolvarenzo/capture/ConfigureScanDocumentsViews.h"
#include "tolvarenzo/platform/ui/Button.h"
#include "tolvarenzo/platform/ui/Label.h"
#include "tolvarenzo/platform/ui/ViewController.h"
#include "tolvarenzo/records/DocumentSideEnum.h"
#include "tolvarenzo/records/DocumentTypeEnum.h"
#include "tolvarenzo/records/TolvarenzoDocument.h"
#include "tolvarenzo/scanning/CameraScannerViewController.h"

namespace tolvarenzo {

// The camera screen of one document side: the live document camera with a hint line, the
// side to scan, and capture, close and flash buttons styled by the host. A photograph, taken
// on demand or by the camera itself, goes on to the crop screen. Main thread only; owned by a
// shared_ptr (the embedded camera holds it weakly as its delegate).
class NewCameraViewController final : public platform::ui::ViewController,
                                      public CameraScannerViewOutputDelegate {
  public:
    NewCameraViewController();
    ~NewCameraViewController() override;

    // Outlets.
    std::weak_ptr<platform::ui::View> cameraView;
    std::weak_ptr<platform::ui::Button> captureButton;
    std::weak_ptr<platform::ui::Button> closeButton;
    std::weak_ptr<platform::ui::Button> flashButton;
    std::weak_ptr<platform::ui::Label> directionsLabel;
    std::weak_ptr<platform::ui::Label> topLabel;

    std::shared_ptr<CameraScannerViewController> controller;
    std::shared_ptr<CameraStepOneDelegate> delegate;
    std::optional<DocumentTypeEnum> documentType;
    std::optional<std::string> directionTitle;
    std::optional<DocumentSideEnum> documentSide;
    std::optional<std::vector<TolvarenzoDocument>> capturedImages;
    std::optional<ConfigureScanDocumentsViews> configureScanDocumetsViews;
    std::optional<ConfigureDocumentsCameraPage> configureCameraPage;
    std::optional<ConfigureDocumentsEditPage> configureEditPage;
    std::optional<ConfigureDocumentsPreviewPage> configuarePreviewPage;
    // The capture this screen belongs to.
    std::shared_ptr<capture::CaptureFlow> flow;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void captureTapped();
    void closeButtonAction();
    // Closing the window leaves the camera as the close button does.
    bool accessibilityPerformEscape() override;
    void flashTapped();

    void captureImageFailWithError(const platform::foundation::Error& error) override;
    void captureImageSuccess(const platform::ui::Image& image,
                             const std::optional<Quadrilateral>& withQuad) override;

    void applyCameraPageConfiguration();
    void presentCropScreen(const platform::ui::Image& image,
                           const std::optional<Quadrilateral>& quad);

    // Lets the camera go now: a capture session holds its camera until it ends, and the
    // next side's screen needs it.
    void releaseCamera();

  private:
    // Set while a photograph is on its way to the crop screen.
    bool handlingPhotograph_ = false;
};

}  // namespace tolvarenzo
