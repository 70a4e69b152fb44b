#pragma once

// Straight pieces of the edge chains the line detector follows.

#include <vector>

#include <opencv2/core.hpp>

namespace tolvarenzo::platform::vision::detail {

// The points Douglas and Peucker's method keeps of the closed chain `chain` within `epsilon`
// pixels: the same points in the same order as cv::approxPolyDP(chain, out, epsilon, true),
// found in about half its time (the chain is laid out twice, so no stretch of it wraps round,
// and the distances are worked out on integers).
void approximateClosedChain(const std::vector<cv::Point>& chain, double epsilon,
                            std::vector<cv::Point>& out);

}  // namespace tolvarenzo::platform::vision::detail
