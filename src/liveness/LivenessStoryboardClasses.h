#pragma once

namespace tolvarenzo::liveness {

// Makes the liveness screen and its storyboard-only views known to storyboards (once).
void registerLivenessStoryboardClasses();

}  // namespace tolvarenzo::liveness
