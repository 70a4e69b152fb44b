#pragma once

// A camera's pictures turned from how it is mounted into a phone sensor's form.

#include <memory>

#include "tolvarenzo/platform/camera/CameraTypes.h"
#include "tolvarenzo/platform/camera/FrameSource.h"

namespace tolvarenzo::platform::camera {

// `source` itself for a phone sensor; otherwise a source giving its pictures (pulled,
// pushed and photographs) turned as a phone sensor's would come.
std::shared_ptr<FrameSource> mountedSource(std::shared_ptr<FrameSource> source,
                                           CameraMounting mounting);

}  // namespace tolvarenzo::platform::camera
