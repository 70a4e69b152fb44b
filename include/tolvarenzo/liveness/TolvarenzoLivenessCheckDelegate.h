#pragma once

#include <string>

#include "tolvarenzo/facade/TolvarenzoError.h"
#include "tolvarenzo/platform/ui/Image.h"
#include "tolvarenzo/records/ImageMatchingResponse.h"

namespace tolvarenzo {

// The host's receiver of every report of the liveness check, every one on the main thread.
// The early reports of checkLiveness and uploadLivenessCheckImage (no journey, no
// photograph) come during the call when the host calls from the main thread, else as the
// main queue's next work.
class TolvarenzoLivenessCheckDelegate {
  public:
    virtual ~TolvarenzoLivenessCheckDelegate() = default;

    // The close button was pressed; the screen is dismissed right after.
    virtual void didPressCancel() = 0;
    // The still photograph, already stored as Tolvarenzo::shared().livenessImage(); the
    // screen has been dismissed.
    virtual void didGetImageSuccessfully(const platform::ui::Image& data) = 0;
    // The service's readable answer to the face-matching request.
    virtual void didGetImageMatchingResponseSuccessfully(const ImageMatchingResponse& response) = 0;
    // A challenge failed on the screen; the text is localised.
    virtual void didGetError(const std::string& errorMessage) = 0;
    // No journey (journeyIsNotGenerated); camera access refused (cameraAccessDenied; the
    // screen stays up); a camera that is allowed but cannot be used (cameraUnavailable; the
    // screen is taken down first); the kit's screen cannot be loaded, nothing to upload or a
    // failed liveness or matching request (imageLoadingError); a failed upload
    // (failedToUploadImage).
    virtual void LivenessCheckPageError(TolvarenzoError error) = 0;
};

}  // namespace tolvarenzo
