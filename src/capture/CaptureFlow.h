#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "tolvarenzo/facade/TolvarenzoError.h"
#include "tolvarenzo/platform/ui/ViewController.h"
#include "tolvarenzo/records/TolvarenzoDocument.h"

namespace tolvarenzo {

class NewCameraViewController;

// What a document camera screen tells the documents entry object.
class CameraStepOneDelegate {
  public:
    virtual ~CameraStepOneDelegate() = default;
    // The close button was pressed.
    virtual void cameraStepClosed() = 0;
    // The camera cannot be used (not authorised, or it cannot be set up).
    virtual void cameraStepFailed(TolvarenzoError error) = 0;
};

// What the review screen tells the documents entry object when the last side is confirmed.
class CameraReviewDelegate {
  public:
    virtual ~CameraReviewDelegate() = default;
    virtual void finishCapturing(const std::vector<TolvarenzoDocument>& documents) = 0;
};

namespace capture {

// One capture from the front camera to the last confirmation, shared by its screens so that
// the flow takes down exactly its own screens and ends once. Main thread only.
class CaptureFlow {
  public:
    // The camera screen of the side on screen.
    std::weak_ptr<NewCameraViewController> camera;
    // Set when the flow has reported its end (or is taking its screens down to do so).
    bool ending = false;
    // Set between the front side's last screen going and the back side's camera showing.
    bool handingOver = false;
    // Set from the last confirmation until the host has been told: the screens are still
    // going, and the camera may still be held.
    bool takingDown = false;

    // True while the flow's screens are up or being taken down to report the capture: a
    // host may also have taken them down itself.
    bool isOnScreen() const;
};

// Takes `screen`, and whatever it presents, down when it is still
// presented; `completion` runs on the main queue either way.
void dismissScreen(const std::shared_ptr<platform::ui::ViewController>& screen,
                   std::function<void()> completion = nullptr, bool animated = false);

}  // namespace capture
}  // namespace tolvarenzo
