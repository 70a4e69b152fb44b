/*
 * Wraps a frame source to make an upright camera look like a phone sensor: each frame is turned a
 * quarter counter-clockwise and the reported native size has width and height swapped to match,
 * while opening, starting, stopping, rate and pacing pass straight to the inner source.
 */
#pragma once

#include <memory>
#include <optional>
#include <utility>

#include <opencv2/core.hpp>

#include "tolvarenzo/platform/camera/FrameSource.h"
#include "tolvarenzo/platform/ui/Image.h"

namespace journey {

namespace camera = tolvarenzo::platform::camera;
namespace ui = tolvarenzo::platform::ui;

// A camera or video that shows its scene upright, as a phone camera's sensor would deliver
// it: turned a quarter counter-clockwise, so that a portrait connection turns it back.
class UprightSource final : public camera::FrameSource {
  public:
    explicit UprightSource(std::shared_ptr<camera::FrameSource> inner) : inner_(std::move(inner)) {}

    std::optional<tolvarenzo::platform::foundation::Error> open() override {
        return inner_->open();
    }
    void start() override { inner_->start(); }
    void stop() override { inner_->stop(); }
    double frameRate() const override { return inner_->frameRate(); }
    bool pacesItself() const override { return inner_->pacesItself(); }
    std::optional<camera::FrameDimensions> nativeDimensions() const override {
        // A 640x480 source reports 480x640, the size of the turned frames.
        auto d = inner_->nativeDimensions();
        if (d)
            std::swap(d->width, d->height);
        return d;
    }
    std::optional<camera::SourceFrame> nextFrame(std::optional<camera::FrameDimensions>) override {
        // The requested size is ignored and the inner source delivers its own, because the turn
        // happens afterwards.
        auto frame = inner_->nextFrame(std::nullopt);
        // A missing or empty frame is passed on unchanged.
        if (!frame || frame->bitmap.empty())
            return frame;
        const auto& b = frame->bitmap;
        // Wraps the bitmap's pixels without copying, four bytes per pixel with the bitmap's stride
        // as row step; cv::Mat takes a non-const pointer but only reads here.
        cv::Mat upright(b.height, b.width, CV_8UC4, const_cast<std::uint8_t*>(b.row(0)),
                        static_cast<std::size_t>(b.stride));
        cv::Mat turned;
        cv::rotate(upright, turned, cv::ROTATE_90_COUNTERCLOCKWISE);
        // turned owns its pixels only until return, so the frame's bitmap is built from them here,
        // e.g. 480 wide and 640 high for a 640x480 input.
        frame->bitmap = ui::Bitmap::copyOf(turned.cols, turned.rows,
                                           static_cast<int>(turned.step[0]), turned.data);
        return frame;
    }

  private:
    std::shared_ptr<camera::FrameSource> inner_;
};

}  // namespace journey
