#pragma once

#include <string>

#include "tolvarenzo/scanning/Quadrilateral.h"

namespace tolvarenzo {

// One detected outline in the funnel with its agreement score.
class RectangleMatch {
  public:
    explicit RectangleMatch(Quadrilateral rectangleFeature) : rectangleFeature(rectangleFeature) {}

    Quadrilateral rectangleFeature;
    int matchingScore = 0;

    // "Matching score: <score> - Rectangle: <outline>".
    std::string description() const;
};

}  // namespace tolvarenzo
