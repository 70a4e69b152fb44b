#include "MountedFrameSource.h"

#include <utility>

#include "FrameOps.h"

namespace tolvarenzo::platform::camera {

namespace {

// The turn from the mounted camera's picture to a phone sensor's, in the terms of a
// connection's turn of a sensor frame: a sensor frame is the upright picture turned a
// quarter counter-clockwise.
VideoOrientation sensorTurn(CameraMounting mounting) {
    switch (mounting) {
        case CameraMounting::upright:
            return VideoOrientation::portraitUpsideDown;  // a quarter counter-clockwise
        case CameraMounting::upsideDown:
            return VideoOrientation::portrait;  // a quarter clockwise
        case CameraMounting::phoneSensorReversed:
            return VideoOrientation::landscapeLeft;  // half round
        case CameraMounting::phoneSensor:
            break;
    }
    return VideoOrientation::landscapeRight;
}

bool isQuarterTurn(CameraMounting mounting) {
    return mounting == CameraMounting::upright || mounting == CameraMounting::upsideDown;
}

class MountedFrameSource final : public FrameSource {
  public:
    MountedFrameSource(std::shared_ptr<FrameSource> inner, CameraMounting mounting)
        : inner_(std::move(inner)), mounting_(mounting), turn_(sensorTurn(mounting)) {}

    std::optional<foundation::Error> open() override { return inner_->open(); }
    void start() override {
        inner_->start();
        // Pushed pictures are turned on their way to the session that listens here.
        inner_->setSink([this](const SourceFrame& frame) { emit(turnedFrame(frame)); });
    }
    void stop() override {
        inner_->setSink(nullptr);
        inner_->stop();
    }
    double frameRate() const override { return inner_->frameRate(); }
    bool pacesItself() const override { return inner_->pacesItself(); }
    std::optional<FrameDimensions> nativeDimensions() const override {
        return turnedDimensions(inner_->nativeDimensions());
    }
    std::optional<SourceFrame> nextFrame(std::optional<FrameDimensions> wanted) override {
        // A size asked of the session's form is the other way round in the camera's.
        auto frame = inner_->nextFrame(turnedDimensions(wanted));
        if (!frame)
            return frame;
        return turnedFrame(*frame);
    }
    std::optional<PhotoOutcome> photo() override {
        auto outcome = inner_->photo();
        if (outcome && outcome->bitmap)
            outcome->bitmap = turned(*outcome->bitmap, turn_);
        return outcome;
    }

  private:
    SourceFrame turnedFrame(const SourceFrame& frame) const {
        return SourceFrame{turned(frame.bitmap, turn_), frame.presentationTime};
    }
    std::optional<FrameDimensions> turnedDimensions(std::optional<FrameDimensions> d) const {
        if (d && isQuarterTurn(mounting_))
            std::swap(d->width, d->height);
        return d;
    }

    const std::shared_ptr<FrameSource> inner_;
    const CameraMounting mounting_;
    const VideoOrientation turn_;
};

}  // namespace

std::shared_ptr<FrameSource> mountedSource(std::shared_ptr<FrameSource> source,
                                           CameraMounting mounting) {
    if (!source || mounting == CameraMounting::phoneSensor)
        return source;
    return std::make_shared<MountedFrameSource>(std::move(source), mounting);
}

}  // namespace tolvarenzo::platform::camera
