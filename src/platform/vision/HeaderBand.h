#pragma once

// A card's header band beyond an outline the lines closed on the band's foot.

#include <optional>

#include <opencv2/core.hpp>

#include "RectangleGeometry.h"

namespace tolvarenzo::platform::vision::detail {

// `outline` (picture pixels of `bgra`, CV_8UC4, clockwise) with one side moved out across a
// band of one colour lying beyond it: a strip a tenth to two fifths across the document, other
// than the document's colour inside the side, that ends along a line about parallel to the side
// and between the document's own sides run on past the corners (the band's colour inside them,
// another outside). The band's edges may be as faint as a few grey levels (a dark band on a
// dark table): each is read from colours taken over many places along it, not from the step at
// any one. Nothing when no side has such a band.
std::optional<Quad> withHeaderBand(const cv::Mat& bgra, const Quad& outline);

}  // namespace tolvarenzo::platform::vision::detail
