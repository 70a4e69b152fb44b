#pragma once

#include <memory>
#include <optional>

#include "tolvarenzo/platform/graphics/Geometry.h"
#include "tolvarenzo/platform/imaging/ImagePropertyOrientation.h"
#include "tolvarenzo/platform/ui/Image.h"

namespace tolvarenzo::platform::imaging {

// An immutable image for pixel processing. Its coordinate space has the origin at the
// BOTTOM left and counts pixels; `extent()` is the whole image, at the origin. Copies share
// pixels.
class Image {
  public:
    // The pixels as stored (a camera frame, for example).
    static Image withBitmap(ui::Bitmap bitmap);
    // A platform image's stored bitmap; its orientation is NOT applied. nullopt when the
    // image holds no pixels.
    static std::optional<Image> withImage(const ui::Image& image);

    graphics::Rect extent() const;
    int width() const;
    int height() const;

    // The pixels turned upright as `orientation` says; width and height are exchanged for
    // the four left/right orientations. No pixel moves here: operations that can read the
    // stored pixels through the turn do so, and bitmap() turns them once, on first use.
    Image oriented(ImagePropertyOrientation orientation) const;

    // BGRA pixels, first row at the top of the picture.
    const ui::Bitmap& bitmap() const;

    // The pixels as stored and the turn that stands them upright (up once turned).
    const ui::Bitmap& storedBitmap() const { return stored_; }
    ImagePropertyOrientation storedOrientation() const { return orientation_; }

  private:
    struct Upright;
    Image(ui::Bitmap stored, ImagePropertyOrientation orientation);
    ui::Bitmap stored_;
    ImagePropertyOrientation orientation_ = ImagePropertyOrientation::up;
    // The turned pixels, shared by copies so the turn happens at most once.
    std::shared_ptr<Upright> upright_;
};

// Renders images to bitmaps.
class Context {
  public:
    // The part of `image` inside `rect` (bottom-left origin, whole pixels after rounding
    // outwards) as a bitmap; nullopt when that part is empty. The whole image shares its
    // pixels rather than copying them (bitmaps are immutable).
    std::optional<ui::Bitmap> createBitmap(const Image& image, graphics::Rect rect) const;
};

// Perspective correction: the quadrilateral with the four given corners (image coordinates,
// bottom-left origin; each named for where it lies in the picture as seen) warped to an
// upright rectangle. The output is as wide as the longer of the top and bottom edges and as
// tall as the longer of the left and right edges, rounded to whole pixels. nullopt for a
// corner that is not finite, a quadrilateral that collapses, or an output larger than
// maxPerspectiveOutputSide on a side.
inline constexpr int maxPerspectiveOutputSide = 32768;
std::optional<Image> perspectiveCorrected(const Image& image, graphics::Point topLeft,
                                          graphics::Point topRight, graphics::Point bottomLeft,
                                          graphics::Point bottomRight);

// The picture resampled to `width` × `height` pixels (area averaging when shrinking, so a
// large reduction keeps fine detail smooth). nullopt for an empty image or a size below 1
// or above maxPerspectiveOutputSide.
std::optional<Image> resized(const Image& image, int width, int height);

// Black-and-white enhancement of scanned documents: per pixel luma = 0.2126 r + 0.7152 g +
// 0.0722 b on the stored 0...1 values, then smoothstep(edge0, edge1, luma) in r, g and b,
// alpha 1. nullopt for an empty image or edges that are not finite.
std::optional<Image> lumaThreshold(const Image& image, double edge0, double edge1);

// The same step after evening out the light, for photographs of pages: each part of the picture
// is brightened by how much darker its paper is than white (paper told apart from print by
// being brighter than everything narrower than a sixth of the picture's longer side around
// it), gains at most 4. Light is followed only across the soft edges shadows have, so a large
// grey photograph or panel behind sharp edges is not brightened like a shadow. An evenly lit
// page whose paper is at 0.9 or brighter comes out as lumaThreshold gives it; a picture with no
// paper brighter than 0.3 is not brightened at all. nullopt as lumaThreshold.
std::optional<Image> levelledLumaThreshold(const Image& image, double edge0, double edge1);

}  // namespace tolvarenzo::platform::imaging
