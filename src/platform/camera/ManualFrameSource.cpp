/*
 * A frame source driven by hand: callers push bitmaps or solid-colour frames, queue photo outcomes
 * in order, and set the error that open will report. Start and stop only flip a flag that
 * isStarted reads.
 */
#include "tolvarenzo/platform/camera/ManualFrameSource.h"

#include <cstring>

namespace tolvarenzo::platform::camera {

ManualFrameSource::ManualFrameSource(FrameDimensions dimensions) : dimensions_(dimensions) {}

bool ManualFrameSource::push(ui::Bitmap bitmap, MediaTime presentationTime) {
    return emit(SourceFrame{std::move(bitmap), presentationTime});
}

bool ManualFrameSource::pushSolid(MediaTime presentationTime, std::uint32_t bgra) {
    const int w = dimensions_.width;
    const int h = dimensions_.height;
    auto pixels =
        std::shared_ptr<std::uint8_t[]>(new std::uint8_t[static_cast<std::size_t>(w) * h * 4]);
    // The packed value's bytes are laid out highest first, so 0x11223344 fills each pixel with
    // bytes 11, 22, 33, 44 in memory.
    const std::uint8_t px[4] = {
        static_cast<std::uint8_t>(bgra >> 24), static_cast<std::uint8_t>(bgra >> 16),
        static_cast<std::uint8_t>(bgra >> 8), static_cast<std::uint8_t>(bgra)};
    for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h; ++i) {
        std::memcpy(pixels.get() + i * 4, px, 4);
    }
    // The row stride is width times four, so rows are packed with no padding.
    ui::Bitmap bitmap{w, h, w * 4, std::move(pixels)};
    return push(std::move(bitmap), presentationTime);
}

void ManualFrameSource::scriptPhoto(PhotoOutcome outcome) {
    std::lock_guard lock(mutex_);
    photos_.push_back(std::move(outcome));
}

void ManualFrameSource::setOpenError(std::optional<foundation::Error> error) {
    std::lock_guard lock(mutex_);
    openError_ = std::move(error);
}

bool ManualFrameSource::isStarted() const {
    std::lock_guard lock(mutex_);
    return started_;
}

// Returns the scripted error on every call; nullopt means the open succeeds.
std::optional<foundation::Error> ManualFrameSource::open() {
    std::lock_guard lock(mutex_);
    return openError_;
}

void ManualFrameSource::start() {
    std::lock_guard lock(mutex_);
    started_ = true;
}

void ManualFrameSource::stop() {
    std::lock_guard lock(mutex_);
    started_ = false;
}

// Photo outcomes come out in the order they were scripted; the result is nullopt once the queue is
// empty.
std::optional<PhotoOutcome> ManualFrameSource::photo() {
    std::lock_guard lock(mutex_);
    if (photos_.empty()) {
        return std::nullopt;
    }
    PhotoOutcome outcome = std::move(photos_.front());
    photos_.pop_front();
    return outcome;
}

}  // namespace tolvarenzo::platform::camera
