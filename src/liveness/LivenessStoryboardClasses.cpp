/*
 * Registers the liveness controller class and two storyboard-only view classes under the names a
 * storyboard uses for them. The view classes are registered as factories that make a fresh shared
 * instance each time.
 */
#include "liveness/LivenessStoryboardClasses.h"

#include <mutex>

#include "liveness/EllipsedView.h"
#include "liveness/LivenessCheckViewController.h"
#include "tolvarenzo/liveness/BlurView.h"
#include "tolvarenzo/platform/ui/Storyboard.h"

namespace tolvarenzo::liveness {

void registerLivenessStoryboardClasses() {
    static std::once_flag once;
    // call_once lets every liveness check call this without registering anything twice, and
    // concurrent first calls do not race.
    std::call_once(once, [] {
        using platform::ui::Storyboard;
        Storyboard::registerControllerClass<LivenessCheckViewController>(
            "LivenessCheckViewController");
        Storyboard::registerViewClass("BlurView", [] { return std::make_shared<BlurView>(); });
        Storyboard::registerViewClass("EllipsedView",
                                      [] { return std::make_shared<EllipsedView>(); });
    });
}

}  // namespace tolvarenzo::liveness
