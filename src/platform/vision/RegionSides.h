#pragma once

// An outline's sides carried out to the document's own edges where the mask's region runs on
// past them.

#include <opencv2/core.hpp>

#include "OutlineScoring.h"
#include "RectangleGeometry.h"

namespace tolvarenzo::platform::vision::detail {

// `outline` (picture pixels of `bgra`, CV_8UC4, clockwise) with each side the mask's `region`
// (a quadrilateral of the fine mask `mask`, over the same picture) runs on past by more than two
// of the mask's cells of `cell` pixels moved out onto the colour step near the region's side,
// when the mask sees a document between the two: the lines may close an outline on a printed
// line or a band's foot where the document's own side is faint or broken by a finger. A side
// with no such step stays where it is. A neighbouring side that the moved one's stretch shows a
// clear step beyond, parallel to it (a card's side beside a frame printed within, seen where the
// band's end is), moves out onto that step.
Quad sidesOutToRegion(const cv::Mat& bgra, const FineMask& mask, int width, int height,
                      const Quad& outline, const Quad& region, double cell);

}  // namespace tolvarenzo::platform::vision::detail
