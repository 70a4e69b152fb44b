#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tolvarenzo/platform/dispatch/Clock.h"
#include "tolvarenzo/platform/graphics/GraphicsContext.h"
#include "tolvarenzo/platform/graphics/Layer.h"
#include "tolvarenzo/platform/ui/Image.h"

namespace tolvarenzo::platform::graphics {

// Draws `layer` at its frame in the context's space, with background, contents, delegate
// drawing, sublayers, mask, border and opacity, showing values of view animations at `now`.
void drawLayerTree(GraphicsContext& context, Layer& layer, dispatch::TimePoint now);

// Draws `layer`'s bounds (at the origin, whatever its position) into a new transparent
// image of `scale` pixels per point, over `background` when given. nullopt when the bounds
// give no pixels.
std::optional<ui::Image> renderLayer(Layer& layer, double scale = 1.0,
                                     std::optional<Color> background = std::nullopt);

// Draws `layer`'s bounds as renderLayer does, over an opaque `background`, into pixels the
// caller owns: `width` x `height` 32-bit words of premultiplied native-endian ARGB (a
// window's frame buffer), `stride` bytes apart. False when nothing can be drawn there.
bool renderLayerInto(Layer& layer, double scale, Color background, std::uint8_t* pixels, int width,
                     int height, int stride);

// Writes the upright picture of `image` as a PNG file. False when it cannot be written.
bool writePng(const ui::Image& image, const std::string& path);

}  // namespace tolvarenzo::platform::graphics
