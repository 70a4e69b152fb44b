#pragma once

#include <memory>
#include <string>

#include "tolvarenzo/platform/foundation/Bundle.h"
#include "tolvarenzo/platform/ui/Storyboard.h"

namespace tolvarenzo {

// Prints on the console which screen of the kit's storyboard could not be made, and in
// which folder it was looked for.
void printUnloadableScene(const std::string& identifier,
                          const platform::foundation::Bundle& bundle);

// A new controller of the scene `identifier` of the storyboard "Tolvarenzo" in the kit's
// bundle; null, after the console line above, when the storyboard or the scene is missing or
// the scene is not a T. Main thread only.
template <class T>
std::shared_ptr<T> loadKitScene(const std::string& identifier) {
    const auto bundle = platform::foundation::Bundle::framework();
    auto storyboard = platform::ui::Storyboard::named("Tolvarenzo", bundle);
    auto scene = storyboard ? storyboard->instantiate<T>(identifier) : nullptr;
    if (!scene) {
        printUnloadableScene(identifier, bundle);
    }
    return scene;
}

}  // namespace tolvarenzo
