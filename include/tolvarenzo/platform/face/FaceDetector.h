#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "tolvarenzo/platform/face/Face.h"
#include "tolvarenzo/platform/face/FaceDetectorOptions.h"
#include "tolvarenzo/platform/foundation/Error.h"
#include "tolvarenzo/platform/ui/Image.h"

namespace tolvarenzo::platform::face {

inline constexpr const char* faceErrorDomain = "tolvarenzo.face";
// frameDropped: the detector was busy and a newer picture took this one's place.
enum class FaceErrorCode {
    invalidImage = 1,
    modelUnavailable = 2,
    internalError = 3,
    frameDropped = 4
};

// Finds faces in still images. process() returns at once; the completion runs later on
// the main queue with either the faces (an empty list or nullopt when there are none) or an
// error. Thread-safe.
class FaceDetector {
  public:
    using Completion = std::function<void(std::optional<std::vector<Face>> faces,
                                          std::optional<foundation::Error> error)>;
    using Factory = std::function<std::shared_ptr<FaceDetector>(const FaceDetectorOptions&)>;

    virtual ~FaceDetector() = default;

    // `image`'s stored pixels are turned upright by `orientation` before the search.
    virtual void process(const ui::Image& image, ui::ImageOrientation orientation,
                         Completion completion) = 0;

    // A detector for `options`: the dlib one with its default settings, unless a host or a
    // test installed another factory.
    static std::shared_ptr<FaceDetector> faceDetector(const FaceDetectorOptions& options);
    // Installs `factory`; an empty one puts the dlib detector back.
    static void setFactory(Factory factory);
};

}  // namespace tolvarenzo::platform::face
