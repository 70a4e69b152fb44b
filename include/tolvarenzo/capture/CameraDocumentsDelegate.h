#pragma once

#include <vector>

#include "tolvarenzo/records/TolvarenzoDocument.h"

namespace tolvarenzo {

// Receives what the storyboard document camera produces, on the main queue.
class CameraDocumentsDelegate {
  public:
    virtual ~CameraDocumentsDelegate() = default;

    // The close button was pressed.
    virtual void documentsCameraClosed() = 0;
    // Every side has been photographed; the documents are in capture order, front first.
    virtual void documentsCameraCaptured(const std::vector<TolvarenzoDocument>& documents) = 0;
};

}  // namespace tolvarenzo
