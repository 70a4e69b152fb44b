#pragma once

#include <memory>

#include "tolvarenzo/platform/camera/FrameSource.h"
#include "tolvarenzo/platform/camera/SyntheticDocumentScene.h"

namespace tolvarenzo::platform::camera {

// Frames of the synthetic document scene as a phone's back camera sees a document held up
// in front of it: frame N (counted from the first frame the source gave out; the scene goes
// on while the camera is stopped, so presentation times never run backwards) is the scene
// as the person sees it on the portrait screen, rendered upright at the session's preset
// size (1920x1080 otherwise) turned a quarter, then delivered as the phone's landscape
// sensor gives it: turned a quarter counter-clockwise, so that the quarter clockwise turn
// for the portrait screen shows the document upright and landscape. Its presentation time
// is N / frameRate. The card's true corners of any delivered frame can be asked afterwards.
class SyntheticFrameSource final : public FrameSource {
  public:
    explicit SyntheticFrameSource(SceneSettings settings = {}, double frameRate = 30,
                                  FrameDimensions dimensions = {1920, 1080});

    // The upright scene, seen on the portrait screen (its page is the one first shown).
    const SyntheticDocumentScene& scene() const { return scene_; }
    // Frame index of a presentation time this source gave out.
    std::uint64_t frameIndex(const MediaTime& presentationTime) const;
    // The true corners of the frame delivered at `presentationTime` and that sensor size, in
    // the delivered frame's pixels; the order follows the document as printed.
    std::optional<SceneCorners> corners(const MediaTime& presentationTime, int width,
                                        int height) const;

    // The page shown from the next frame on: a person turning the card over, for instance.
    // Any thread.
    void setPage(ScenePage page);
    ScenePage page() const;

    double frameRate() const override { return frameRate_; }
    std::optional<SourceFrame> nextFrame(std::optional<FrameDimensions> wanted) override;
    std::optional<FrameDimensions> nativeDimensions() const override { return dimensions_; }

  private:
    MediaTime timeOf(std::uint64_t index) const;

    SyntheticDocumentScene sceneShowing() const;

    SyntheticDocumentScene scene_;
    double frameRate_;
    FrameDimensions dimensions_;
    mutable std::mutex mutex_;
    std::uint64_t next_ = 0;
    ScenePage page_;
};

}  // namespace tolvarenzo::platform::camera
