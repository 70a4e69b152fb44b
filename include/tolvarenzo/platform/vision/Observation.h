#pragma once

#include "tolvarenzo/platform/graphics/Geometry.h"

namespace tolvarenzo::platform::vision {

// One result of an image analysis request, with the analyser's confidence in 0...1.
class Observation {
  public:
    explicit Observation(float confidence = 1.0f) : confidence_(confidence) {}
    virtual ~Observation() = default;

    float confidence() const { return confidence_; }

  private:
    float confidence_;
};

// A four-cornered outline. Corners are normalised to 0...1 of the upright image's width and
// height with the origin at the BOTTOM left; the names follow the outline as seen upright
// (topLeft is the corner nearest the picture's top-left, the rest follow clockwise).
class RectangleObservation : public Observation {
  public:
    RectangleObservation(graphics::Point topLeft, graphics::Point topRight,
                         graphics::Point bottomRight, graphics::Point bottomLeft, float confidence)
        : Observation(confidence),
          topLeft_(topLeft),
          topRight_(topRight),
          bottomRight_(bottomRight),
          bottomLeft_(bottomLeft) {}

    graphics::Point topLeft() const { return topLeft_; }
    graphics::Point topRight() const { return topRight_; }
    graphics::Point bottomRight() const { return bottomRight_; }
    graphics::Point bottomLeft() const { return bottomLeft_; }

  private:
    graphics::Point topLeft_;
    graphics::Point topRight_;
    graphics::Point bottomRight_;
    graphics::Point bottomLeft_;
};

}  // namespace tolvarenzo::platform::vision
