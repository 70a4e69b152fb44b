#pragma once

#include "tolvarenzo/platform/graphics/Geometry.h"

namespace tolvarenzo::platform::face {

// One detected face. Positions are pixels of the upright image, origin at the top left.
// A value whose has-flag is false was not computed (classification or landmarks were not
// asked for) and reads as 0.
struct Face {
    graphics::Rect frame;

    bool hasLeftEyeOpenProbability = false;
    double leftEyeOpenProbability = 0;  // the person's own left eye, 0...1
    bool hasRightEyeOpenProbability = false;
    double rightEyeOpenProbability = 0;
    bool hasSmilingProbability = false;
    double smilingProbability = 0;  // 0...1

    // Rotation of the head about the vertical axis in degrees, -90...90: 0 facing the
    // camera, negative when the person turns to their own right (the nose points to the
    // image's left in an unmirrored picture), positive to their left.
    bool hasHeadEulerAngleY = false;
    double headEulerAngleY = 0;
};

}  // namespace tolvarenzo::platform::face
