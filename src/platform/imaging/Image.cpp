#include "tolvarenzo/platform/imaging/Image.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "platform/image/ImageCv.h"

namespace tolvarenzo::platform::imaging {

ui::ImageOrientation imageOrientation(ImagePropertyOrientation o) {
    // Both enumerations describe the same eight EXIF turns.
    return ui::orientationFromExif(static_cast<int>(rawValue(o)))
        .value_or(ui::ImageOrientation::up);
}

ImagePropertyOrientation propertyOrientation(ui::ImageOrientation o) {
    return fromRawValue<ImagePropertyOrientation>(
               static_cast<std::uint32_t>(ui::exifOrientation(o)))
        .value_or(ImagePropertyOrientation::up);
}

struct Image::Upright {
    std::once_flag once;
    ui::Bitmap bitmap;
};

Image::Image(ui::Bitmap stored, ImagePropertyOrientation orientation)
    : stored_(std::move(stored)), orientation_(orientation) {
    if (orientation_ != ImagePropertyOrientation::up && !stored_.empty()) {
        upright_ = std::make_shared<Upright>();
    } else {
        orientation_ = ImagePropertyOrientation::up;
    }
}

Image Image::withBitmap(ui::Bitmap bitmap) {
    return Image(std::move(bitmap), ImagePropertyOrientation::up);
}

std::optional<Image> Image::withImage(const ui::Image& image) {
    if (image.bitmap().empty()) {
        return std::nullopt;
    }
    return Image(image.bitmap(), ImagePropertyOrientation::up);
}

namespace {

bool swapsSides(ImagePropertyOrientation o) {
    return rawValue(o) >= 5;
}

// Where the point (u, v) of the upright picture (top-left origin, pixel edges on whole
// numbers) lies in the stored pixels of `width` × `height`, for each turn of turnUpright.
cv::Point2d storedPoint(ImagePropertyOrientation o, double u, double v, double width,
                        double height) {
    switch (o) {
        case ImagePropertyOrientation::up:
            return {u, v};
        case ImagePropertyOrientation::upMirrored:
            return {width - u, v};
        case ImagePropertyOrientation::down:
            return {width - u, height - v};
        case ImagePropertyOrientation::downMirrored:
            return {u, height - v};
        case ImagePropertyOrientation::leftMirrored:
            return {v, u};
        case ImagePropertyOrientation::left:
            return {width - v, u};
        case ImagePropertyOrientation::rightMirrored:
            return {width - v, height - u};
        case ImagePropertyOrientation::right:
            return {v, height - u};
    }
    return {u, v};
}

}  // namespace

graphics::Rect Image::extent() const {
    return {0, 0, static_cast<double>(width()), static_cast<double>(height())};
}
int Image::width() const {
    if (stored_.empty()) {
        return 0;
    }
    return swapsSides(orientation_) ? stored_.height : stored_.width;
}
int Image::height() const {
    if (stored_.empty()) {
        return 0;
    }
    return swapsSides(orientation_) ? stored_.width : stored_.height;
}

Image Image::oriented(ImagePropertyOrientation orientation) const {
    if (orientation == ImagePropertyOrientation::up || stored_.empty()) {
        return *this;
    }
    if (orientation_ == ImagePropertyOrientation::up) {
        return Image(stored_, orientation);
    }
    // A second turn applies to the turned pixels.
    return Image(bitmap(), orientation);
}

const ui::Bitmap& Image::bitmap() const {
    if (!upright_) {
        return stored_;
    }
    std::call_once(upright_->once, [this] {
        const cv::Mat turned =
            ui::turnUpright(ui::matFromBitmap(stored_), imageOrientation(orientation_));
        upright_->bitmap = ui::bitmapAdoptingMat(turned.isContinuous() ? turned : turned.clone());
    });
    return upright_->bitmap;
}

std::optional<ui::Bitmap> Context::createBitmap(const Image& image, graphics::Rect rect) const {
    if (image.bitmap().empty()) {
        return std::nullopt;
    }
    const graphics::Rect r = rect.standardized();
    if (!std::isfinite(r.minX()) || !std::isfinite(r.minY()) || !std::isfinite(r.maxX()) ||
        !std::isfinite(r.maxY())) {
        return std::nullopt;
    }
    const double h = image.height();
    // Rows count from the top in memory; the rectangle counts from the bottom.
    const double left = std::max(0.0, std::floor(r.minX()));
    const double right = std::min(static_cast<double>(image.width()), std::ceil(r.maxX()));
    const double top = std::max(0.0, std::floor(h - r.maxY()));
    const double bottom = std::min(h, std::ceil(h - r.minY()));
    if (right <= left || bottom <= top) {
        return std::nullopt;
    }
    if (left == 0 && top == 0 && right == image.width() && bottom == h) {
        return image.bitmap();
    }
    const cv::Rect roi(static_cast<int>(left), static_cast<int>(top),
                       static_cast<int>(right - left), static_cast<int>(bottom - top));
    return ui::bitmapAdoptingMat(ui::matFromBitmap(image.bitmap())(roi).clone());
}

std::optional<Image> perspectiveCorrected(const Image& image, graphics::Point topLeft,
                                          graphics::Point topRight, graphics::Point bottomLeft,
                                          graphics::Point bottomRight) {
    if (image.storedBitmap().empty()) {
        return std::nullopt;
    }
    const std::array<graphics::Point, 4> corners = {topLeft, topRight, bottomRight, bottomLeft};
    for (const auto& p : corners) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
            return std::nullopt;
        }
    }
    const auto length = [](graphics::Point a, graphics::Point b) {
        return std::hypot(a.x - b.x, a.y - b.y);
    };
    const double w =
        std::round(std::max(length(topLeft, topRight), length(bottomLeft, bottomRight)));
    const double h =
        std::round(std::max(length(topLeft, bottomLeft), length(topRight, bottomRight)));
    if (w < 1 || h < 1 || w > maxPerspectiveOutputSide || h > maxPerspectiveOutputSide) {
        return std::nullopt;
    }
    // The warp reads the stored pixels through the image's turn, so a turned photograph is
    // never turned as a whole. OpenCV puts pixel centres on whole numbers, the bottom-left
    // space puts pixel edges there: flip y, carry into the stored pixels, shift by half a
    // pixel.
    const double imageHeight = image.height();
    const auto& stored = image.storedBitmap();
    std::array<cv::Point2f, 4> src;
    for (std::size_t i = 0; i < 4; ++i) {
        const cv::Point2d p = storedPoint(image.storedOrientation(), corners[i].x,
                                          imageHeight - corners[i].y, stored.width, stored.height);
        src[i] = cv::Point2f(static_cast<float>(p.x - 0.5), static_cast<float>(p.y - 0.5));
    }
    const auto fw = static_cast<float>(w);
    const auto fh = static_cast<float>(h);
    const std::array<cv::Point2f, 4> dst = {
        cv::Point2f(-0.5f, -0.5f), cv::Point2f(fw - 0.5f, -0.5f), cv::Point2f(fw - 0.5f, fh - 0.5f),
        cv::Point2f(-0.5f, fh - 0.5f)};
    const cv::Mat transform = cv::getPerspectiveTransform(src.data(), dst.data());
    if (transform.empty() || !cv::checkRange(transform)) {
        return std::nullopt;
    }
    cv::Mat out;
    try {
        cv::warpPerspective(ui::matFromBitmap(stored), out, transform,
                            cv::Size(static_cast<int>(w), static_cast<int>(h)), cv::INTER_LINEAR,
                            cv::BORDER_CONSTANT, cv::Scalar(0, 0, 0, 0));
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
    return Image::withBitmap(ui::bitmapAdoptingMat(std::move(out)));
}

std::optional<Image> resized(const Image& image, int width, int height) {
    if (image.bitmap().empty() || width < 1 || height < 1 || width > maxPerspectiveOutputSide ||
        height > maxPerspectiveOutputSide) {
        return std::nullopt;
    }
    const cv::Mat src = ui::matFromBitmap(image.bitmap());
    const bool shrinking = width <= src.cols && height <= src.rows;
    cv::Mat out;
    try {
        cv::resize(src, out, cv::Size(width, height), 0, 0,
                   shrinking ? cv::INTER_AREA : cv::INTER_CUBIC);
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
    return Image::withBitmap(ui::bitmapAdoptingMat(std::move(out)));
}

std::optional<Image> lumaThreshold(const Image& image, double edge0, double edge1) {
    if (image.bitmap().empty() || !std::isfinite(edge0) || !std::isfinite(edge1)) {
        return std::nullopt;
    }
    // The result depends on luma only: a table over luma in steps of 1/65535 (whole opaque
    // pixels, so one load per pixel) keeps a 12 MP image fast and differs from the direct
    // formula by far less than one output level.
    constexpr std::uint32_t levels = 65536;
    // Two spare entries: the rounded fixed-point weights may sum to a hair above 1.
    std::vector<std::uint32_t> table(levels + 2);
    for (std::uint32_t i = 0; i < table.size(); ++i) {
        const double luma = std::min(1.0, i / double(levels - 1));
        double s;
        if (edge1 == edge0) {
            s = luma < edge0 ? 0.0 : 1.0;
        } else {
            const double t = std::clamp((luma - edge0) / (edge1 - edge0), 0.0, 1.0);
            s = t * t * (3 - 2 * t);
        }
        const auto v = static_cast<std::uint32_t>(std::lround(s * 255.0));
        table[i] =
            0xFF000000u | (v << 16) | (v << 8) | v;  // B, G, R = v, alpha 255 (little-endian BGRA)
    }
    // luma * 65535 in 16.16 fixed point from the stored bytes.
    const auto weight = [](double w) {
        return static_cast<std::uint32_t>(std::lround(w * 65535.0 / 255.0 * 65536.0));
    };
    const std::uint32_t wr = weight(0.2126);
    const std::uint32_t wg = weight(0.7152);
    const std::uint32_t wb = weight(0.0722);
    const cv::Mat src = ui::matFromBitmap(image.bitmap());
    cv::Mat out(src.rows, src.cols, CV_8UC4);
    for (int y = 0; y < src.rows; ++y) {
        const auto* in = src.ptr<std::uint8_t>(y);
        auto* o = out.ptr<std::uint32_t>(y);
        for (int x = 0; x < src.cols; ++x) {
            const std::uint32_t index =
                (in[4 * x + 2] * wr + in[4 * x + 1] * wg + in[4 * x] * wb + 32768u) >> 16;
            o[x] = table[index];
        }
    }
    return Image::withBitmap(ui::bitmapAdoptingMat(std::move(out)));
}

}  // namespace tolvarenzo::platform::imaging
