#pragma once

// Geometry shared by the rectangle detectors: turning working-image corners into observations
// of the upright picture.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <opencv2/core.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "tolvarenzo/platform/imaging/ImagePropertyOrientation.h"
#include "tolvarenzo/platform/vision/Observation.h"
#include "tolvarenzo/platform/vision/RectangleDetector.h"

namespace tolvarenzo::platform::vision::detail {

using Quad = std::array<cv::Point2d, 4>;

// A straight line through `point` along unit `dir`.
struct Line {
    cv::Point2d point;
    cv::Point2d dir;
};

// Where two lines meet; none when they are parallel.
std::optional<cv::Point2d> intersect(const Line& a, const Line& b);

// The corners where each side meets the one before it (side i runs from corner i to corner
// i + 1); none when two neighbouring sides are parallel.
std::optional<std::array<cv::Point2d, 4>> cornersOf(const std::array<Line, 4>& sides);

// A found outline in working pixels of the stored image, with its confidence.
struct ScoredQuad {
    Quad quad;
    double confidence = 0;
};

// Clockwise on screen (y down) from the corner nearest the top-left.
Quad orderCorners(Quad q);

// The strongest step of an edge profile sampled across a side, `profile[k + reach + 1]` for the
// offsets k in [-reach, reach], placed between samples by a parabola through its neighbours.
double subpixelPeak(const std::vector<double>& profile, int best, int reach);

// v scaled to length 1; a zero vector stays as it is.
cv::Point2d unit(cv::Point2d v);

// The unit normal of unit `along` pointing away from `centre`, as seen from `from`.
cv::Point2d outwardNormal(cv::Point2d along, cv::Point2d from, cv::Point2d centre);

// Blue, green, red.
using Colour = std::array<float, 3>;

// Mean difference over the channels.
inline double colourDistance(const Colour& a, const Colour& b) {
    return (std::abs(b[0] - a[0]) + std::abs(b[1] - a[1]) + std::abs(b[2] - a[2])) / 3.0;
}

// Bilinear colour of `bgra` (CV_8UC4) at p; false where p's square of four pixels is not all
// inside the picture. Inline and without a call to floor: the refinements read it hundreds of
// thousands of times a frame.
inline bool bilinearColour(const cv::Mat& bgra, cv::Point2d p, Colour& out) {
    // Written so that a point that is not a number is outside too. For a point inside, the
    // truncation is the floor.
    if (!(p.x >= 0 && p.y >= 0 && p.x < bgra.cols - 1 && p.y < bgra.rows - 1))
        return false;
    const int x0 = static_cast<int>(p.x);
    const int y0 = static_cast<int>(p.y);
    const float fx = static_cast<float>(p.x - x0);
    const float fy = static_cast<float>(p.y - y0);
#if defined(__SSE2__)
    // A pixel's four channels side by side in one register, each lane taking the same
    // single-precision steps in the same order as the channel alone would: the same colour to
    // the bit, for far fewer instructions.
    const auto pair = [&](int y, __m128& left, __m128& right) {
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(
            bgra.ptr<std::uint8_t>(y) + 4 * static_cast<std::size_t>(x0)));
        const __m128i words = _mm_unpacklo_epi8(bytes, _mm_setzero_si128());
        left = _mm_cvtepi32_ps(_mm_unpacklo_epi16(words, _mm_setzero_si128()));
        right = _mm_cvtepi32_ps(_mm_unpackhi_epi16(words, _mm_setzero_si128()));
    };
    __m128 a, b, c, d;
    pair(y0, a, b);
    pair(y0 + 1, c, d);
    const __m128 wx = _mm_set1_ps(fx);
    const __m128 vx = _mm_set1_ps(1 - fx);
    const __m128 top = _mm_add_ps(_mm_mul_ps(a, vx), _mm_mul_ps(b, wx));
    const __m128 bottom = _mm_add_ps(_mm_mul_ps(c, vx), _mm_mul_ps(d, wx));
    alignas(16) float sum[4];
    _mm_store_ps(
        sum, _mm_add_ps(_mm_mul_ps(top, _mm_set1_ps(1 - fy)), _mm_mul_ps(bottom, _mm_set1_ps(fy))));
    out = {sum[0], sum[1], sum[2]};
#else
    const auto* r0 = bgra.ptr<cv::Vec4b>(y0);
    const auto* r1 = bgra.ptr<cv::Vec4b>(y0 + 1);
    for (int c = 0; c < 3; ++c) {
        out[static_cast<std::size_t>(c)] = (r0[x0][c] * (1 - fx) + r0[x0 + 1][c] * fx) * (1 - fy) +
                                           (r1[x0][c] * (1 - fx) + r1[x0 + 1][c] * fx) * fy;
    }
#endif
    return true;
}

// Largest deviation of a corner angle from 90 degrees.
double cornerAngleDeviation(const Quad& q);

// The shortest longer side an outline in a `width`×`height` picture may have under `settings`
// (its minimum size, a share of the picture's shorter side, and never under 12 pixels).
double minimumLongerSide(double width, double height, const RectangleDetectionSettings& settings);

// Whether an outline has the size (its longer side at least `minLonger`), the aspect and the
// corners a request asks for.
bool hasAskedShape(const Quad& quad, double minLonger, const RectangleDetectionSettings& settings);

// Outlines found in a `workW`×`workH` working image of the stored pixels, as observations of
// the upright picture (normalised, bottom-left origin).
std::vector<RectangleObservation> uprightObservations(
    const std::vector<ScoredQuad>& found, double workW, double workH,
    imaging::ImagePropertyOrientation orientation);

// The request's answer from a detector's search: its observations, or the OpenCV failure
// that stopped it as an error (no exception leaves the platform).
RectangleDetection detectionFrom(const std::function<std::vector<RectangleObservation>()>& search);

}  // namespace tolvarenzo::platform::vision::detail
