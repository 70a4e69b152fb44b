#pragma once

#include <optional>
#include <string>

#include "tolvarenzo/platform/ui/Image.h"

namespace tolvarenzo::platform::ui {

class View;

// Lays `view` out and draws its bounds with everything in it (layers, images, text,
// paths, in-flight animations at the clock's time) into an image of `scale` pixels per
// point. Windows are drawn over white. nullopt for an empty view. Main thread only.
std::optional<Image> snapshot(View& view, double scale = 1.0);

// The same written as a PNG file; false when it cannot be drawn or written.
bool writeSnapshot(View& view, const std::string& path, double scale = 1.0);

// Writes the key window as "<directory>/<name>.png"; false without a key window.
bool writeKeyWindowSnapshot(const std::string& directory, const std::string& name,
                            double scale = 1.0);

}  // namespace tolvarenzo::platform::ui
