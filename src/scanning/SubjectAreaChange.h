#pragma once

#include <functional>

#include "tolvarenzo/platform/foundation/NotificationCenter.h"

namespace tolvarenzo {

// Runs `onMain` on the main queue after each subject-area change of any camera. The camera
// posts the change on its own thread; camera screens answer it with view work, so the
// answer always hops. Observation lasts as long as the token.
platform::foundation::NotificationObserverToken observeSubjectAreaChanges(
    std::function<void()> onMain);

}  // namespace tolvarenzo
