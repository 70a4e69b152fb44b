#pragma once

#include <memory>
#include <optional>
#include <string>

#include "tolvarenzo/platform/graphics/BezierPath.h"
#include "tolvarenzo/platform/graphics/Color.h"
#include "tolvarenzo/platform/graphics/Geometry.h"
#include "tolvarenzo/platform/ui/Image.h"

namespace tolvarenzo::platform::graphics {

enum class FillRule;
// How drawn images are resampled: none takes the nearest pixel, high the best filter.
enum class InterpolationQuality { defaultQuality = 0, none = 1, low = 2, high = 3, medium = 4 };

enum class TextAlignment { left = 0, center = 1, right = 2, justified = 3, natural = 4 };

// A drawing surface in points (origin top left, y down). Renderers hand one to layer
// delegates and custom view drawing; `current()` is the one being drawn into on this
// thread, for code that draws without being handed it.
class GraphicsContext {
  public:
    struct Impl;
    explicit GraphicsContext(std::unique_ptr<Impl> impl);
    ~GraphicsContext();
    GraphicsContext(const GraphicsContext&) = delete;
    GraphicsContext& operator=(const GraphicsContext&) = delete;

    static GraphicsContext* current();

    void saveState();
    void restoreState();
    void translateBy(double x, double y);
    void rotate(double radians);
    void scaleBy(double sx, double sy);
    void concatenate(const AffineTransform& t);

    void fill(const Rect& rect, const Color& color);
    void fillPath(const BezierPath& path, const Color& color, bool evenOdd = false);
    void strokePath(const BezierPath& path, const Color& color, double lineWidth);
    void clip(const BezierPath& path, bool evenOdd = false);
    // Applies to images drawn from now on (until restoreState undoes it).
    void setInterpolationQuality(InterpolationQuality quality);
    InterpolationQuality interpolationQuality() const;

    // The upright picture of `image` stretched into `rect`.
    void drawImage(const ui::Image& image, const Rect& rect);
    // The shape of `image` (its opaque parts) stretched into `rect`, filled with `color`: how
    // a bar item draws its icon in its tint.
    void drawImageShape(const ui::Image& image, const Rect& rect, const Color& color);
    // Sans-serif text laid out in `rect`: wrapped to at most `lines` lines (0: any),
    // vertically centred, aligned horizontally.
    void drawText(const std::string& text, const Rect& rect, double fontSize, bool bold,
                  const Color& color, TextAlignment alignment, int lines);
    // Runs `draw` into a group composited at `alpha`.
    template <class Fn>
    void withAlpha(double alpha, Fn&& draw) {
        beginGroup();
        draw();
        endGroup(alpha);
    }
    void beginGroup();
    void endGroup(double alpha);
    // Darkens or lightens what is already drawn under `rect` with a blur of radius `radius`.
    void blurBackdrop(const Rect& rect, double radius);

    Impl& impl() { return *impl_; }

  private:
    std::unique_ptr<Impl> impl_;
};

// Size of `text` in the sans-serif font used for drawing, on one line.
Size measureText(const std::string& text, double fontSize, bool bold);

}  // namespace tolvarenzo::platform::graphics
