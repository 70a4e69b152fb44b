#include "DocumentMask.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <opencv2/core/softfloat.hpp>
#include <opencv2/imgproc.hpp>

#include "RectangleGeometry.h"

namespace tolvarenzo::platform::vision::detail {
namespace {

// Source pixel `source` counts towards target pixel `target` with `weight`.
struct AreaTap {
    int source;
    int target;
    float weight;
};

// The weights of averaging `from` pixels down to `to` by area, in target order: each target
// pixel the mean of the source pixels it covers, one it covers in part weighted by that part
// (as OpenCV lays them out, so that the sums come out the same).
std::vector<AreaTap> areaTaps(int from, int to) {
    const double scale = static_cast<double>(from) / to;
    std::vector<AreaTap> taps;
    taps.reserve(static_cast<std::size_t>(from + to));
    for (int t = 0; t < to; ++t) {
        const double begin = t * scale;
        const double end = begin + scale;
        const double cell = std::min(scale, from - begin);
        const int last = std::min(static_cast<int>(std::floor(end)), from - 1);
        const int first = std::min(static_cast<int>(std::ceil(begin)), last);
        if (first - begin > 1e-3)
            taps.push_back({first - 1, t, static_cast<float>((first - begin) / cell)});
        for (int s = first; s < last; ++s) taps.push_back({s, t, static_cast<float>(1.0 / cell)});
        if (end - last > 1e-3)
            taps.push_back(
                {last, t, static_cast<float>(std::min(std::min(end - last, 1.0), cell) / cell)});
    }
    return taps;
}

// The shrink's loops read a frame no other thread writes and buffers of their own; the thread
// sanitizer's check of every access would make a frame's search several times slower in the
// checked build (whose window tests search live camera frames), for nothing to find.
#define TOLVARENZO_UNCHECKED_BY_THREAD_SANITIZER __attribute__((no_sanitize("thread")))
// The widest vectors the processor has, chosen when the library loads; the same arithmetic. Not
// in a sanitizer's build: the loader makes the choice before the sanitizer's runtime is up, and
// the instrumented chooser would crash.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define TOLVARENZO_WIDEST_VECTORS
#else
#define TOLVARENZO_WIDEST_VECTORS __attribute__((target_clones("avx2", "default")))
#endif

// sum += weight × row, over `n` values. In blocks of a fixed length, which the compiler turns
// into vector instructions.
TOLVARENZO_UNCHECKED_BY_THREAD_SANITIZER TOLVARENZO_WIDEST_VECTORS void addWeighted(
    const std::uint8_t* __restrict row, float weight, float* __restrict sum, int n) {
    constexpr int block = 16;
    int i = 0;
    for (; i + block <= n; i += block) {
        for (int j = 0; j < block; ++j) sum[i + j] += weight * row[i + j];
    }
    for (; i < n; ++i) sum[i] += weight * row[i];
}

// sum = weight × row, for a target row's first tap: the same sums as adding to zeros, without
// clearing the row first.
TOLVARENZO_UNCHECKED_BY_THREAD_SANITIZER TOLVARENZO_WIDEST_VECTORS void setWeighted(
    const std::uint8_t* __restrict row, float weight, float* __restrict sum, int n) {
    for (int i = 0; i < n; ++i) sum[i] = weight * row[i];
}

// One row of a halving: each pixel of `out` (`values` bytes) the mean of a 2×2 block of the rows
// `upper` and `lower`, halves rounded up as cv::resize's INTER_AREA halving rounds them.
TOLVARENZO_UNCHECKED_BY_THREAD_SANITIZER TOLVARENZO_WIDEST_VECTORS void halveRow(
    const std::uint8_t* __restrict upper, const std::uint8_t* __restrict lower, int values,
    std::uint8_t* __restrict out) {
    for (int i = 0; i < values; i += 4) {
        for (int c = 0; c < 4; ++c) {
            const int j = 2 * i + c;
            out[i + c] = static_cast<std::uint8_t>(
                (upper[j] + upper[j + 4] + lower[j] + lower[j + 4] + 2) >> 2);
        }
    }
}

// The source pixel a target pixel of a linear shrink starts from, and its own and its
// neighbour's weights in 8-bit fixed point.
struct LinearTap {
    int offset;
    std::uint16_t first;
    std::uint16_t second;
};

// One target row from its two source rows: each row blended across in 16 bits, the two
// blended down in 32, rounded to a byte, as OpenCV does it.
TOLVARENZO_UNCHECKED_BY_THREAD_SANITIZER void blendRowPlain(
    const std::uint8_t* upper, const std::uint8_t* lower, const LinearTap* across, int width,
    std::uint32_t first, std::uint32_t second, std::uint8_t* out) {
    for (int x = 0; x < width; ++x) {
        const LinearTap& t = across[x];
        const std::uint8_t* a = upper + 4 * t.offset;
        const std::uint8_t* b = lower + 4 * t.offset;
        for (int c = 0; c < 4; ++c) {
            const std::uint32_t ha = a[c] * t.first + a[c + 4] * t.second;
            const std::uint32_t hb = b[c] * t.first + b[c + 4] * t.second;
            out[4 * x + c] = static_cast<std::uint8_t>((ha * first + hb * second + 32768u) >> 16);
        }
    }
}

#if defined(__x86_64__)
// The same sums a pixel at a time in vector registers: each channel next to its neighbour's,
// multiplied by the two weights and added in one step.
TOLVARENZO_UNCHECKED_BY_THREAD_SANITIZER __attribute__((target("avx2"))) void blendRowAvx2(
    const std::uint8_t* upper, const std::uint8_t* lower, const LinearTap* across, int width,
    std::uint32_t first, std::uint32_t second, std::uint8_t* out) {
    const __m128i down = _mm_set1_epi32(static_cast<int>(first));
    const __m128i downNext = _mm_set1_epi32(static_cast<int>(second));
    const __m128i half = _mm_set1_epi32(32768);
    for (int x = 0; x < width; ++x) {
        const LinearTap& t = across[x];
        const __m128i weights = _mm_set1_epi32(static_cast<int>(t.first | (t.second << 16)));
        __m128i a = _mm_cvtepu8_epi16(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(upper + 4 * t.offset)));
        __m128i b = _mm_cvtepu8_epi16(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(lower + 4 * t.offset)));
        a = _mm_unpacklo_epi16(a, _mm_srli_si128(a, 8));
        b = _mm_unpacklo_epi16(b, _mm_srli_si128(b, 8));
        const __m128i sum = _mm_add_epi32(_mm_mullo_epi32(_mm_madd_epi16(a, weights), down),
                                          _mm_mullo_epi32(_mm_madd_epi16(b, weights), downNext));
        __m128i v = _mm_srli_epi32(_mm_add_epi32(sum, half), 16);
        v = _mm_packus_epi16(_mm_packus_epi32(v, v), v);
        const int pixel = _mm_cvtsi128_si32(v);
        std::memcpy(out + 4 * x, &pixel, sizeof pixel);
    }
}
#endif

void blendRow(const std::uint8_t* upper, const std::uint8_t* lower, const LinearTap* across,
              int width, std::uint32_t first, std::uint32_t second, std::uint8_t* out) {
    // Chosen at the first call, not by the loader, so the sanitizers' builds test this path too.
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        return blendRowAvx2(upper, lower, across, width, first, second, out);
#endif
    blendRowPlain(upper, lower, across, width, first, second, out);
}

// cv::resize's INTER_LINEAR_EXACT shrink of a BGRA picture by one scale both ways, made a target
// row at a time just after another pass has read that row's two source rows: the frame then
// comes from memory once for both shrinks. Done only where every target pixel lies between two
// source pixels (any real shrink of a frame); `exact()` tells, and cv::resize does the rest.
class ExactLinearShrink {
  public:
    ExactLinearShrink(const cv::Mat& bgra, double scale)
        : pixels_(bgra.data),
          step_(bgra.step[0]),
          size_(cv::saturate_cast<int>(bgra.cols * scale),
                cv::saturate_cast<int>(bgra.rows * scale)) {
        exact_ = size_.width > 0 && size_.height > 0 &&
                 taps(bgra.cols, size_.width, scale, across_) &&
                 taps(bgra.rows, size_.height, scale, down_);
    }

    bool exact() const { return exact_; }
    cv::Size size() const { return size_; }

    // Makes every target row not yet made whose source rows all lie at or above `row`.
    void rowsUpTo(int row, cv::Mat& out) {
        for (; next_ < size_.height && down_[static_cast<std::size_t>(next_)].offset + 1 <= row;
             ++next_)
            makeRow(next_, out);
    }

  private:
    // The weights as OpenCV reckons them, in its exactly rounded doubles.
    using Tap = LinearTap;

    static bool taps(int from, int to, double scale, std::vector<Tap>& out) {
        const cv::softdouble step = cv::softdouble::one() / cv::softdouble(scale);
        const cv::softdouble half(0.5);
        out.resize(static_cast<std::size_t>(to));
        for (int t = 0; t < to; ++t) {
            const cv::softdouble at = step * (cv::softdouble(t) + half) - half;
            const int offset = cvFloor(at);
            if (offset < 0 || offset >= from - 1)
                return false;
            const cv::softdouble part = at - cv::softdouble(offset);
            const auto second = static_cast<std::uint16_t>(
                part.getSign() ? 0 : cvRound(part * cv::softdouble(256)));
            out[static_cast<std::size_t>(t)] = {offset, static_cast<std::uint16_t>(256 - second),
                                                second};
        }
        return true;
    }

    void makeRow(int y, cv::Mat& out) const {
        const Tap& down = down_[static_cast<std::size_t>(y)];
        const std::uint8_t* upper = pixels_ + static_cast<std::size_t>(down.offset) * step_;
        blendRow(upper, upper + step_, across_.data(), size_.width, down.first, down.second,
                 out.ptr<std::uint8_t>(y));
    }

    const std::uint8_t* pixels_;
    std::size_t step_;
    cv::Size size_;
    std::vector<Tap> across_;
    std::vector<Tap> down_;
    bool exact_ = false;
    int next_ = 0;
};

// The shrink by a fraction of `bgra`, or of its halving when `halve` (its rows halved as they
// are needed: the halved picture is never stored, and the frame is read once).
// `linear`, when given, makes its rows into `linearOut` as the frame's rows are read.
TOLVARENZO_UNCHECKED_BY_THREAD_SANITIZER void shrinkByFraction(const cv::Mat& bgra, bool halve,
                                                               cv::Mat& out, cv::Size size,
                                                               ExactLinearShrink* linear,
                                                               cv::Mat* linearOut) {
    const int cols = halve ? bgra.cols / 2 : bgra.cols;
    const int rows = halve ? bgra.rows / 2 : bgra.rows;
    // Down the columns first, over whole rows at a time, then along the few rows left: the
    // per-pixel taps of a shrink by a fraction are slow over every row of the picture.
    const auto across = areaTaps(cols, size.width);
    const auto down = areaTaps(rows, size.height);
    const int values = 4 * cols;
    std::vector<float> column(static_cast<std::size_t>(values));
    std::vector<float> row(static_cast<std::size_t>(4 * size.width));
    std::vector<std::uint8_t> halved(halve ? static_cast<std::size_t>(values) : 0);
    out.create(size, CV_8UC4);
    // Plain pointers and loops from here on: under the thread sanitizer the helpers this would
    // otherwise call (iterators, std::fill, OpenCV's vector loads) are checked out of line.
    float* const sum = column.data();
    float* const line = row.data();
    std::uint8_t* const halvedRow = halved.data();
    int halvedFrom = -1;  // the source row `halvedRow` holds
    const std::uint8_t* const pixels = bgra.data;
    const auto step = bgra.step[0];
    const AreaTap* tap = down.data();
    const AreaTap* const lastTap = tap + down.size();
    const AreaTap* const firstAcross = across.data();
    const AreaTap* const lastAcross = firstAcross + across.size();
    // A pixel's four channels as one vector.
    using Pixel = float __attribute__((vector_size(16), aligned(4)));
    for (int y = 0; y < size.height; ++y) {
        bool first = true;
        for (; tap != lastTap && tap->target == y; ++tap) {
            const std::uint8_t* source = pixels + tap->source * step;
            if (halve) {
                // A source row shared by two target rows comes twice in a row.
                if (halvedFrom != tap->source) {
                    halveRow(pixels + 2 * tap->source * step, pixels + (2 * tap->source + 1) * step,
                             values, halvedRow);
                    halvedFrom = tap->source;
                    if (linear)
                        linear->rowsUpTo(2 * tap->source + 1, *linearOut);
                }
                source = halvedRow;
            } else if (linear) {
                linear->rowsUpTo(tap->source, *linearOut);
            }
            if (first)
                setWeighted(source, tap->weight, sum, values);
            else
                addWeighted(source, tap->weight, sum, values);
            first = false;
        }
        if (first)
            for (int i = 0; i < values; ++i) sum[i] = 0;
        for (int i = 0; i < 4 * size.width; ++i) line[i] = 0;
        for (const AreaTap* t = firstAcross; t != lastAcross; ++t)
            *reinterpret_cast<Pixel*>(line + 4 * t->target) +=
                *reinterpret_cast<const Pixel*>(sum + 4 * t->source) * t->weight;
        auto* shrunk = out.ptr<std::uint8_t>(y);
        for (int i = 0; i < 4 * size.width; ++i)
            shrunk[i] = cv::saturate_cast<std::uint8_t>(line[i]);
    }
    // Rows no tap read (none in a shrink by area) come from memory after all.
    if (linear)
        linear->rowsUpTo(bgra.rows - 1, *linearOut);
}

// The line shrink of `bgra` into `linear` (when asked) alongside `shrink`, which reads the frame
// through the ExactLinearShrink it is given, or by cv::resize when no exact one is to be had.
template <typename Shrink>
void withLinearShrink(const cv::Mat& bgra, cv::Mat* linear, double linearScale,
                      const Shrink& shrink) {
    if (!linear) {
        shrink(nullptr);
        return;
    }
    ExactLinearShrink rows(bgra, linearScale);
    if (!rows.exact()) {
        shrink(nullptr);
        cv::resize(bgra, *linear, cv::Size(), linearScale, linearScale, cv::INTER_LINEAR_EXACT);
        return;
    }
    linear->create(rows.size(), CV_8UC4);
    shrink(&rows);
}

// Whether a shrink of a `from` picture to `size` is one by a fraction both ways (a whole factor
// either way, or a stretch, is left to cv::resize).
bool byFraction(cv::Size from, cv::Size size) {
    const bool whole = from.width % size.width == 0 && from.height % size.height == 0;
    return !whole && from.width >= size.width && from.height >= size.height;
}

}  // namespace

void shrinkByArea(const cv::Mat& bgra, cv::Mat& out, cv::Size size, cv::Mat* linear,
                  double linearScale) {
    CV_Assert(bgra.type() == CV_8UC4 && size.width > 0 && size.height > 0);
    // A whole factor both ways (or a stretch) is quick in OpenCV, whose whole-factor average rounds
    // halves up.
    if (!byFraction(bgra.size(), size)) {
        cv::resize(bgra, out, size, 0, 0, cv::INTER_AREA);
        if (linear)
            cv::resize(bgra, *linear, cv::Size(), linearScale, linearScale, cv::INTER_LINEAR_EXACT);
        return;
    }
    withLinearShrink(bgra, linear, linearScale, [&](ExactLinearShrink* rows) {
        shrinkByFraction(bgra, false, out, size, rows, linear);
    });
}

void shrinkHalvedByArea(const cv::Mat& bgra, cv::Mat& half, cv::Mat& out, cv::Size size,
                        cv::Mat* linear, double linearScale) {
    CV_Assert(bgra.type() == CV_8UC4 && size.width > 0 && size.height > 0);
    const cv::Size halved(bgra.cols / 2, bgra.rows / 2);
    // An odd side is no exact halving for cv::resize either: it averages by area.
    if (bgra.cols % 2 != 0 || bgra.rows % 2 != 0 || !byFraction(halved, size)) {
        withLinearShrink(bgra, linear, linearScale, [&](ExactLinearShrink* rows) {
            // The halving reads every row of the frame, top to bottom.
            cv::resize(bgra, half, halved, 0, 0, cv::INTER_AREA);
            if (rows)
                rows->rowsUpTo(bgra.rows - 1, *linear);
        });
        shrinkByArea(half, out, size);
        return;
    }
    withLinearShrink(bgra, linear, linearScale, [&](ExactLinearShrink* rows) {
        shrinkByFraction(bgra, true, out, size, rows, linear);
    });
}

DocumentMask::DocumentMask() : DocumentMask(documentMaskWeights()) {}

std::unique_ptr<DocumentMask> builtInDocumentMask() {
    try {
        return std::make_unique<DocumentMask>();
    } catch (const cv::Exception&) {
        return nullptr;
    }
}

RectangleDetection searchWithMask(
    const DocumentMask* mask, const std::function<std::vector<RectangleObservation>()>& search) {
    if (!mask) {
        return {std::nullopt,
                foundation::Error{visionErrorDomain,
                                  static_cast<std::int64_t>(VisionErrorCode::internalError),
                                  "The document mask could not be loaded."}};
    }
    return detectionFrom(search);
}

DocumentMask::DocumentMask(std::span<const unsigned char> onnx) {
    net_ = cv::dnn::readNetFromONNX(reinterpret_cast<const char*>(onnx.data()), onnx.size());
    net_.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net_.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    const int shape[] = {1, 3, inputSize, inputSize};
    blob_.create(4, shape, CV_32F);
}

cv::Mat DocumentMask::probabilities(const cv::Mat& bgra, cv::Mat* linear, double linearScale) {
    CV_Assert(bgra.type() == CV_8UC4 && !bgra.empty());
    std::lock_guard lock(mutex_);
    // Area averaging, as the training pictures were made: a plain resize of a 1080p frame
    // would alias fine print into patterns the network never saw.
    // A large frame is first halved, whole pixels to one: area averaging by a whole factor is
    // several times quicker than by a fraction, and the second step averages the rest.
    if (bgra.cols >= 4 * inputSize && bgra.rows >= 4 * inputSize)
        shrinkHalvedByArea(bgra, half_, small_, cv::Size(inputSize, inputSize), linear,
                           linearScale);
    else
        shrinkByArea(bgra, small_, cv::Size(inputSize, inputSize), linear, linearScale);
    constexpr int plane = inputSize * inputSize;
    auto* b = blob_.ptr<float>();
    auto* g = b + plane;
    auto* r = g + plane;
    constexpr float scale = 1.0f / 255.0f;
    for (int y = 0; y < inputSize; ++y) {
        const auto* px = small_.ptr<cv::Vec4b>(y);
        for (int x = 0; x < inputSize; ++x, ++b, ++g, ++r) {
            *b = px[x][0] * scale;
            *g = px[x][1] * scale;
            *r = px[x][2] * scale;
        }
    }
    net_.setInput(blob_);
    const cv::Mat out = net_.forward();
    CV_Assert(out.total() == static_cast<std::size_t>(maskSize * maskSize));
    return cv::Mat(maskSize, maskSize, CV_32F, const_cast<float*>(out.ptr<float>())).clone();
}

}  // namespace tolvarenzo::platform::vision::detail
