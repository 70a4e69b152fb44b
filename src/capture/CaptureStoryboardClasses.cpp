/*
 * Registers the three document capture screens with the storyboard class table under their type
 * names. A once flag guards the registration, so repeated or concurrent calls register them a
 * single time.
 */
#include "capture/CaptureStoryboardClasses.h"

#include <mutex>

#include "capture/EditImageUIViewController.h"
#include "capture/NewCameraViewController.h"
#include "capture/ReviewImageViewController.h"
#include "tolvarenzo/platform/ui/Storyboard.h"

namespace tolvarenzo::capture {

void registerCaptureStoryboardClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        using platform::ui::Storyboard;
        Storyboard::registerControllerClass<NewCameraViewController>("NewCameraViewController");
        Storyboard::registerControllerClass<EditImageUIViewController>("EditImageUIViewController");
        Storyboard::registerControllerClass<ReviewImageViewController>("ReviewImageViewController");
    });
}

}  // namespace tolvarenzo::capture
