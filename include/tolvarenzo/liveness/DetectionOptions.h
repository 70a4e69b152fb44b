#pragma once

namespace tolvarenzo {

// The challenges of the liveness check, compared and hashed by case (std::hash of an
// enumeration already hashes by case).
enum class DetectionOptions { blink, lookRight, lookLeft, singleFaceDetect, smile };

}  // namespace tolvarenzo
