#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/vision/EdgeGradients.h"

namespace {

using tolvarenzo::platform::vision::detail::cannyEdges;
using tolvarenzo::platform::vision::detail::colourGradients;

// OpenCV's own Sobel filters of every channel, and at each pixel the derivatives of the channel
// where |dx| + |dy| is largest (the first of equals).
std::pair<cv::Mat, cv::Mat> expectedGradients(const cv::Mat& bgr) {
    cv::Mat dx3;
    cv::Mat dy3;
    cv::Sobel(bgr, dx3, CV_16S, 1, 0, 3);
    cv::Sobel(bgr, dy3, CV_16S, 0, 1, 3);
    cv::Mat dx(bgr.size(), CV_16SC1);
    cv::Mat dy(bgr.size(), CV_16SC1);
    for (int y = 0; y < bgr.rows; ++y) {
        for (int x = 0; x < bgr.cols; ++x) {
            const auto& gx = dx3.at<cv::Vec3s>(y, x);
            const auto& gy = dy3.at<cv::Vec3s>(y, x);
            int best = 0;
            for (int c = 1; c < 3; ++c) {
                if (std::abs(gx[c]) + std::abs(gy[c]) > std::abs(gx[best]) + std::abs(gy[best]))
                    best = c;
            }
            dx.at<short>(y, x) = gx[best];
            dy.at<short>(y, x) = gy[best];
        }
    }
    return {dx, dy};
}

// Sizes from a single pixel up (the borders are mirrored, and a one-pixel row or column mirrors
// onto itself), with few grey levels (many pixels where channels tie) and with all of them.
TEST(EdgeGradients, MatchTheSobelFiltersOfTheStrongestChannel) {
    cv::RNG rng(11);
    for (const cv::Size size : {cv::Size(1, 1), cv::Size(9, 1), cv::Size(1, 9), cv::Size(2, 2),
                                cv::Size(3, 5), cv::Size(37, 23), cv::Size(160, 90)}) {
        for (const int levels : {2, 3, 256}) {
            SCOPED_TRACE(testing::Message() << size << ", " << levels << " levels");
            cv::Mat bgr(size, CV_8UC3);
            for (auto it = bgr.begin<cv::Vec3b>(); it != bgr.end<cv::Vec3b>(); ++it) {
                for (int c = 0; c < 3; ++c)
                    (*it)[c] = static_cast<uchar>(rng.uniform(0, levels) * (255 / (levels - 1)));
            }
            const auto gradients = colourGradients(bgr);
            const auto [dx, dy] = expectedGradients(bgr);
            ASSERT_EQ(gradients.dx.type(), CV_16SC1);
            ASSERT_EQ(gradients.dy.type(), CV_16SC1);
            ASSERT_EQ(gradients.dx.size(), size);
            ASSERT_EQ(gradients.dy.size(), size);
            EXPECT_EQ(cv::norm(gradients.dx, dx, cv::NORM_INF), 0);
            EXPECT_EQ(cv::norm(gradients.dy, dy, cv::NORM_INF), 0);
        }
    }
}

// The upper threshold is the 80th percentile of the gradient magnitudes (in bins of four),
// bounded to [25, 70]; the lower one is 0.4 of it.
TEST(EdgeGradients, ThresholdsFollowTheGradientSpread) {
    struct Case {
        const char* name;
        cv::Mat bgr;
        double high;
    };
    // A ramp of 5 per pixel: |dx| = 40 everywhere but the two mirrored border columns.
    cv::Mat ramp(30, 50, CV_8UC3);
    for (int y = 0; y < ramp.rows; ++y) {
        for (int x = 0; x < ramp.cols; ++x)
            ramp.at<cv::Vec3b>(y, x) = cv::Vec3b(10, static_cast<uchar>(5 * x), 10);
    }
    cv::Mat noise(60, 80, CV_8UC3);
    cv::RNG(5).fill(noise, cv::RNG::UNIFORM, 0, 256);
    const Case cases[] = {
        {"flat", cv::Mat(40, 60, CV_8UC3, cv::Scalar(90, 120, 200)), 25},
        {"ramp", ramp, 42},
        {"noise", noise, 70},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto gradients = colourGradients(c.bgr);
        EXPECT_DOUBLE_EQ(gradients.high, c.high);
        EXPECT_DOUBLE_EQ(gradients.low, 0.4 * c.high);
    }
}

// Canny's edges worked out plainly, pixel by pixel: |dx| + |dy| peaking across the edge in one
// of four directions (as OpenCV's Canny puts a gradient in them), above `low`, and joined to one
// above `high`. Of two equal neighbours across a row or a column, the one the gradient points
// towards is the peak, which turns with the picture; diagonal peaks are strict.
cv::Mat plainCanny(const cv::Mat& dx, const cv::Mat& dy, int low, int high) {
    const int rows = dx.rows;
    const int cols = dx.cols;
    const auto magnitude = [&](int y, int x) {
        if (x < 0 || y < 0 || x >= cols || y >= rows)
            return 0;
        return std::abs(dx.at<short>(y, x)) + std::abs(dy.at<short>(y, x));
    };
    constexpr long long tan22 = 13573;  // tan(22.5 deg) in 15-bit fixed point
    cv::Mat state(rows, cols, CV_8UC1, cv::Scalar(0));  // 0 none, 1 weak, 2 edge
    std::vector<cv::Point> stack;
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < cols; ++x) {
            const int gx = dx.at<short>(y, x);
            const int gy = dy.at<short>(y, x);
            const int m = magnitude(y, x);
            const long long ax = std::abs(gx);
            const long long ay = std::abs(gy);
            bool peak = false;
            if ((ay << 15) < ax * tan22) {
                const int towards = gx > 0 ? 1 : -1;
                peak = m >= magnitude(y, x + towards) + 1 && m >= magnitude(y, x - towards);
            } else if (ay * tan22 > (ax << 15)) {
                const int towards = gy > 0 ? 1 : -1;
                peak = m >= magnitude(y + towards, x) + 1 && m >= magnitude(y - towards, x);
            } else {
                const int s = (gx < 0) == (gy < 0) ? 1 : -1;
                peak = m > magnitude(y - 1, x - s) && m > magnitude(y + 1, x + s);
            }
            if (peak && m > low) {
                state.at<uchar>(y, x) = m > high ? 2 : 1;
                if (m > high)
                    stack.emplace_back(x, y);
            }
        }
    }
    while (!stack.empty()) {
        const cv::Point p = stack.back();
        stack.pop_back();
        for (int v = -1; v <= 1; ++v) {
            for (int u = -1; u <= 1; ++u) {
                const cv::Point q(p.x + u, p.y + v);
                if (q.x >= 0 && q.y >= 0 && q.x < cols && q.y < rows &&
                    state.at<uchar>(q) == 1) {
                    state.at<uchar>(q) = 2;
                    stack.push_back(q);
                }
            }
        }
    }
    return state == 2;
}

// Smooth shapes with every direction of gradient, noise (many ties between neighbours, weak
// edges joined through long chains), and pictures a pixel wide or tall.
std::vector<std::pair<std::string, cv::Mat>> edgePictures() {
    std::vector<std::pair<std::string, cv::Mat>> out;
    cv::RNG rng(3);
    for (const cv::Size size : {cv::Size(1, 1), cv::Size(7, 1), cv::Size(1, 7), cv::Size(2, 3),
                                cv::Size(64, 48), cv::Size(301, 157)}) {
        for (int picture = 0; picture < 4; ++picture) {
            cv::Mat bgr(size, CV_8UC3, cv::Scalar(120, 130, 140));
            if (picture % 2 == 0) {
                for (int k = 0; k < 6; ++k) {
                    const cv::Point centre(rng.uniform(0, size.width), rng.uniform(0, size.height));
                    const cv::Scalar colour(rng.uniform(0, 256), rng.uniform(0, 256),
                                            rng.uniform(0, 256));
                    cv::circle(bgr, centre, rng.uniform(1, 40), colour, cv::FILLED, cv::LINE_AA);
                    cv::line(bgr, centre, {rng.uniform(0, size.width), rng.uniform(0, size.height)},
                             colour, rng.uniform(1, 4), cv::LINE_AA);
                }
            }
            if (picture >= 1) {
                cv::Mat noise(size, CV_8UC3);
                rng.fill(noise, cv::RNG::NORMAL, 0, picture == 3 ? 40 : 8);
                cv::add(bgr, noise, bgr);
            }
            std::ostringstream name;
            name << size << ", picture " << picture;
            out.emplace_back(name.str(), bgr);
        }
    }
    return out;
}

TEST(EdgeGradients, CannyEdgesMatchThePlainWorking) {
    for (const auto& [name, bgr] : edgePictures()) {
        SCOPED_TRACE(name);
        auto gradients = colourGradients(bgr);
        for (const double high : {gradients.high, 25.0, 70.0, 120.0}) {
            gradients.high = high;
            gradients.low = 0.4 * high;
            const cv::Mat expected = plainCanny(gradients.dx, gradients.dy,
                                                static_cast<int>(std::floor(gradients.low)),
                                                static_cast<int>(std::floor(gradients.high)));
            const cv::Mat edges = cannyEdges(gradients);
            ASSERT_EQ(edges.type(), CV_8UC1);
            ASSERT_EQ(edges.size(), bgr.size());
            EXPECT_EQ(cv::norm(edges, expected, cv::NORM_L1), 0) << "upper threshold " << high;
        }
    }
}

// A picture turned a quarter has the same edges, turned: which of two equal neighbours across
// an edge is kept must not depend on the way the picture is held, or a document's side breaks
// in other places after a turn and its outline's support changes.
TEST(EdgeGradients, TurnedPictureHasTheTurnedEdges) {
    for (const auto& [name, bgr] : edgePictures()) {
        SCOPED_TRACE(name);
        for (const auto turn : {cv::ROTATE_90_CLOCKWISE, cv::ROTATE_90_COUNTERCLOCKWISE}) {
            cv::Mat turned;
            cv::rotate(bgr, turned, turn);
            cv::Mat expected;
            cv::rotate(cannyEdges(colourGradients(bgr)), expected, turn);
            EXPECT_EQ(cv::norm(cannyEdges(colourGradients(turned)), expected, cv::NORM_L1), 0)
                << "turn " << turn;
        }
    }
}

}  // namespace
