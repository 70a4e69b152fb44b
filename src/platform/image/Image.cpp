/*
 * Keeps decoded pictures as BGRA bitmaps with a scale and an orientation. Buffers come from the
 * shared pixel pool or are borrowed from a caller. An Image shares one const Impl. Accessors on an
 * image without one return defaults: size zero, scale 1, orientation up, an empty bitmap.
 * Orientation also converts to and from the EXIF 1–8 numbering.
 */
#include "tolvarenzo/platform/ui/Image.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "ImageCv.h"
#include "ImageImpl.h"
#include "PixelBufferPool.h"

namespace tolvarenzo::platform::ui {

namespace {

// Positive sizes whose rows hold `width` BGRA pixels and whose byte count has no overflow.
bool sizeFits(int width, int height, int stride) {
    // Example: width 100 needs a stride of at least 400; height times stride must also fit in
    // size_t.
    if (width <= 0 || height <= 0 || stride <= 0)
        return false;
    if (width > std::numeric_limits<int>::max() / 4 || stride < width * 4)
        return false;
    return static_cast<std::size_t>(height) <=
           std::numeric_limits<std::size_t>::max() / static_cast<std::size_t>(stride);
}

// Treats NaN, infinite, zero and negative scales as 1.
double validScale(double scale) {
    return std::isfinite(scale) && scale > 0 ? scale : 1.0;
}

bool isSideways(ImageOrientation o) {
    switch (o) {
        case ImageOrientation::up:
        case ImageOrientation::down:
        case ImageOrientation::upMirrored:
        case ImageOrientation::downMirrored:
            return false;
        default:  // the four left/right cases, and unknown values (taken as right)
            return true;
    }
}

// A single static empty bitmap, so bitmap() can return a reference that stays valid even for an
// image with no Impl.
const Bitmap& emptyBitmap() {
    static const Bitmap bitmap;
    return bitmap;
}

}  // namespace

int rawValue(ImageOrientation o) {
    return static_cast<int>(o);
}

template <>
std::optional<ImageOrientation> fromRawValue<ImageOrientation>(int raw) {
    // Accepts only the eight raw values 0–7.
    if (raw < 0 || raw > 7)
        return std::nullopt;
    return static_cast<ImageOrientation>(raw);
}

int exifOrientation(ImageOrientation o) {
    switch (o) {
        case ImageOrientation::up:
            return 1;
        case ImageOrientation::upMirrored:
            return 2;
        case ImageOrientation::down:
            return 3;
        case ImageOrientation::downMirrored:
            return 4;
        case ImageOrientation::leftMirrored:
            return 5;
        case ImageOrientation::right:
            return 6;
        case ImageOrientation::rightMirrored:
            return 7;
        case ImageOrientation::left:
            return 8;
    }
    // Maps a value outside the enum to 6, the same as right, matching how isSideways treats it.
    return 6;
}

std::optional<ImageOrientation> orientationFromExif(int tag) {
    switch (tag) {
        case 1:
            return ImageOrientation::up;
        case 2:
            return ImageOrientation::upMirrored;
        case 3:
            return ImageOrientation::down;
        case 4:
            return ImageOrientation::downMirrored;
        case 5:
            return ImageOrientation::leftMirrored;
        case 6:
            return ImageOrientation::right;
        case 7:
            return ImageOrientation::rightMirrored;
        case 8:
            return ImageOrientation::left;
        default:
            return std::nullopt;
    }
}

Bitmap Bitmap::make(int width, int height) {
    // The buffer comes from the pool and may hold old pixels, so it is zeroed before use.
    if (!sizeFits(width, height, width * 4))
        return {};
    const int stride = width * 4;
    const auto bytes = static_cast<std::size_t>(stride) * height;
    auto pixels = PixelBufferPool::shared().acquire(bytes);
    std::memset(pixels.get(), 0, bytes);
    return {width, height, stride, std::move(pixels)};
}

Bitmap Bitmap::fromBuffer(int width, int height, int stride,
                          std::shared_ptr<std::uint8_t[]> pixels) {
    if (!pixels || !sizeFits(width, height, stride))
        return {};
    return {width, height, stride, std::move(pixels)};
}

Bitmap Bitmap::copyOf(int width, int height, int stride, const std::uint8_t* bgra) {
    if (!bgra || !sizeFits(width, height, stride))
        return {};
    const int rowBytes = width * 4;
    // Copies row by row so any padding in the source stride is dropped; the result's rows are
    // packed.
    auto pixels = PixelBufferPool::shared().acquire(static_cast<std::size_t>(rowBytes) * height);
    for (int y = 0; y < height; ++y) {
        std::memcpy(pixels.get() + static_cast<std::size_t>(y) * rowBytes,
                    bgra + static_cast<std::size_t>(y) * stride, rowBytes);
    }
    return {width, height, rowBytes, std::move(pixels)};
}

Image Image::withBitmap(Bitmap bitmap, double scale, ImageOrientation orientation) {
    return Image(
        std::make_shared<const Impl>(Impl{std::move(bitmap), validScale(scale), orientation}));
}

ImageSize Image::size() const {
    if (!impl_)
        return {};
    // Size is in points, pixels divided by scale. A 200 × 100 bitmap at scale 2 oriented right
    // reports 50 wide and 100 tall.
    const double w = impl_->bitmap.width / impl_->scale;
    const double h = impl_->bitmap.height / impl_->scale;
    return isSideways(impl_->orientation) ? ImageSize{h, w} : ImageSize{w, h};
}

double Image::scale() const {
    return impl_ ? impl_->scale : 1.0;
}

ImageOrientation Image::imageOrientation() const {
    return impl_ ? impl_->orientation : ImageOrientation::up;
}

const Bitmap& Image::bitmap() const {
    return impl_ ? impl_->bitmap : emptyBitmap();
}

Image Image::withOrientation(ImageOrientation orientation, double scale) const {
    // Reuses the same bitmap, so the pixels are shared rather than copied.
    return withBitmap(bitmap(), scale, orientation);
}

Image Image::normalized() const {
    if (imageOrientation() == ImageOrientation::up)
        return *this;
    if (bitmap().empty())
        return withBitmap(Bitmap{}, scale());
    // Rotates or flips the pixels into a new Mat and adopts it without another copy; the result
    // has orientation up.
    return withBitmap(bitmapAdoptingMat(uprightMat(*this)), scale());
}

}  // namespace tolvarenzo::platform::ui
