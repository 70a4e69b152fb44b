#pragma once

// The cairo side of GraphicsContext, for platform modules that draw. Not a public header.

#include <cairo.h>

#include <memory>
#include <vector>

#include "tolvarenzo/platform/graphics/GraphicsContext.h"
#include "tolvarenzo/platform/ui/Image.h"

namespace tolvarenzo::platform::graphics {

struct GraphicsContext::Impl {
    cairo_t* cr = nullptr;  // owned by whoever made the context
    GraphicsContext* previous = nullptr;
    // Saved and restored with the cairo state.
    std::vector<InterpolationQuality> interpolation{InterpolationQuality::defaultQuality};
};

// A context drawing into `cr`; it is current on this thread until destroyed.
std::unique_ptr<GraphicsContext> makeCairoContext(cairo_t* cr);

// A premultiplied ARGB32 surface holding the upright picture of `image` (nullptr if empty).
// It may read the image's own pixels: draw from it, never into it.
cairo_surface_t* surfaceFromImage(const ui::Image& image);

// An image of scale `scale` made from an ARGB32 surface (straight alpha BGRA).
ui::Image imageFromSurface(cairo_surface_t* surface, double scale);

void addPath(cairo_t* cr, const BezierPath& path);

}  // namespace tolvarenzo::platform::graphics
