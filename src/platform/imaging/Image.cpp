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
    auto output = ui::writableBitmap(static_cast<int>(w), static_cast<int>(h));
    try {
        cv::warpPerspective(ui::matFromBitmap(stored), output.mat, transform, output.mat.size(),
                            cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0, 0, 0, 0));
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
    return Image::withBitmap(std::move(output.bitmap));
}

std::optional<Image> resized(const Image& image, int width, int height) {
    if (image.bitmap().empty() || width < 1 || height < 1 || width > maxPerspectiveOutputSide ||
        height > maxPerspectiveOutputSide) {
        return std::nullopt;
    }
    const cv::Mat src = ui::matFromBitmap(image.bitmap());
    const bool shrinking = width <= src.cols && height <= src.rows;
    auto output = ui::writableBitmap(width, height);
    try {
        cv::resize(src, output.mat, output.mat.size(), 0, 0,
                   shrinking ? cv::INTER_AREA : cv::INTER_CUBIC);
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
    return Image::withBitmap(std::move(output.bitmap));
}

namespace {

// Luma in steps of 1/65535 maps through a table: the result depends on luma only, one load per
// pixel keeps a 12 MP image fast, and it differs from the direct formula by far less than one
// output level. Two spare entries: the rounded fixed-point weights may sum to a hair above 1.
constexpr std::uint32_t lumaLevels = 65536;

// `levels` steps of luma from 0 to 1, and spare entries above.
std::vector<std::uint32_t> smoothStepTable(double edge0, double edge1,
                                           std::uint32_t levels = lumaLevels) {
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
    return table;
}

// luma * 65535 in 16.16 fixed point from the stored bytes.
struct LumaWeights {
    static std::uint32_t weight(double w) {
        return static_cast<std::uint32_t>(std::lround(w * 65535.0 / 255.0 * 65536.0));
    }
    std::uint32_t r = weight(0.2126);
    std::uint32_t g = weight(0.7152);
    std::uint32_t b = weight(0.0722);

    std::uint32_t operator()(const std::uint8_t* bgra) const {
        return (bgra[2] * r + bgra[1] * g + bgra[0] * b + 32768u) >> 16;
    }
};

// Gains in 4.12 fixed point: 4096 leaves a pixel as it is.
constexpr int gainShift = 12;
constexpr float gainOne = 1 << gainShift;

// How much each part of a page must be brightened for its paper to come out white: a coarse
// map of gains, one per cell of about 1/128 of the picture's longer side.
struct LightMap {
    cv::Mat gains;  // CV_32F, one per cell
    double cell = 1;
};

// The brightest paper, a few cells of glare aside.
float brightestPaper(const cv::Mat& paper) {
    std::vector<float> levels(paper.begin<float>(), paper.end<float>());
    const auto nth = levels.begin() + static_cast<std::ptrdiff_t>(0.95 * (levels.size() - 1));
    std::nth_element(levels.begin(), nth, levels.end());
    return *nth;
}

// Light fades gradually; a printed area (a photograph, a coloured panel wider than the closing
// reaches) stands behind a sharp edge. So the paper is followed out from its brightest cells
// only across steps of light a shadow's soft edge makes, and a region reached only across a
// sharp drop keeps the light of the paper around it: it is not brightened like a shadow.
void keepLightOffContent(cv::Mat& paper) {
    constexpr float steepestShadowStep = 0.1f;  // change of log light from one cell to the next
    const int rows = paper.rows;
    const int cols = paper.cols;
    cv::Mat logLight;
    cv::log(cv::max(paper, 1e-3f), logLight);
    const float start = 0.95f * brightestPaper(paper);
    std::vector<std::uint8_t> reached(static_cast<std::size_t>(rows) * cols, 0);
    std::vector<int> queue;
    queue.reserve(reached.size());
    for (int i = 0; i < rows * cols; ++i) {
        if (paper.at<float>(i / cols, i % cols) >= start) {
            reached[static_cast<std::size_t>(i)] = 1;
            queue.push_back(i);
        }
    }
    const int steps[4][2] = {{0, 1}, {1, 0}, {0, -1}, {-1, 0}};
    for (std::size_t next = 0; next < queue.size(); ++next) {
        const int r = queue[next] / cols, c = queue[next] % cols;
        for (const auto& d : steps) {
            const int nr = r + d[0], nc = c + d[1];
            if (nr < 0 || nc < 0 || nr >= rows || nc >= cols ||
                reached[static_cast<std::size_t>(nr) * cols + nc] ||
                std::abs(logLight.at<float>(nr, nc) - logLight.at<float>(r, c)) >
                    steepestShadowStep) {
                continue;
            }
            reached[static_cast<std::size_t>(nr) * cols + nc] = 1;
            queue.push_back(nr * cols + nc);
        }
    }
    // The rest takes the light of the nearest paper reached.
    for (std::size_t next = 0; next < queue.size(); ++next) {
        const int r = queue[next] / cols, c = queue[next] % cols;
        for (const auto& d : steps) {
            const int nr = r + d[0], nc = c + d[1];
            if (nr < 0 || nc < 0 || nr >= rows || nc >= cols ||
                reached[static_cast<std::size_t>(nr) * cols + nc]) {
                continue;
            }
            reached[static_cast<std::size_t>(nr) * cols + nc] = 1;
            paper.at<float>(nr, nc) = paper.at<float>(r, c);
            queue.push_back(nr * cols + nc);
        }
    }
}

// The paper's brightness is what remains of the picture's luma once everything darker than its
// surroundings and narrower than a sixth of the longer side is closed over: print, lines and
// small pictures go, a shadow or a fall of light stays. Each part is then brought up to the
// brightest paper's level, and that level to 0.9, gains at most 4. A picture whose brightest
// paper is darker than 0.3 shows no paper to go by (a dark card, a photograph): it is left as
// it is, and between 0.3 and 0.4 the gains fade in. nullopt when no part needs a gain.
std::optional<LightMap> lightMap(const cv::Mat& src) {
    constexpr double cellsAlongLongerSide = 128;
    constexpr float paperWhite = 0.9f;
    constexpr float maxGain = 4;
    constexpr float noPaperBelow = 0.3f;
    constexpr float fullPaperFrom = 0.4f;

    const int longer = std::max(src.cols, src.rows);
    LightMap map;
    map.cell = std::max(1.0, std::ceil(longer / cellsAlongLongerSide));
    const int cell = static_cast<int>(map.cell);
    const int cols = (src.cols + cell - 1) / cell;
    const int rows = (src.rows + cell - 1) / cell;
    // Mean luma per cell from a sparse sample: the light changes slowly, and reading every
    // pixel would cost as much as the step itself.
    const int stride = std::max(1, cell / 4);
    std::vector<double> sums(static_cast<std::size_t>(cols) * rows, 0.0);
    std::vector<int> counts(sums.size(), 0);
    const LumaWeights luma;
    for (int y = 0; y < src.rows; y += stride) {
        const auto* in = src.ptr<std::uint8_t>(y);
        const std::size_t rowBase = static_cast<std::size_t>(y / cell) * cols;
        for (int x = 0; x < src.cols; x += stride) {
            sums[rowBase + x / cell] += luma(in + 4 * x);
            ++counts[rowBase + x / cell];
        }
    }
    cv::Mat means(rows, cols, CV_32F);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            const std::size_t i = static_cast<std::size_t>(r) * cols + c;
            float& v = means.at<float>(r, c);
            if (counts[i] > 0) {
                v = static_cast<float>(sums[i] / counts[i] / (lumaLevels - 1));
            } else if (r > 0 && counts[static_cast<std::size_t>(r) * cols] == 0) {
                // A narrow last row or column that no sample reached takes its neighbour's light.
                v = means.at<float>(r - 1, c);
            } else {
                v = c > 0 ? means.at<float>(r, c - 1) : 1.0f;
            }
        }
    }
    const int radius = std::max(1, static_cast<int>(std::lround(std::max(cols, rows) / 12.0)));
    cv::Mat paper;
    cv::morphologyEx(
        means, paper, cv::MORPH_CLOSE,
        cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * radius + 1, 2 * radius + 1)));
    keepLightOffContent(paper);
    cv::GaussianBlur(paper, paper, cv::Size(), radius / 4.0 + 0.5);

    const float brightest = brightestPaper(paper);
    const float weight =
        std::clamp((brightest - noPaperBelow) / (fullPaperFrom - noPaperBelow), 0.0f, 1.0f);
    if (weight <= 0) {
        return std::nullopt;
    }
    const float lift = std::max(1.0f, paperWhite / brightest);
    map.gains.create(rows, cols, CV_32F);
    bool any = false;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            const float level = std::max(paper.at<float>(r, c), 1e-3f);
            const float gain =
                std::min(maxGain, std::clamp(brightest / level, 1.0f, maxGain) * lift);
            const float g = 1 + weight * (gain - 1);
            map.gains.at<float>(r, c) = g;
            any = any || g * gainOne >= gainOne + 1;
        }
    }
    if (!any) {
        return std::nullopt;
    }
    return map;
}

// Bilinear interpolation between cell centres, clamped at the picture's edges.
struct Taps {
    int first = 0;
    int second = 0;
    float t = 0;
};
Taps tapsAt(int pixel, double cell, int cells) {
    const double f = (pixel + 0.5) / cell - 0.5;
    const int first = std::clamp(static_cast<int>(std::floor(f)), 0, cells - 1);
    return {first, std::min(first + 1, cells - 1),
            static_cast<float>(std::clamp(f - first, 0.0, 1.0))};
}

std::optional<Image> thresholded(const Image& image, double edge0, double edge1, bool levelled) {
    if (image.bitmap().empty() || !std::isfinite(edge0) || !std::isfinite(edge1)) {
        return std::nullopt;
    }
    const LumaWeights luma;
    const cv::Mat src = ui::matFromBitmap(image.bitmap());
    const auto light = levelled ? lightMap(src) : std::nullopt;
    auto output = ui::writableBitmap(src.cols, src.rows);
    cv::Mat& out = output.mat;
    if (!light) {
        const auto table = smoothStepTable(edge0, edge1);
        for (int y = 0; y < src.rows; ++y) {
            const auto* in = src.ptr<std::uint8_t>(y);
            auto* o = out.ptr<std::uint32_t>(y);
            for (int x = 0; x < src.cols; ++x) {
                o[x] = table[luma(in + 4 * x)];
            }
        }
        return Image::withBitmap(std::move(output.bitmap));
    }
    // The gains widened to full rows once (cells across, pixels along), so each picture row
    // only blends two of them.
    const cv::Mat& gains = light->gains;
    cv::Mat wide(gains.rows, src.cols, CV_32F);
    for (int x = 0; x < src.cols; ++x) {
        const Taps h = tapsAt(x, light->cell, gains.cols);
        for (int r = 0; r < gains.rows; ++r) {
            wide.at<float>(r, x) =
                (gains.at<float>(r, h.first) * (1 - h.t) + gains.at<float>(r, h.second) * h.t) *
                gainOne;
        }
    }
    // Signed, so the conversion from float vectorises.
    std::vector<std::int32_t> rowGains(static_cast<std::size_t>(src.cols));
    // Brightened luma in steps of 1/4095: a table that small stays in the nearest cache, and a
    // step changes the output by a fifth of a level at most.
    constexpr int coarseShift = 4;
    constexpr std::uint32_t coarseLevels = lumaLevels >> coarseShift;
    const auto coarse = smoothStepTable(edge0, edge1, coarseLevels);
    for (int y = 0; y < src.rows; ++y) {
        const Taps v = tapsAt(y, light->cell, gains.rows);
        const auto* a = wide.ptr<float>(v.first);
        const auto* b = wide.ptr<float>(v.second);
        const float t = v.t;
        std::int32_t* g = rowGains.data();
        for (int x = 0; x < src.cols; ++x) {
            g[x] = static_cast<std::int32_t>(a[x] + (b[x] - a[x]) * t + 0.5f);
        }
        const auto* in = src.ptr<std::uint8_t>(y);
        auto* o = out.ptr<std::uint32_t>(y);
        for (int x = 0; x < src.cols; ++x) {
            const std::uint32_t lifted = (luma(in + 4 * x) * static_cast<std::uint32_t>(g[x]) +
                                          (1u << (gainShift + coarseShift - 1))) >>
                                         (gainShift + coarseShift);
            o[x] = coarse[std::min(lifted, coarseLevels)];
        }
    }
    return Image::withBitmap(std::move(output.bitmap));
}

}  // namespace

std::optional<Image> lumaThreshold(const Image& image, double edge0, double edge1) {
    return thresholded(image, edge0, edge1, false);
}

std::optional<Image> levelledLumaThreshold(const Image& image, double edge0, double edge1) {
    return thresholded(image, edge0, edge1, true);
}

}  // namespace tolvarenzo::platform::imaging
