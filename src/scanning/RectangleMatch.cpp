/*
 * Builds the text by appending the integer score and then the outline's own description.
 */
#include "scanning/RectangleMatch.h"

namespace tolvarenzo {

std::string RectangleMatch::description() const {
    std::string text("Matching score: ");
    text.append(std::to_string(matchingScore)).append(" - Rectangle: ");
    text.append(rectangleFeature.description());
    return text;
}

}  // namespace tolvarenzo
