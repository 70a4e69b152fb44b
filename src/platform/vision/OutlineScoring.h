#pragma once

// How convincing an outline is as a document's: the mask's view and the picture's edges.

#include <array>
#include <vector>

#include <opencv2/core.hpp>

#include "RectangleGeometry.h"

namespace tolvarenzo::platform::vision::detail {

struct MaskAgreement {
    double inside = 0;  // mean probability over the outline's inside
    double overlap =
        0;  // Jaccard index of the outline and the mask's regions (0.5 and above) it takes in
    double held = 0;  // share of those regions that lies inside the outline
};

// How the mask `probability` (CV_32FC1, cells spread evenly over a `width`×`height` picture)
// agrees with `quad` (picture pixels).
MaskAgreement maskAgreement(const cv::Mat& probability, const Quad& quad, int width, int height);

// The mask drawn finer and its regions found, once for the many outlines of a picture.
struct FineMask {
    cv::Mat probability;     // CV_32FC1
    cv::Mat labels;          // CV_32SC1, 0 where below 0.5
    int regions = 0;         // label count, the background included
    std::vector<int> areas;  // cells of each label
};
FineMask fineMask(const cv::Mat& probability);
MaskAgreement maskAgreement(const FineMask& mask, const Quad& quad, int width, int height);

// How well an outline's sides lie on the picture's edges, 0...1, from the support of each side
// (see RefinedOutline): a finger or glare may hide a part of one.
double edgeScore(const std::array<double, 4>& support);

// Confidence 0...1 from the mask's agreement and the edge support of each side (see
// RefinedOutline): high when the mask is sure of the inside and the outline follows its region,
// and the sides lie on the picture's edges (a finger or glare may hide a part of one).
double outlineConfidence(const MaskAgreement& mask, const std::array<double, 4>& support);

}  // namespace tolvarenzo::platform::vision::detail
