#pragma once

namespace tolvarenzo {

// True when the application has a key window whose top safe-area inset is more than 24
// points (a notched screen). Computed afresh at every call; main thread only.
bool hasSafeArea();

}  // namespace tolvarenzo
