#pragma once

// One answer per document: near-copies of an outline are dropped.

#include <vector>

#include "RectangleGeometry.h"

namespace tolvarenzo::platform::vision::detail {

// Area of the intersection over the area of the union of two convex outlines, 0...1.
double jaccardIndex(const Quad& a, const Quad& b);

// Whether `inner` lies within `outer`: none of its corners further outside than a hundredth of
// `outer`'s size (the wobble of corners found on noisy edges). Two takes of one document that
// cross each other (a corner carried past the document's, another short of it) do not.
bool liesWithin(const Quad& outer, const Quad& inner);

// Whether none of `inner`'s corners lies further than `margin` pixels outside `outer`.
bool liesWithin(const Quad& outer, const Quad& inner, double margin);

// `found` without near-duplicates, most convincing first: of two outlines that share three
// corners (each within `cornerTolerance` pixels of one of the other's) or overlap with a
// Jaccard index of 0.9 or more, the one with the higher confidence stays (the earlier on ties);
// it takes the other's corners when the other is about as convincing and lies around it.
std::vector<ScoredQuad> withoutNearDuplicates(std::vector<ScoredQuad> found,
                                              double cornerTolerance);

}  // namespace tolvarenzo::platform::vision::detail
