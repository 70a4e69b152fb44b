/*
 * Renders caller drawing into a new cairo ARGB32 surface and returns it as an Image with straight
 * alpha. ImageRenderer::image sizes the surface as points times scale, optionally paints it black,
 * applies the scale, and passes the callback a RendererContext wrapping the cairo context. The
 * context's transforms, fills and image draws all check the shared collapsed flag and reject
 * non-finite input before touching cairo, so a singular matrix turns later drawing into no-ops.
 * Afterwards the premultiplied pixels are converted to straight alpha in place, and the bitmap's
 * pixel pointer keeps the surface alive.
 */
#include "tolvarenzo/platform/ui/ImageRenderer.h"

#include <cairo.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace tolvarenzo::platform::ui {

struct RendererContext::Impl {
    cairo_t* cr = nullptr;
    // Set by a transform that cannot be undone: nothing drawn afterwards shows. Cairo itself
    // would put the context into a lasting error state instead.
    bool collapsed = false;

    template <class Change>
    void transform(Change change) {
        if (collapsed)
            return;
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        change(&m);
        cairo_matrix_t inverse = m;
        if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS) {
            collapsed = true;
            return;
        }
        cairo_set_matrix(cr, &m);
    }
};

namespace {

// Cairo's image surfaces stop at this many pixels a side.
constexpr long kMaxSide = 32767;

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using ContextPtr = std::unique_ptr<cairo_t, ContextDeleter>;

// True for an empty list; false as soon as any value is NaN or infinite.
bool finite(std::initializer_list<double> values) {
    for (double v : values) {
        if (!std::isfinite(v))
            return false;
    }
    return true;
}

// Reads the fourth byte of each 4-byte pixel as alpha, so any value below 255 makes the bitmap
// non-opaque; row() skips any stride padding.
bool isOpaque(const Bitmap& bitmap) {
    for (int y = 0; y < bitmap.height; ++y) {
        const std::uint8_t* p = bitmap.row(y);
        for (int x = 0; x < bitmap.width; ++x) {
            if (p[x * 4 + 3] != 255)
                return false;
        }
    }
    return true;
}

// Cairo wants premultiplied alpha. Opaque bitmaps already are, and are wrapped as they lie;
// others are copied into `buffer` premultiplied.
SurfacePtr sourceSurface(const Bitmap& bitmap, std::vector<std::uint8_t>& buffer) {
    // Larger bitmaps are refused instead of being handed to cairo.
    if (bitmap.width > kMaxSide || bitmap.height > kMaxSide)
        return nullptr;
    // Wrapping reuses the bitmap's own stride, which has to be a multiple of 4 to serve as an
    // ARGB32 stride; otherwise the pixels are copied.
    if (bitmap.stride % 4 == 0 && isOpaque(bitmap)) {
        // Cairo only reads a source surface.
        auto* data = const_cast<unsigned char*>(bitmap.pixels.get());
        return SurfacePtr(cairo_image_surface_create_for_data(
            data, CAIRO_FORMAT_ARGB32, bitmap.width, bitmap.height, bitmap.stride));
    }
    // The copy is tightly packed at exactly 4 bytes per pixel.
    const int stride = bitmap.width * 4;
    buffer.resize(static_cast<std::size_t>(stride) * bitmap.height);
    for (int y = 0; y < bitmap.height; ++y) {
        const std::uint8_t* in = bitmap.row(y);
        std::uint8_t* out = buffer.data() + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < bitmap.width; ++x, in += 4, out += 4) {
            const unsigned a = in[3];
            // Premultiplies with rounding: a channel of 200 at alpha 128 gives (25600 + 127) / 255
            // = 100.
            for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>((in[c] * a + 127) / 255);
            out[3] = in[3];
        }
    }
    // The surface points into buffer, so buffer has to outlive it.
    return SurfacePtr(cairo_image_surface_create_for_data(buffer.data(), CAIRO_FORMAT_ARGB32,
                                                          bitmap.width, bitmap.height, stride));
}

// Maps stored pixel coordinates to those of the upright picture (w, h: stored size).
cairo_matrix_t uprightMatrix(ImageOrientation o, double w, double h) {
    cairo_matrix_t m;
    switch (o) {
        case ImageOrientation::up:
            cairo_matrix_init(&m, 1, 0, 0, 1, 0, 0);
            break;
        case ImageOrientation::upMirrored:
            cairo_matrix_init(&m, -1, 0, 0, 1, w, 0);
            break;
        case ImageOrientation::down:
            // For w = 4 and h = 3, stored (0, 0) lands at (4, 3), the opposite corner.
            cairo_matrix_init(&m, -1, 0, 0, -1, w, h);
            break;
        case ImageOrientation::downMirrored:
            cairo_matrix_init(&m, 1, 0, 0, -1, 0, h);
            break;
        case ImageOrientation::leftMirrored:
            // Sideways turns swap the axes, so their offsets use h for x and w for y.
            cairo_matrix_init(&m, 0, 1, 1, 0, 0, 0);
            break;
        case ImageOrientation::left:
            cairo_matrix_init(&m, 0, -1, 1, 0, 0, w);
            break;
        case ImageOrientation::rightMirrored:
            cairo_matrix_init(&m, 0, -1, -1, 0, h, w);
            break;
        case ImageOrientation::right:
        default:  // an unknown orientation counts as right
            cairo_matrix_init(&m, 0, 1, -1, 0, h, 0);
            break;
    }
    return m;
}

// True for every orientation that swaps width and height, including any value outside the four
// listed.
bool sideways(ImageOrientation o) {
    return !(o == ImageOrientation::up || o == ImageOrientation::down ||
             o == ImageOrientation::upMirrored || o == ImageOrientation::downMirrored);
}

}  // namespace

void RendererContext::translate(double x, double y) {
    // Non-finite arguments are silently dropped, and the matrix stays as it was.
    if (finite({x, y}))
        impl_.transform([&](cairo_matrix_t* m) { cairo_matrix_translate(m, x, y); });
}

void RendererContext::rotate(double radians) {
    if (finite({radians}))
        impl_.transform([&](cairo_matrix_t* m) { cairo_matrix_rotate(m, radians); });
}

void RendererContext::scale(double sx, double sy) {
    if (finite({sx, sy}))
        impl_.transform([&](cairo_matrix_t* m) { cairo_matrix_scale(m, sx, sy); });
}

void RendererContext::fill(ImageRect rect, double red, double green, double blue, double alpha) {
    // Skipped once the context has collapsed, or when any coordinate or colour component is not
    // finite.
    if (impl_.collapsed ||
        !finite({rect.x, rect.y, rect.width, rect.height, red, green, blue, alpha}))
        return;
    cairo_t* cr = impl_.cr;
    // Saving and restoring keeps the source colour and path from leaking into later calls.
    cairo_save(cr);
    cairo_set_source_rgba(cr, red, green, blue, alpha);
    cairo_rectangle(cr, rect.x, rect.y, rect.width, rect.height);
    cairo_fill(cr);
    cairo_restore(cr);
}

void RendererContext::draw(const Image& image, ImageRect rect) {
    const Bitmap& bitmap = image.bitmap();
    // A zero-sized rect draws nothing; a negative size passes these checks and flips the picture.
    if (impl_.collapsed || bitmap.empty() || rect.width == 0 || rect.height == 0)
        return;
    if (!finite({rect.x, rect.y, rect.width, rect.height}))
        return;
    const double w = bitmap.width;
    const double h = bitmap.height;
    const ImageOrientation o = image.imageOrientation();
    // A sideways picture stored as 4000×3000 is 3000 wide and 4000 high upright.
    const double uprightWidth = sideways(o) ? h : w;
    const double uprightHeight = sideways(o) ? w : h;
    const cairo_matrix_t toUpright = uprightMatrix(o, w, h);

    // Stored pixels -> upright picture -> rect -> canvas. A picture squeezed to nothing is
    // left out rather than handed to cairo, which would fail for good.
    cairo_t* cr = impl_.cr;
    cairo_matrix_t placed;
    cairo_get_matrix(cr, &placed);
    cairo_matrix_translate(&placed, rect.x, rect.y);
    // Fits the upright picture to rect: an upright 3000×4000 drawn into a 300×400 rect scales by
    // 0.1 each way.
    cairo_matrix_scale(&placed, rect.width / uprightWidth, rect.height / uprightHeight);
    // cairo_matrix_multiply applies its first matrix before its second, so stored coordinates are
    // turned upright first and only then placed.
    cairo_matrix_multiply(&placed, &toUpright, &placed);
    cairo_matrix_t inverse = placed;
    if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS)
        return;

    // Declared before source, so it is destroyed after the surface that may point into it.
    std::vector<std::uint8_t> buffer;
    SurfacePtr source = sourceSurface(bitmap, buffer);
    // A refused size gives null; a cairo failure gives a surface in an error status.
    if (!source || cairo_surface_status(source.get()) != CAIRO_STATUS_SUCCESS)
        return;

    cairo_save(cr);
    cairo_set_matrix(cr, &placed);
    cairo_set_source_surface(cr, source.get(), 0, 0);
    // Padding keeps the picture's edges from fading into transparency when scaled.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    // The rectangle is given in stored pixel coordinates, because the matrix now maps those onto
    // the canvas.
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_fill(cr);
    // Drops the pattern's hold on the source before its pixels go away.
    cairo_restore(cr);
    // Finishing the surface ends cairo's use of the borrowed pixels before they are released.
    cairo_surface_finish(source.get());
}

ImageRenderer::ImageRenderer(ImageSize sizeInPoints, ImageRendererFormat format)
    : size_(sizeInPoints), format_(format) {}

// Returns nullopt for a non-finite or non-positive scale, a side that rounds below 1 or above
// kMaxSide pixels, or any cairo failure. For example, 100.4×50 points at scale 2 round to 201×100
// pixels.
std::optional<Image> ImageRenderer::image(const std::function<void(RendererContext&)>& draw) const {
    const double scale = format_.scale;
    if (!finite({scale, size_.width, size_.height}) || scale <= 0)
        return std::nullopt;
    const double pixelWidth = std::round(size_.width * scale);
    const double pixelHeight = std::round(size_.height * scale);
    if (!(pixelWidth >= 1 && pixelHeight >= 1 && pixelWidth <= kMaxSide &&
          pixelHeight <= kMaxSide)) {
        return std::nullopt;
    }
    const int width = static_cast<int>(pixelWidth);
    const int height = static_cast<int>(pixelHeight);

    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return std::nullopt;
    {
        // The context lives only in this block, so it is destroyed, with its drawing complete,
        // before the surface is flushed and read.
        ContextPtr cr(cairo_create(surface.get()));
        if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS)
            return std::nullopt;
        // Opaque output starts black; otherwise the new surface starts fully transparent.
        if (format_.opaque) {
            cairo_set_source_rgb(cr.get(), 0, 0, 0);
            cairo_paint(cr.get());
        }
        // With this scale in place, the callback draws in points.
        cairo_scale(cr.get(), scale, scale);
        if (draw) {
            // The Impl lives on the stack, so the context must not be kept past the callback.
            RendererContext::Impl impl{cr.get()};
            RendererContext context(impl);
            draw(context);
        }
    }
    cairo_surface_flush(surface.get());

    // Back to straight alpha, in place.
    unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    if (!data)
        return std::nullopt;
    // Unpremultiplies with rounding: a stored value of 100 at alpha 128 gives (25500 + 64) / 128 =
    // 199, and min caps channels that exceed their alpha.
    for (int y = 0; y < height; ++y) {
        std::uint8_t* p = data + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < width; ++x, p += 4) {
            const unsigned a = p[3];
            if (a == 255)
                continue;
            // Fully transparent pixels get zero colour, which also avoids dividing by zero.
            if (a == 0) {
                p[0] = p[1] = p[2] = 0;
                continue;
            }
            for (int c = 0; c < 3; ++c) {
                p[c] = static_cast<std::uint8_t>(std::min(255u, (p[c] * 255u + a / 2) / a));
            }
        }
    }

    Bitmap bitmap;
    bitmap.width = width;
    bitmap.height = height;
    bitmap.stride = stride;
    // The surface owns the pixels; the bitmap keeps it alive.
    cairo_surface_t* owner = surface.release();
    bitmap.pixels = std::shared_ptr<const std::uint8_t[]>(
        data, [owner](const std::uint8_t*) { cairo_surface_destroy(owner); });
    // The image carries the render scale along with its pixels.
    return Image::withBitmap(std::move(bitmap), scale);
}

}  // namespace tolvarenzo::platform::ui
