#include "EdgeGradients.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <opencv2/core.hpp>

namespace tolvarenzo::platform::vision::detail {

namespace {

// Index of row or column i of n after mirroring past the ends without repeating the edge one
// (the border the Sobel filters use by default).
int mirrored(int i, int n) {
    if (n == 1)
        return 0;
    return i < 0 ? -i : (i >= n ? 2 * n - 2 - i : i);
}

// The derivatives of the channel that changes most at each of `n` pixels (the first of equals)
// and their magnitude |dx| + |dy|. The buffers do not overlap, which lets the compiler work on
// several pixels at once.
void strongest(const std::int16_t* __restrict dx0, const std::int16_t* __restrict dy0,
               const std::int16_t* __restrict dx1, const std::int16_t* __restrict dy1,
               const std::int16_t* __restrict dx2, const std::int16_t* __restrict dy2, int n,
               std::int16_t* __restrict dx, std::int16_t* __restrict dy,
               std::int16_t* __restrict magnitude) {
    for (int x = 0; x < n; ++x) {
        auto best = static_cast<std::int16_t>(std::abs(dx0[x]) + std::abs(dy0[x]));
        std::int16_t bx = dx0[x];
        std::int16_t by = dy0[x];
        const auto m1 = static_cast<std::int16_t>(std::abs(dx1[x]) + std::abs(dy1[x]));
        bx = m1 > best ? dx1[x] : bx;
        by = m1 > best ? dy1[x] : by;
        best = m1 > best ? m1 : best;
        const auto m2 = static_cast<std::int16_t>(std::abs(dx2[x]) + std::abs(dy2[x]));
        bx = m2 > best ? dx2[x] : bx;
        by = m2 > best ? dy2[x] : by;
        best = m2 > best ? m2 : best;
        dx[x] = bx;
        dy[x] = by;
        magnitude[x] = best;
    }
}

// One row of Canny's thinning: 2 where the magnitude `mc` peaks across the edge (a tie with the
// next pixel of a row or column counts, as in OpenCV) and is above `high`, 0 where it peaks
// and is above `low` only, 1 elsewhere. `mp` and `mn` are the rows above and below; all three
// hold one more value at each end. Written without branches (which edges in a textured picture
// would mostly mispredict), so the compiler works on several pixels at once.
void suppressNonMaxima(const int* __restrict mp, const int* __restrict mc, const int* __restrict mn,
                       const std::int16_t* __restrict dx, const std::int16_t* __restrict dy, int n,
                       int low, int high, std::uint8_t* __restrict out) {
    // tan(22.5°) in 15-bit fixed point: the bounds of the four directions a gradient is put in.
    constexpr int tan22 = 13573;
    for (int x = 0; x < n; ++x) {
        const int m = mc[x];
        const int ax = std::abs(dx[x]);
        const int ay = std::abs(dy[x]) << 15;
        const int tg22x = ax * tan22;
        const bool horizontal = ay < tg22x;
        const bool vertical = std::abs(dy[x]) * tan22 > (ax << 15);
        // Diagonal: down and right when both derivatives have the same sign.
        const bool falling = (dx[x] ^ dy[x]) >= 0;
        const int aboveLeft = mp[x - 1];
        const int aboveRight = mp[x + 1];
        const int belowLeft = mn[x - 1];
        const int belowRight = mn[x + 1];
        const int before = falling ? aboveLeft : aboveRight;
        const int after = falling ? belowRight : belowLeft;
        const int right = dx[x] > 0;
        const int down = dy[x] > 0;
        const int acrossRow = ((m > mc[x - 1]) | (right & (m == mc[x - 1]))) &
                              ((m > mc[x + 1]) | ((1 - right) & (m == mc[x + 1])));
        const int acrossColumn = ((m > mp[x]) | (down & (m == mp[x]))) &
                                 ((m > mn[x]) | ((1 - down) & (m == mn[x])));
        const int acrossDiagonal = (m > before) & (m > after);
        const int peak = horizontal ? acrossRow : (vertical ? acrossColumn : acrossDiagonal);
        const int weak = peak & (m > low);
        const int strong = weak & (m > high);
        out[x] = static_cast<std::uint8_t>(1 - weak + 2 * strong);
    }
}

}  // namespace

// Edges from colour as well as brightness: a pale card on a pale table often differs more in
// one colour channel than in luminance. Thresholds follow the image's own gradient spread.
// The 3×3 Sobel derivatives of each channel are worked out a row at a time on separate colour
// planes, so the buffers stay in cache and the per-pixel choice has no branches to mispredict.
Gradients colourGradients(const cv::Mat& bgr) {
    CV_Assert(bgr.type() == CV_8UC3 && !bgr.empty());
    const int rows = bgr.rows;
    const int cols = bgr.cols;
    std::array<cv::Mat, 3> planes;
    cv::split(bgr, planes.data());
    Gradients g;
    g.dx.create(bgr.size(), CV_16SC1);
    g.dy.create(bgr.size(), CV_16SC1);
    // Per channel and row: the vertical sums with one mirrored column at each end, then the
    // derivatives.
    const auto width = static_cast<std::size_t>(cols);
    std::vector<std::int16_t> smooth(width + 2);
    std::vector<std::int16_t> step(width + 2);
    std::array<std::vector<std::int16_t>, 3> gx;
    std::array<std::vector<std::int16_t>, 3> gy;
    for (int c = 0; c < 3; ++c) {
        gx[static_cast<std::size_t>(c)].resize(width);
        gy[static_cast<std::size_t>(c)].resize(width);
    }
    std::vector<std::int16_t> magnitude(width);
    std::int16_t* m = magnitude.data();
    // Four interleaved counts, summed at the end: neighbouring pixels often fall in one bin, and
    // a single count would make each pixel wait for the previous one's increment.
    std::array<std::array<int, 512>, 4> counts{};
    const int left = mirrored(-1, cols) + 1;
    const int right = mirrored(cols, cols) + 1;
    for (int y = 0; y < rows; ++y) {
        for (std::size_t c = 0; c < 3; ++c) {
            const std::uint8_t* above = planes[c].ptr<std::uint8_t>(mirrored(y - 1, rows));
            const std::uint8_t* here = planes[c].ptr<std::uint8_t>(y);
            const std::uint8_t* below = planes[c].ptr<std::uint8_t>(mirrored(y + 1, rows));
            std::int16_t* sm = smooth.data();
            std::int16_t* st = step.data();
            for (int x = 0; x < cols; ++x) {
                sm[x + 1] = static_cast<std::int16_t>(above[x] + 2 * here[x] + below[x]);
                st[x + 1] = static_cast<std::int16_t>(below[x] - above[x]);
            }
            sm[0] = sm[left];
            st[0] = st[left];
            sm[cols + 1] = sm[right];
            st[cols + 1] = st[right];
            std::int16_t* dx = gx[c].data();
            std::int16_t* dy = gy[c].data();
            for (int x = 0; x < cols; ++x) {
                dx[x] = static_cast<std::int16_t>(sm[x + 2] - sm[x]);
                dy[x] = static_cast<std::int16_t>(st[x] + 2 * st[x + 1] + st[x + 2]);
            }
        }
        strongest(gx[0].data(), gy[0].data(), gx[1].data(), gy[1].data(), gx[2].data(),
                  gy[2].data(), cols, g.dx.ptr<std::int16_t>(y), g.dy.ptr<std::int16_t>(y), m);
        // A magnitude is at most 2 × 4 × 255, so its bin at most 510.
        int x = 0;
        for (; x + 4 <= cols; x += 4) {
            ++counts[0][static_cast<std::uint16_t>(m[x]) >> 2];
            ++counts[1][static_cast<std::uint16_t>(m[x + 1]) >> 2];
            ++counts[2][static_cast<std::uint16_t>(m[x + 2]) >> 2];
            ++counts[3][static_cast<std::uint16_t>(m[x + 3]) >> 2];
        }
        for (; x < cols; ++x) ++counts[0][static_cast<std::uint16_t>(m[x]) >> 2];
    }
    std::array<int, 512> histogram{};
    for (const auto& part : counts) {
        for (std::size_t i = 0; i < histogram.size(); ++i) histogram[i] += part[i];
    }
    const auto percentile = [&](double share) {
        const double want = share * bgr.rows * bgr.cols;
        double seen = 0;
        for (std::size_t i = 0; i < histogram.size(); ++i) {
            seen += histogram[i];
            if (seen >= want)
                return static_cast<double>(i * 4 + 2);
        }
        return 2044.0;
    };
    // Bounded above so that a low-contrast document still shows in a picture full of strong
    // edges (bright objects, text): the hypotheses' own checks reject what the extra edges add.
    g.high = std::clamp(percentile(0.8), 25.0, 70.0);
    g.low = g.high * 0.4;
    return g;
}

cv::Mat cannyEdges(const Gradients& g) {
    CV_Assert(g.dx.type() == CV_16SC1 && g.dy.type() == CV_16SC1 && g.dx.size() == g.dy.size() &&
              !g.dx.empty());
    const int rows = g.dx.rows;
    const int cols = g.dx.cols;
    const int low = static_cast<int>(std::floor(std::min(g.low, g.high)));
    const int high = static_cast<int>(std::floor(std::max(g.low, g.high)));
    // Per pixel, with a frame of one pixel: 1 not an edge, 0 a weak edge, 2 an edge.
    const int mapStep = cols + 2;
    std::vector<std::uint8_t> map(static_cast<std::size_t>(mapStep) * (rows + 2), 1);
    std::vector<std::uint8_t*> stack;
    // Magnitudes of the rows above, at and below the current one, zero outside the picture.
    const auto width = static_cast<std::size_t>(cols) + 2;
    std::array<std::vector<int>, 3> magnitudes;
    for (auto& row : magnitudes) row.assign(width, 0);
    const auto fill = [&](std::vector<int>& out, int y) {
        if (y >= rows) {
            std::fill(out.begin(), out.end(), 0);
            return;
        }
        const auto* dx = g.dx.ptr<std::int16_t>(y);
        const auto* dy = g.dy.ptr<std::int16_t>(y);
        int* m = out.data() + 1;
        for (int x = 0; x < cols; ++x) m[x] = std::abs(dx[x]) + std::abs(dy[x]);
    };
    std::vector<int>* above = &magnitudes[0];
    std::vector<int>* here = &magnitudes[1];
    std::vector<int>* below = &magnitudes[2];
    fill(*here, 0);
    for (int y = 0; y < rows; ++y) {
        fill(*below, y + 1);
        const int* mp = above->data() + 1;
        const int* mc = here->data() + 1;
        const int* mn = below->data() + 1;
        const auto* dx = g.dx.ptr<std::int16_t>(y);
        const auto* dy = g.dy.ptr<std::int16_t>(y);
        std::uint8_t* out = map.data() + static_cast<std::size_t>(y + 1) * mapStep + 1;
        suppressNonMaxima(mp, mc, mn, dx, dy, cols, low, high, out);
        // Edges are few: let memchr find them.
        std::uint8_t* const end = out + cols;
        for (auto* p = out; (p = static_cast<std::uint8_t*>(std::memchr(p, 2, end - p))); ++p)
            stack.push_back(p);
        std::swap(above, here);
        std::swap(here, below);
    }
    // Weak edges joined to an edge are edges.
    const auto join = [&stack](std::uint8_t* q) {
        if (*q == 0) {
            *q = 2;
            stack.push_back(q);
        }
    };
    while (!stack.empty()) {
        std::uint8_t* p = stack.back();
        stack.pop_back();
        join(p - mapStep - 1);
        join(p - mapStep);
        join(p - mapStep + 1);
        join(p - 1);
        join(p + 1);
        join(p + mapStep - 1);
        join(p + mapStep);
        join(p + mapStep + 1);
    }
    cv::Mat edges(rows, cols, CV_8UC1);
    for (int y = 0; y < rows; ++y) {
        const std::uint8_t* in = map.data() + static_cast<std::size_t>(y + 1) * mapStep + 1;
        auto* out = edges.ptr<std::uint8_t>(y);
        for (int x = 0; x < cols; ++x) out[x] = in[x] == 2 ? 255 : 0;
    }
    return edges;
}

}  // namespace tolvarenzo::platform::vision::detail
