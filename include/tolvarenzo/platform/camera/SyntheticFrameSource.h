#pragma once

#include <memory>

#include "tolvarenzo/platform/camera/FrameSource.h"
#include "tolvarenzo/platform/camera/SyntheticDocumentScene.h"

namespace tolvarenzo::platform::camera {

// Frames of the synthetic document scene: frame N (counted from the first frame the source
// gave out; the scene goes on while the camera is stopped, so presentation times never run
// backwards) is rendered at the session's preset size (1920x1080 otherwise) with
// presentation time N / frameRate. The card's true corners of any delivered frame can be
// asked afterwards.
class SyntheticFrameSource final : public FrameSource {
  public:
    explicit SyntheticFrameSource(SceneSettings settings = {}, double frameRate = 30,
                                  FrameDimensions dimensions = {1920, 1080});

    const SyntheticDocumentScene& scene() const { return scene_; }
    // Frame index of a presentation time this source gave out.
    std::uint64_t frameIndex(const MediaTime& presentationTime) const;
    // The true corners of the frame delivered at `presentationTime` and that size.
    std::optional<SceneCorners> corners(const MediaTime& presentationTime, int width,
                                        int height) const;

    double frameRate() const override { return frameRate_; }
    std::optional<SourceFrame> nextFrame(std::optional<FrameDimensions> wanted) override;
    std::optional<FrameDimensions> nativeDimensions() const override { return dimensions_; }

  private:
    MediaTime timeOf(std::uint64_t index) const;

    SyntheticDocumentScene scene_;
    double frameRate_;
    FrameDimensions dimensions_;
    std::mutex mutex_;
    std::uint64_t next_ = 0;
};

}  // namespace tolvarenzo::platform::camera
