#include "tolvarenzo/platform/camera/SyntheticFrameSource.h"

#include <cmath>

#include <opencv2/core.hpp>

#include "FrameTiming.h"

namespace tolvarenzo::platform::camera {

SyntheticFrameSource::SyntheticFrameSource(SceneSettings settings, double frameRate,
                                           FrameDimensions dimensions)
    : scene_(settings),
      frameRate_(frameRate > 0 ? frameRate : 30),
      dimensions_(dimensions),
      page_(settings.page) {}

void SyntheticFrameSource::setPage(ScenePage page) {
    std::lock_guard lock(mutex_);
    page_ = page;
}

ScenePage SyntheticFrameSource::page() const {
    std::lock_guard lock(mutex_);
    return page_;
}

SyntheticDocumentScene SyntheticFrameSource::sceneShowing() const {
    SceneSettings settings = scene_.settings();
    settings.page = page();
    return SyntheticDocumentScene(settings);
}

MediaTime SyntheticFrameSource::timeOf(std::uint64_t index) const {
    return frameTime(index, frameRate_);
}

std::uint64_t SyntheticFrameSource::frameIndex(const MediaTime& presentationTime) const {
    if (!presentationTime.isValid() || presentationTime.value < 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(std::llround(presentationTime.seconds() * frameRate_));
}

std::optional<SceneCorners> SyntheticFrameSource::corners(const MediaTime& presentationTime,
                                                          int width, int height) const {
    // Upright on the portrait screen the frame is `height` wide and `width` high; the sensor
    // frame is that picture turned a quarter counter-clockwise.
    const auto upright =
        sceneShowing().cornersForFrame(frameIndex(presentationTime), height, width);
    if (!upright) {
        return std::nullopt;
    }
    const auto toSensor = [height](ScenePoint p) { return ScenePoint{p.y, height - p.x}; };
    return SceneCorners{toSensor(upright->topLeft), toSensor(upright->topRight),
                        toSensor(upright->bottomRight), toSensor(upright->bottomLeft)};
}

std::optional<SourceFrame> SyntheticFrameSource::nextFrame(std::optional<FrameDimensions> wanted) {
    std::uint64_t index = 0;
    {
        std::lock_guard lock(mutex_);
        index = next_++;
    }
    const FrameDimensions size = wanted.value_or(dimensions_);
    const SceneFrame upright = sceneShowing().render(index, size.height, size.width);
    if (upright.bitmap.empty()) {
        return SourceFrame{upright.bitmap, timeOf(index)};
    }
    const auto& b = upright.bitmap;
    const cv::Mat seen(b.height, b.width, CV_8UC4, const_cast<std::uint8_t*>(b.row(0)),
                       static_cast<std::size_t>(b.stride));
    const int stride = b.height * 4;
    auto pixels = std::make_shared<std::uint8_t[]>(static_cast<std::size_t>(stride) * b.width);
    cv::Mat turned(b.width, b.height, CV_8UC4, pixels.get(), static_cast<std::size_t>(stride));
    cv::rotate(seen, turned, cv::ROTATE_90_COUNTERCLOCKWISE);
    return SourceFrame{ui::Bitmap::fromBuffer(b.height, b.width, stride, std::move(pixels)),
                       timeOf(index)};
}

}  // namespace tolvarenzo::platform::camera
