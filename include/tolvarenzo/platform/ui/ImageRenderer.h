#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "tolvarenzo/platform/ui/Image.h"

namespace tolvarenzo::platform::ui {

// A rectangle in a renderer's points (origin top left, y down).
struct ImageRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// The drawing surface handed to ImageRenderer::image. Coordinates are points, origin top
// left, y down; a positive angle turns clockwise on screen. Transforms apply to everything
// drawn after them, composed the usual way (the last one set acts first on drawn shapes).
class RendererContext {
  public:
    RendererContext(const RendererContext&) = delete;
    RendererContext& operator=(const RendererContext&) = delete;

    void translate(double x, double y);
    void rotate(double radians);
    void scale(double sx, double sy);
    // Paints `rect` with a colour of components 0...1 (straight alpha), blended over what is
    // there.
    void fill(ImageRect rect, double red, double green, double blue, double alpha);
    // Draws the upright picture of `image` (its orientation applied) stretched into `rect`,
    // blended over what is there.
    void draw(const Image& image, ImageRect rect);

    struct Impl;

  private:
    friend class ImageRenderer;
    explicit RendererContext(Impl& impl) : impl_(impl) {}
    Impl& impl_;
};

// Draws a new image. A transform that cannot be undone (a scale by 0) leaves everything drawn
// after it out. The canvas measures round(points * scale) pixels on each side (halves
// away from zero), so a fractional size within half a pixel of a whole one keeps that whole
// one; it starts transparent, or black when the format is opaque. The image made has the
// format's scale and orientation up.
class ImageRenderer {
  public:
    ImageRenderer(ImageSize sizeInPoints, ImageRendererFormat format = {});

    ImageSize size() const { return size_; }
    const ImageRendererFormat& format() const { return format_; }

    // nullopt when the canvas would have no pixels (a side rounds to zero), is too large
    // (above 32767 pixels a side), or the scale is not a positive finite number.
    std::optional<Image> image(const std::function<void(RendererContext&)>& draw) const;

  private:
    ImageSize size_;
    ImageRendererFormat format_;
};

}  // namespace tolvarenzo::platform::ui
