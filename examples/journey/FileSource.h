#pragma once

#include <memory>
#include <string>

#include "tolvarenzo/platform/camera/FrameSource.h"

namespace journey {

// The frames of --front-video or --back-video FILE, upright as a desk camera gives them (the
// device says so by its mounting): a single picture (a photograph held up to the camera) frame after frame
// as a still; a video or an image sequence such as "frame%03d.png" played as a video.
std::shared_ptr<tolvarenzo::platform::camera::FrameSource> fileSource(const std::string& path);

}  // namespace journey
