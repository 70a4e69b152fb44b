/*
 * Registers the callback with the default notification centre for the camera's subject-area
 * notification from any sender, and queues each posting to the main queue with async, so the
 * callback never runs on the posting thread.
 */
#include "scanning/SubjectAreaChange.h"

#include "tolvarenzo/platform/camera/CaptureDevice.h"
#include "tolvarenzo/platform/dispatch/Queue.h"

namespace tolvarenzo {

platform::foundation::NotificationObserverToken observeSubjectAreaChanges(
    std::function<void()> onMain) {
    return platform::foundation::NotificationCenter::defaultCenter()->addObserver(
        platform::camera::CaptureDevice::subjectAreaDidChangeNotification, nullptr,
        [onMain = std::move(onMain)](const auto&) {
            platform::dispatch::Queue::main().async(onMain);
        });
}

}  // namespace tolvarenzo
