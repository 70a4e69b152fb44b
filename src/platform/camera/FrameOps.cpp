/*
 * OpenCV-based bitmap helpers for camera frames: scale and centre-crop to a size, turn a frame for
 * an orientation, map an orientation to a photo tag, and reduce a frame to an 8×8 brightness
 * signature. Each helper converts the bitmap to a cv::Mat and back, and returns an empty frame
 * unchanged.
 */
#include "FrameOps.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <opencv2/imgproc.hpp>

#include "platform/image/ImageCv.h"

namespace tolvarenzo::platform::camera {

// Scales the frame until it covers the target, then crops the centre. For example, 640×360 to
// 1280×1080 gives a scale of max(2, 3) = 3, a 1920×1080 frame, and a crop starting at x = 320, y =
// 0.
ui::Bitmap scaledToFill(const ui::Bitmap& frame, FrameDimensions size) {
    if (frame.empty() || size.width <= 0 || size.height <= 0 ||
        (frame.width == size.width && frame.height == size.height)) {
        return frame;
    }
    const cv::Mat src = ui::matFromBitmap(frame);
    const double scale = std::max(static_cast<double>(size.width) / frame.width,
                                  static_cast<double>(size.height) / frame.height);
    // The max keeps rounding from leaving either side a pixel short of the target.
    const int scaledW = std::max(size.width, static_cast<int>(std::ceil(frame.width * scale)));
    const int scaledH = std::max(size.height, static_cast<int>(std::ceil(frame.height * scale)));
    cv::Mat scaled;
    // INTER_AREA is used when shrinking and INTER_LINEAR when enlarging.
    cv::resize(src, scaled, cv::Size(scaledW, scaledH), 0, 0,
               scale < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
    const cv::Rect crop((scaledW - size.width) / 2, (scaledH - size.height) / 2, size.width,
                        size.height);
    // The crop is cloned so the bitmap owns its own pixels rather than a view into scaled.
    return ui::bitmapAdoptingMat(scaled(crop).clone());
}

ui::Bitmap turned(const ui::Bitmap& frame, VideoOrientation orientation) {
    // landscapeRight leaves the pixels as they are; each other orientation is turned here.
    if (frame.empty() || orientation == VideoOrientation::landscapeRight) {
        return frame;
    }
    const cv::Mat src = ui::matFromBitmap(frame);
    cv::Mat out;
    switch (orientation) {
        case VideoOrientation::portrait:
            cv::rotate(src, out, cv::ROTATE_90_CLOCKWISE);
            break;
        case VideoOrientation::portraitUpsideDown:
            cv::rotate(src, out, cv::ROTATE_90_COUNTERCLOCKWISE);
            break;
        case VideoOrientation::landscapeLeft:
            cv::rotate(src, out, cv::ROTATE_180);
            break;
        case VideoOrientation::landscapeRight:
            return frame;
    }
    return ui::bitmapAdoptingMat(std::move(out));
}

// Maps each orientation to the tag for a photo stored unturned. landscapeRight, like any unmatched
// value, maps to up.
ui::ImageOrientation photoTag(VideoOrientation orientation) {
    switch (orientation) {
        case VideoOrientation::portrait:
            return ui::ImageOrientation::right;
        case VideoOrientation::portraitUpsideDown:
            return ui::ImageOrientation::left;
        case VideoOrientation::landscapeLeft:
            return ui::ImageOrientation::down;
        case VideoOrientation::landscapeRight:
            break;
    }
    return ui::ImageOrientation::up;
}

// Returns 64 cell averages in row-major 8×8 order. Each average weights the B, G and R bytes of
// 4-channel pixels by 0.114, 0.587 and 0.299.
std::vector<float> lumaSignature(const ui::Bitmap& frame) {
    if (frame.empty()) {
        return {};
    }
    const cv::Mat src = ui::matFromBitmap(frame);
    // Runs on every camera frame: a grid of samples per cell tells a new picture from the
    // last as well as every pixel would, at a sixteenth of the cost for a 1080p frame.
    const int step = std::max(1, std::min(src.cols, src.rows) / 256);
    std::vector<float> out;
    out.reserve(64);
    for (int cy = 0; cy < 8; ++cy) {
        const int y0 = cy * src.rows / 8;
        // Each cell spans at least one row, so a frame under 8 rows tall still fills every cell.
        // The row limit in the loop keeps reads inside the frame.
        const int y1 = std::max(y0 + 1, (cy + 1) * src.rows / 8);
        for (int cx = 0; cx < 8; ++cx) {
            const int x0 = cx * src.cols / 8;
            const int x1 = std::max(x0 + 1, (cx + 1) * src.cols / 8);
            std::uint64_t b = 0, g = 0, r = 0, n = 0;
            for (int y = y0; y < y1 && y < src.rows; y += step) {
                const auto* row = src.ptr<cv::Vec4b>(y);
                for (int x = x0; x < x1 && x < src.cols; x += step) {
                    b += row[x][0];
                    g += row[x][1];
                    r += row[x][2];
                    ++n;
                }
            }
            // The count is floored at one so the division never divides by zero.
            const float count = static_cast<float>(std::max<std::uint64_t>(n, 1));
            out.push_back((0.114f * static_cast<float>(b) + 0.587f * static_cast<float>(g) +
                           0.299f * static_cast<float>(r)) /
                          count);
        }
    }
    return out;
}

}  // namespace tolvarenzo::platform::camera
