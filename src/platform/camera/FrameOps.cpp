#include "FrameOps.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "platform/image/ImageCv.h"

namespace tolvarenzo::platform::camera {

ui::Bitmap scaledToFill(const ui::Bitmap& frame, FrameDimensions size) {
    if (frame.empty() || size.width <= 0 || size.height <= 0 ||
        (frame.width == size.width && frame.height == size.height)) {
        return frame;
    }
    const cv::Mat src = ui::matFromBitmap(frame);
    const double scale = std::max(static_cast<double>(size.width) / frame.width,
                                  static_cast<double>(size.height) / frame.height);
    const int scaledW = std::max(size.width, static_cast<int>(std::ceil(frame.width * scale)));
    const int scaledH = std::max(size.height, static_cast<int>(std::ceil(frame.height * scale)));
    cv::Mat scaled;
    cv::resize(src, scaled, cv::Size(scaledW, scaledH), 0, 0,
               scale < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
    const cv::Rect crop((scaledW - size.width) / 2, (scaledH - size.height) / 2, size.width,
                        size.height);
    return ui::bitmapAdoptingMat(scaled(crop).clone());
}

ui::Bitmap turned(const ui::Bitmap& frame, VideoOrientation orientation) {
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

std::vector<float> lumaSignature(const ui::Bitmap& frame) {
    if (frame.empty()) {
        return {};
    }
    const cv::Mat src = ui::matFromBitmap(frame);
    cv::Mat small;
    cv::resize(src, small, cv::Size(8, 8), 0, 0, cv::INTER_AREA);
    std::vector<float> out;
    out.reserve(64);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const auto& p = small.at<cv::Vec4b>(y, x);
            out.push_back(0.114f * p[0] + 0.587f * p[1] + 0.299f * p[2]);
        }
    }
    return out;
}

}  // namespace tolvarenzo::platform::camera
