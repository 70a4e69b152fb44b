#include <gtest/gtest.h>

#include <utility>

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

// The same edges as OpenCV's Canny on the same derivatives and thresholds: smooth shapes with
// every direction of gradient, noise (many ties between neighbours, weak edges joined through
// long chains), and pictures a pixel wide or tall.
TEST(EdgeGradients, CannyEdgesMatchOpenCv) {
    cv::RNG rng(3);
    for (const cv::Size size : {cv::Size(1, 1), cv::Size(7, 1), cv::Size(1, 7), cv::Size(2, 3),
                                cv::Size(64, 48), cv::Size(301, 157)}) {
        for (int picture = 0; picture < 4; ++picture) {
            SCOPED_TRACE(testing::Message() << size << ", picture " << picture);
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
            auto gradients = colourGradients(bgr);
            for (const double high : {gradients.high, 25.0, 70.0, 120.0}) {
                gradients.high = high;
                gradients.low = 0.4 * high;
                cv::Mat expected;
                cv::Canny(gradients.dx, gradients.dy, expected, gradients.low, gradients.high);
                const cv::Mat edges = cannyEdges(gradients);
                ASSERT_EQ(edges.type(), CV_8UC1);
                ASSERT_EQ(edges.size(), size);
                EXPECT_EQ(cv::norm(edges, expected, cv::NORM_L1), 0) << "upper threshold " << high;
            }
        }
    }
}

}  // namespace
