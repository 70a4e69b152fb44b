/*
 * Writes the console line naming a kit screen that could not be loaded and the bundle folder
 * searched, or "no folder" when the bundle has no path.
 */
#include "capture/extensions/KitScene.h"

#include "tolvarenzo/platform/foundation/Console.h"

namespace tolvarenzo {

void printUnloadableScene(const std::string& identifier,
                          const platform::foundation::Bundle& bundle) {
    const auto& folder = bundle.bundlePath();
    platform::foundation::print("Error: cannot load the screen " + identifier +
                                " of the storyboard Tolvarenzo in " +
                                (folder ? folder->string() : std::string("no folder")));
}

}  // namespace tolvarenzo
