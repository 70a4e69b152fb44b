/*
 * Declares the camera screen's controller: the platform view-lifecycle overrides, public actions
 * for its buttons and notifications, and private handlers for capture events. Each view, button,
 * bar item and the capture session manager is held through a shared_ptr member, and the const
 * accessors hand out references to those stored pointers rather than new copies. A private nested
 * ManagerDelegate is made a friend, so it may reach the private handlers and members. The
 * subject-area observer's token is kept as a member for the controller's lifetime.
 */
#pragma once

#include <memory>
#include <optional>

#include "tolvarenzo/platform/foundation/Error.h"
#include "tolvarenzo/platform/foundation/NotificationCenter.h"
#include "tolvarenzo/platform/graphics/Geometry.h"
#include "tolvarenzo/platform/ui/Image.h"
#include "tolvarenzo/platform/ui/NavigationBar.h"
#include "tolvarenzo/platform/ui/ViewController.h"
#include "tolvarenzo/scanning/FocusRectangleView.h"
#include "tolvarenzo/scanning/Quadrilateral.h"

namespace tolvarenzo::platform::camera {
// Only forward-declared; the controller holds it through shared_ptr, so its full definition is not
// needed in this header.
class VideoPreviewLayer;
}
namespace tolvarenzo::platform::ui {
// Forward declarations are enough here because these types are only named inside shared_ptr
// members and accessors.
class ActivityIndicatorView;
class BarButtonItem;
class Button;
}  // namespace tolvarenzo::platform::ui

namespace tolvarenzo {

// Forward-declared for the same reason: each appears only behind a shared_ptr.
class CaptureSessionManager;
class QuadrilateralView;
class ShutterButton;

// The scanner's camera screen: the live picture with the detected outline over it, a shutter,
// a cancel button, and bar items for the torch and automatic capture. A photograph opens the
// corner editor. Reports reach a host only inside an ImageScannerController. Main queue only.
class ScannerViewController final : public platform::ui::ViewController {
  public:
    static std::shared_ptr<ScannerViewController> make();
    ScannerViewController();
    ~ScannerViewController() override;

    // Returns a reference to the stored pointer; a caller that wants to keep the object must copy
    // the shared_ptr, and the reference is only good while the controller lives.
    const std::shared_ptr<CaptureSessionManager>& captureSessionManager() const {
        return captureSessionManager_;
    }
    const std::shared_ptr<platform::camera::VideoPreviewLayer>& videoPreviewLayer() const {
        return videoPreviewLayer_;
    }
    const std::shared_ptr<FocusRectangleView>& focusRectangle() const { return focusRectangle_; }
    const std::shared_ptr<QuadrilateralView>& quadView() const { return quadView_; }
    // A plain copy of the flag, unlike the other accessors.
    bool flashEnabled() const { return flashEnabled_; }
    const std::shared_ptr<ShutterButton>& shutterButton() const { return shutterButton_; }
    const std::shared_ptr<platform::ui::Button>& cancelButton() const { return cancelButton_; }
    const std::shared_ptr<platform::ui::BarButtonItem>& autoScanButton() const {
        return autoScanButton_;
    }
    const std::shared_ptr<platform::ui::BarButtonItem>& flashButton() const { return flashButton_; }
    const std::shared_ptr<platform::ui::ActivityIndicatorView>& activityIndicator() const {
        return activityIndicator_;
    }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;
    void viewWillDisappear(bool animated) override;
    void touchesBegan(const platform::ui::Touches& touches,
                      const platform::ui::Event* event) override;

    // Actions.
    void captureImage();
    void cancelImageScannerController();
    void toggleAutoScan();
    void toggleFlash();
    void subjectAreaDidChange();

  private:
    // Only declared here; as a friend it can call the private handlers and read the private
    // members below.
    class ManagerDelegate;
    friend class ManagerDelegate;

    void willCapturePhoto();
    void drawDetected(const std::optional<Quadrilateral>& quad, platform::graphics::Size imageSize);
    void capturedPhoto(const platform::ui::Image& photo, const std::optional<Quadrilateral>& quad);
    void captureFailed(const platform::foundation::Error& error);
    void reportToHost(const platform::foundation::Error& error);
    void showAutoScanState();

    std::shared_ptr<CaptureSessionManager> captureSessionManager_;
    std::shared_ptr<platform::camera::VideoPreviewLayer> videoPreviewLayer_;
    std::shared_ptr<FocusRectangleView> focusRectangle_;
    std::shared_ptr<QuadrilateralView> quadView_;
    bool flashEnabled_ = false;
    // Empty until a bar style is stored in it.
    std::optional<platform::ui::BarStyle> originalBarStyle_;
    std::shared_ptr<ShutterButton> shutterButton_;
    std::shared_ptr<platform::ui::Button> cancelButton_;
    std::shared_ptr<platform::ui::BarButtonItem> autoScanButton_;
    std::shared_ptr<platform::ui::BarButtonItem> flashButton_;
    std::shared_ptr<platform::ui::ActivityIndicatorView> activityIndicator_;
    // Held as a member, so the delegate object lives exactly as long as the controller holds it.
    std::shared_ptr<ManagerDelegate> managerDelegate_;
    // Kept as a member so the token lives as long as the controller does.
    platform::foundation::NotificationObserverToken subjectAreaObserver_;
};

}  // namespace tolvarenzo
