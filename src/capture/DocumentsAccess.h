#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "capture/CaptureFlow.h"

namespace tolvarenzo::capture {

// The kit's own access to the documents entry object's internals.
struct DocumentsAccess {
    // The receiver of the review screen's confirmation: the documents entry object.
    static std::shared_ptr<CameraReviewDelegate> reviewDelegate();
    // For tests: the outcome of a finished capture without running the screens.
    static void setCapture(std::optional<std::vector<TolvarenzoDocument>> documents,
                           std::optional<std::int64_t> currentType);
    // For tests: no delegate, no capture on screen, nothing captured or uploaded.
    static void resetForTesting();
};

}  // namespace tolvarenzo::capture
