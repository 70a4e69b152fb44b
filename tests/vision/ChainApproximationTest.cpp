/*
 * Checks that approximateClosedChain gives exactly the points that OpenCV's approxPolyDP gives for
 * a closed curve. It does this on small hand-made chains and on many contours that Canny and
 * findContours take from random drawings. The shared helper hands in an output vector that already
 * holds a point. Equality therefore also proves that the function replaces the output rather than
 * appending to it.
 */
#include <gtest/gtest.h>

#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/vision/ChainApproximation.h"

namespace {

using tolvarenzo::platform::vision::detail::approximateClosedChain;

void expectSameAsOpenCv(const std::vector<cv::Point>& chain, double epsilon) {
    std::vector<cv::Point> expected;
    cv::approxPolyDP(chain, expected, epsilon, true);
    // A stale point the function must drop; if it appended, the comparison would fail.
    std::vector<cv::Point> found{{-1, -1}};  // left over from an earlier chain
    approximateClosedChain(chain, epsilon, found);
    EXPECT_EQ(found, expected) << chain.size() << " points, epsilon " << epsilon;
}

// Small and degenerate chains: one pixel, a pair, a straight run there and back, a
// square, a chain whose farthest points tie.
TEST(ChainApproximation, SmallChainsMatchOpenCv) {
    const std::vector<std::vector<cv::Point>> chains = {
        {{4, 4}},
        {{4, 4}, {5, 4}},
        {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {2, 0}, {1, 0}},
        {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}},
        {{0, 0}, {1, 1}, {2, 2}, {3, 1}, {4, 0}, {3, -1}, {2, -2}, {1, -1}},
    };
    for (const auto& chain : chains) {
        // Each chain is run at three tolerances, from under a pixel to several.
        for (const double epsilon : {0.5, 1.5, 3.0}) expectSameAsOpenCv(chain, epsilon);
    }
}

// The chains of the edges of random drawings (straight and curved, thin and thick, with
// noise), as the line detector finds them.
TEST(ChainApproximation, EdgeChainsMatchOpenCv) {
    // A fixed seed makes every drawing, and so every failing chain, repeat from run to run.
    cv::RNG rng(17);
    int chains = 0;
    for (int picture = 0; picture < 12; ++picture) {
        cv::Mat gray(240, 320, CV_8UC1, cv::Scalar(128));
        for (int k = 0; k < 12; ++k) {
            // The ranges reach past the 320×240 picture, so shapes are cut off at the border and
            // make open-ended edges.
            const cv::Point a(rng.uniform(-20, 340), rng.uniform(-20, 260));
            const cv::Point b(rng.uniform(-20, 340), rng.uniform(-20, 260));
            const cv::Scalar shade(rng.uniform(0, 256));
            switch (k % 4) {
                case 0:
                    cv::line(gray, a, b, shade, rng.uniform(1, 5), cv::LINE_AA);
                    break;
                case 1:
                    // Of k = 1, 5 and 9, only k = 1 and 9 give k % 8 == 1, so two rectangles are
                    // filled and one is drawn 2 wide.
                    cv::rectangle(gray, a, b, shade, k % 8 == 1 ? cv::FILLED : 2);
                    break;
                case 2:
                    cv::circle(gray, a, rng.uniform(2, 80), shade, cv::FILLED, cv::LINE_8);
                    break;
                default:
                    cv::ellipse(gray, a, {rng.uniform(5, 90), rng.uniform(5, 60)},
                                rng.uniform(0, 180), 0, 360, shade, 3, cv::LINE_AA);
            }
        }
        // Pictures 2, 5, 8 and 11 get noise, a third of the twelve.
        if (picture % 3 == 2) {
            cv::Mat noise(gray.size(), CV_8UC1);
            rng.fill(noise, cv::RNG::NORMAL, 0, 12);
            cv::add(gray, noise, gray);
        }
        cv::Mat edges;
        cv::Canny(gray, edges, 20, 60);
        std::vector<std::vector<cv::Point>> contours;
        // CHAIN_APPROX_NONE keeps every boundary pixel, so the chains reach the approximation at
        // full length.
        cv::findContours(edges, contours, cv::RETR_LIST, cv::CHAIN_APPROX_NONE);
        for (const auto& c : contours) {
            SCOPED_TRACE(testing::Message() << "picture " << picture);
            expectSameAsOpenCv(c, 1.5);
            ++chains;
        }
    }
    // Guards against the drawings yielding so few contours that the comparison proves little.
    EXPECT_GT(chains, 500);
}

}  // namespace
