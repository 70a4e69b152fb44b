#pragma once

namespace tolvarenzo {

// Switches the default camera's torch over: on when it is off, off when it is on. Ends
// silently when there is no camera, no torch, no configuration lock or the torch refuses.
void toggleTorch();

}  // namespace tolvarenzo
