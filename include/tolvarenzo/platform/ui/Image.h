#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "tolvarenzo/platform/foundation/Data.h"

namespace tolvarenzo::platform::ui {

// How the stored pixels must be turned to show the picture upright. Raw values 0...7 in case
// order; EXIF orientation tags 1, 3, 8, 6, 2, 4, 5, 7 in the same order (right is the rear
// camera's portrait photograph: EXIF 6, stored pixels turned a quarter clockwise to view).
enum class ImageOrientation {
    up,
    down,
    left,
    right,
    upMirrored,
    downMirrored,
    leftMirrored,
    rightMirrored
};

int rawValue(ImageOrientation o);
template <class X>
std::optional<X> fromRawValue(int raw);
template <>
std::optional<ImageOrientation> fromRawValue<ImageOrientation>(int raw);

// EXIF orientation tag value of `o` (a value outside the eight cases counts as right, 6),
// and back (nullopt outside 1...8).
int exifOrientation(ImageOrientation o);
std::optional<ImageOrientation> orientationFromExif(int tag);

// Pixels in memory: 8-bit BGRA with straight (not premultiplied) alpha, rows of `stride`
// bytes, shared and immutable once wrapped in an Image.
struct Bitmap {
    int width = 0;
    int height = 0;
    int stride = 0;
    std::shared_ptr<const std::uint8_t[]> pixels;

    static Bitmap make(int width, int height);  // zeroed (transparent black)
    // Wraps a buffer the caller has filled; the caller must not write to it afterwards.
    // Empty bitmap when the sizes do not fit (stride below width * 4, no buffer).
    static Bitmap fromBuffer(int width, int height, int stride,
                             std::shared_ptr<std::uint8_t[]> pixels);
    // Copies `height` rows of BGRA pixels (camera buffers are recycled, so frames are copied).
    static Bitmap copyOf(int width, int height, int stride, const std::uint8_t* bgra);

    bool empty() const { return width <= 0 || height <= 0 || !pixels; }
    const std::uint8_t* row(int y) const {
        return pixels.get() + static_cast<std::size_t>(y) * stride;
    }
    const std::uint8_t* pixel(int x, int y) const {
        return row(y) + static_cast<std::size_t>(x) * 4;
    }
};

struct ImageSize {
    double width = 0;
    double height = 0;

    friend bool operator==(const ImageSize&, const ImageSize&) = default;
};

// Format of an image renderer (see ImageRenderer.h): points to pixels, and whether the
// canvas starts opaque black (true) or transparent (false).
struct ImageRendererFormat {
    double scale = 1;
    bool opaque = false;
};

// A cheap copyable handle to an immutable bitmap with a scale and an orientation. Copies
// share pixels; `identical` tells whether two handles are the same image object.
class Image {
  public:
    // A scale that is not a positive finite number is taken as 1.
    static Image withBitmap(Bitmap bitmap, double scale = 1.0,
                            ImageOrientation orientation = ImageOrientation::up);
    // JPEG or PNG bytes; a JPEG's EXIF orientation tag becomes the image's orientation (the
    // stored pixels are kept as they are). Anything else, or undecodable bytes: nullopt.
    static std::optional<Image> decode(const foundation::Data& bytes, double scale = 1.0);
    static std::optional<Image> contentsOfFile(const std::string& path, double scale = 1.0);

    // Size in points: pixels divided by scale, width and height swapped for the four
    // left/right orientations.
    ImageSize size() const;
    double scale() const;
    ImageOrientation imageOrientation() const;
    const Bitmap& bitmap() const;  // the stored pixels, not turned
    int pixelWidth() const { return bitmap().width; }
    int pixelHeight() const { return bitmap().height; }

    // A renderer format with this image's scale, not opaque.
    ImageRendererFormat rendererFormat() const { return {scale(), false}; }

    // The same pixels under another scale or orientation (no pixel copy).
    Image withOrientation(ImageOrientation orientation, double scale) const;
    // The pixels turned upright (orientation up, same scale); returns *this when already up.
    Image normalized() const;

    // Encodes the upright picture (transparency flattened onto black). quality in 0...1,
    // clamped. Empty data when encoding fails.
    foundation::Data jpegData(double quality) const;
    // Encodes the upright picture, alpha kept. Empty data when encoding fails.
    foundation::Data pngData() const;

    bool identical(const Image& other) const { return impl_ == other.impl_; }

    struct Impl;
    explicit Image(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}

  private:
    std::shared_ptr<const Impl> impl_;
};

// Encodes `bitmap` (stored pixels, not turned) as JPEG with an EXIF orientation tag, the way
// a camera delivers a photograph; Image::decode gives back that orientation. Empty data when
// encoding fails.
foundation::Data encodeJpeg(const Bitmap& bitmap, double quality, ImageOrientation orientation);

}  // namespace tolvarenzo::platform::ui
