#pragma once

#include <string>

#include "tolvarenzo/liveness/DetectionOptions.h"

namespace tolvarenzo::liveness {

// The code recorded in the passed list when the challenge is passed (not the case order).
int stepCode(DetectionOptions option);
// The localisation key of the challenge's title.
const char* titleKey(DetectionOptions option);
// The title as the host's main bundle has it (the key when it has none).
std::string title(DetectionOptions option);

}  // namespace tolvarenzo::liveness
