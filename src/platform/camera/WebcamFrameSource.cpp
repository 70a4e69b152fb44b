#include "tolvarenzo/platform/camera/WebcamFrameSource.h"

#include <atomic>
#include <opencv2/videoio.hpp>

#include "platform/image/ImageCv.h"
#include "tolvarenzo/platform/camera/CameraError.h"
#include "tolvarenzo/platform/dispatch/Clock.h"

namespace tolvarenzo::platform::camera {

struct WebcamFrameSource::State {
    int index = 0;
    std::optional<FrameDimensions> requested;
    std::mutex mutex;
    std::unique_ptr<cv::VideoCapture> capture;
    std::optional<FrameDimensions> dimensions;
    double frameRate = 30;
    std::atomic<bool> released{false};  // stop() asked for the camera to be let go
};

WebcamFrameSource::WebcamFrameSource(int index, std::optional<FrameDimensions> requested)
    : state_(std::make_unique<State>()) {
    state_->index = index;
    state_->requested = requested;
}

WebcamFrameSource::~WebcamFrameSource() = default;

std::optional<foundation::Error> WebcamFrameSource::open() {
    std::lock_guard lock(state_->mutex);
    state_->released = false;
    if (state_->capture) {
        return std::nullopt;
    }
    auto failed = [this] {
        auto error = makeCameraError(CameraErrorCode::deviceNotAvailable);
        error.localizedDescription = "Cannot open /dev/video" + std::to_string(state_->index);
        return error;
    };
    try {
        auto capture = std::make_unique<cv::VideoCapture>(state_->index, cv::CAP_V4L2);
        if (!capture->isOpened()) {
            return failed();
        }
        if (state_->requested) {
            capture->set(cv::CAP_PROP_FRAME_WIDTH, state_->requested->width);
            capture->set(cv::CAP_PROP_FRAME_HEIGHT, state_->requested->height);
        }
        state_->dimensions =
            FrameDimensions{static_cast<int>(capture->get(cv::CAP_PROP_FRAME_WIDTH)),
                            static_cast<int>(capture->get(cv::CAP_PROP_FRAME_HEIGHT))};
        const double fps = capture->get(cv::CAP_PROP_FPS);
        state_->frameRate = fps > 0 && fps < 1000 ? fps : 30;
        state_->capture = std::move(capture);
    } catch (const cv::Exception&) {
        return failed();
    }
    return std::nullopt;
}

void WebcamFrameSource::start() {
    // Reopened for each run so that the camera (and its light) is free between runs.
    open();
}

void WebcamFrameSource::stop() {
    state_->released = true;
    // A read under way on the session queue holds the lock; it lets the camera go itself.
    std::unique_lock lock(state_->mutex, std::try_to_lock);
    if (lock.owns_lock() && state_->released) {
        state_->capture.reset();
    }
}

double WebcamFrameSource::frameRate() const {
    std::lock_guard lock(state_->mutex);
    return state_->frameRate;
}

std::optional<FrameDimensions> WebcamFrameSource::nativeDimensions() const {
    std::lock_guard lock(state_->mutex);
    return state_->dimensions;
}

std::optional<SourceFrame> WebcamFrameSource::nextFrame(std::optional<FrameDimensions>) {
    std::lock_guard lock(state_->mutex);
    if (!state_->capture) {
        return std::nullopt;
    }
    cv::Mat mat;
    try {
        // Blocks until the camera has the next frame; the driver reuses its buffers, so the
        // frame is copied into a bitmap of its own.
        if (!state_->capture->read(mat) || mat.empty()) {
            return std::nullopt;
        }
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
    if (state_->released) {
        state_->capture.reset();
        return std::nullopt;
    }
    const auto nanos = dispatch::now().time_since_epoch().count();
    return SourceFrame{ui::bitmapFromMat(mat), MediaTime::make(nanos, 1000000000)};
}

}  // namespace tolvarenzo::platform::camera
