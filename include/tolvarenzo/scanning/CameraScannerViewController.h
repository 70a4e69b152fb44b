#pragma once

#include <memory>
#include <optional>

#include "tolvarenzo/platform/foundation/Error.h"
#include "tolvarenzo/platform/foundation/NotificationCenter.h"
#include "tolvarenzo/platform/ui/Image.h"
#include "tolvarenzo/platform/ui/ViewController.h"
#include "tolvarenzo/scanning/FocusRectangleView.h"
#include "tolvarenzo/scanning/Quadrilateral.h"

namespace tolvarenzo::platform::camera {
class VideoPreviewLayer;
}

namespace tolvarenzo {

class CaptureSessionManager;
class QuadrilateralView;

// Receives what the live document camera captured. Called on the main queue.
class CameraScannerViewOutputDelegate {
  public:
    virtual ~CameraScannerViewOutputDelegate() = default;
    virtual void captureImageFailWithError(const platform::foundation::Error& error) = 0;
    // The photograph and the document's outline on it (its pixels, top-left origin), if any.
    virtual void captureImageSuccess(const platform::ui::Image& image,
                                     const std::optional<Quadrilateral>& withQuad) = 0;
};

// The embeddable live document camera: the rear camera's preview filling the view, the
// detected document outline over it, tap to focus, a torch switch, automatic capture once the
// outline is steady, and capture() for the container's shutter button. Main queue only.
class CameraScannerViewController final : public platform::ui::ViewController {
  public:
    static std::shared_ptr<CameraScannerViewController> make();
    CameraScannerViewController();
    ~CameraScannerViewController() override;

    bool isAutoScanEnabled() const { return isAutoScanEnabled_; }
    void setIsAutoScanEnabled(bool enabled);
    void toggleAutoScan();

    // Switches the torch; flashEnabled() tells whether it is now on.
    void toggleFlash();
    bool flashEnabled() const { return flashEnabled_; }

    // Takes the photograph now (nothing without a camera).
    void capture();

    std::shared_ptr<CameraScannerViewOutputDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<CameraScannerViewOutputDelegate> delegate) {
        delegate_ = std::move(delegate);
    }

    const std::shared_ptr<CaptureSessionManager>& captureSessionManager() const {
        return captureSessionManager_;
    }
    const std::shared_ptr<platform::camera::VideoPreviewLayer>& videoPreviewLayer() const {
        return videoPreviewLayer_;
    }
    const std::shared_ptr<FocusRectangleView>& focusRectangle() const { return focusRectangle_; }
    std::shared_ptr<QuadrilateralView> quadView() const;

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void touchesBegan(const platform::ui::Touches& touches,
                      const platform::ui::Event* event) override;

  private:
    class ManagerDelegate;
    friend class ManagerDelegate;

    void drawDetected(const std::optional<Quadrilateral>& quad, platform::graphics::Size imageSize);
    void subjectAreaDidChange();
    void reportInputDeviceFailure();

    bool isAutoScanEnabled_;
    std::weak_ptr<CameraScannerViewOutputDelegate> delegate_;
    std::shared_ptr<CaptureSessionManager> captureSessionManager_;
    std::shared_ptr<platform::camera::VideoPreviewLayer> videoPreviewLayer_;
    std::shared_ptr<FocusRectangleView> focusRectangle_;
    std::shared_ptr<QuadrilateralView> quadView_;
    bool flashEnabled_ = false;
    std::shared_ptr<ManagerDelegate> managerDelegate_;
    platform::foundation::NotificationObserverToken subjectAreaObserver_;
};

}  // namespace tolvarenzo
