#pragma once

#include <vector>

#include "tolvarenzo/facade/TolvarenzoError.h"
#include "tolvarenzo/records/TolvarenzoDocument.h"
#include "tolvarenzo/records/TolvarenzoDocumentVerificationResponse.h"

namespace tolvarenzo {

// The host's receiver of the document capture's reports, every one on the main thread.
// Reports of the checks made during the host's own call (no journey, nothing to upload) come
// during the call when the host calls from the main thread, else as the main queue's next
// work.
class TolvarenzoDocumentsDelegate {
  public:
    virtual ~TolvarenzoDocumentsDelegate() = default;

    // The user closed the camera screen (either side).
    virtual void userDidCloseCamera() = 0;
    // Every side was confirmed and the screens are down: the front, then the back side of
    // an identity card.
    virtual void userFinishCapturingDocument(const std::vector<TolvarenzoDocument>& documents) = 0;
    // No journey (journeyIsNotGenerated); the kit's camera screen cannot be loaded, or
    // nothing (or a side without an image) to upload (imageLoadingError); a failed upload
    // (failedToUploadImage); camera access refused (cameraAccessDenied); a camera that is
    // allowed but cannot be used: none, or one whose pictures cannot be opened
    // (cameraUnavailable). The capture's screens are down before a camera error comes.
    virtual void didFinishWithError(TolvarenzoError error) = 0;
    // The service verified the uploaded sides.
    virtual void userFinishCapturingDocumentsWithResponse(
        const std::vector<TolvarenzoDocument>& documents,
        const TolvarenzoDocumentVerificationResponse& response) = 0;
    // A verification step failed or was answered unexpectedly; always serverError.
    virtual void userFinishCapturingDocumentsWithError(
        const std::vector<TolvarenzoDocument>& documents, TolvarenzoError error) = 0;
};

}  // namespace tolvarenzo
