#pragma once

#include <optional>
#include <random>
#include <vector>

#include "tolvarenzo/liveness/DetectionOptions.h"

namespace tolvarenzo::liveness {

// The challenge list in play from the host's: repeats dropped (the first occurrence stays,
// so every list can be completed), shuffled unless `sorted` is true, then the face check
// moved to the front and the smile to the end (added when missing).
std::vector<DetectionOptions> arrangeChallenges(
    const std::optional<std::vector<DetectionOptions>>& hostList, std::optional<bool> sorted,
    std::mt19937& random);

}  // namespace tolvarenzo::liveness
