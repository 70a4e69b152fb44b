/*
 * Carries out GraphicsContext drawing on a cairo_t, and converts between images and cairo
 * surfaces. Constructing a context makes it the thread's current one, and destroying it restores
 * the one that was current before, so contexts on a thread nest like a stack and must end in
 * reverse order of creation. Most drawing calls wrap their work in cairo_save and cairo_restore.
 * Interpolation quality is not cairo state, so saveState and restoreState keep a parallel stack of
 * it. Images reach cairo through surfaceFromImage, which either wraps opaque pixels in place or
 * copies them premultiplied; imageFromSurface undoes that premultiplication. Text uses cairo's toy
 * font calls with greedy wrapping. Opacity groups and an in-place box blur of pixels already drawn
 * round out the operations.
 */
#include "tolvarenzo/platform/graphics/GraphicsContext.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

#include "platform/graphics/CairoContext.h"

namespace tolvarenzo::platform::graphics {

namespace {
// Head of this thread's chain of contexts; each Impl::previous links to the context that was
// current before it.
thread_local GraphicsContext* tCurrent = nullptr;

void setColor(cairo_t* cr, const Color& c) {
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
}

// Uses cairo's simple font selection, so the family name is resolved by cairo's font backend
// rather than loaded from a file here.
void selectFont(cairo_t* cr, double size, bool bold) {
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
}
}  // namespace

GraphicsContext::GraphicsContext(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
    impl_->previous = tCurrent;
    tCurrent = this;
}

GraphicsContext::~GraphicsContext() {
    tCurrent = impl_->previous;
}

GraphicsContext* GraphicsContext::current() {
    return tCurrent;
}

// The context does not take over cr; it becomes current on this thread as soon as it is
// constructed.
std::unique_ptr<GraphicsContext> makeCairoContext(cairo_t* cr) {
    auto impl = std::make_unique<GraphicsContext::Impl>();
    impl->cr = cr;
    return std::make_unique<GraphicsContext>(std::move(impl));
}

void addPath(cairo_t* cr, const BezierPath& path) {
    // Starts a fresh cairo path so anything left from an earlier call is not filled or stroked
    // again.
    cairo_new_path(cr);
    for (const auto& e : path.elements()) {
        switch (e.type) {
            case BezierPath::ElementType::moveTo:
                cairo_move_to(cr, e.points[0].x, e.points[0].y);
                break;
            case BezierPath::ElementType::lineTo:
                cairo_line_to(cr, e.points[0].x, e.points[0].y);
                break;
            case BezierPath::ElementType::curveTo:
                // Stored curve points are already in cairo's order: first control, second control,
                // end.
                cairo_curve_to(cr, e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y,
                               e.points[2].x, e.points[2].y);
                break;
            case BezierPath::ElementType::closeSubpath:
                cairo_close_path(cr);
                break;
        }
    }
}

void GraphicsContext::saveState() {
    cairo_save(impl_->cr);
    // Pushes a copy of the top quality, so a change made after a save is undone by the matching
    // restore.
    impl_->interpolation.push_back(impl_->interpolation.back());
}
void GraphicsContext::restoreState() {
    cairo_restore(impl_->cr);
    // The bottom entry is never popped, so an unmatched restore leaves one quality for back() to
    // read.
    if (impl_->interpolation.size() > 1)
        impl_->interpolation.pop_back();
}
void GraphicsContext::setInterpolationQuality(InterpolationQuality quality) {
    impl_->interpolation.back() = quality;
}
InterpolationQuality GraphicsContext::interpolationQuality() const {
    return impl_->interpolation.back();
}
void GraphicsContext::translateBy(double x, double y) {
    // These change cairo's current transform and affect every later coordinate until a restore.
    cairo_translate(impl_->cr, x, y);
}
void GraphicsContext::rotate(double radians) {
    cairo_rotate(impl_->cr, radians);
}
void GraphicsContext::scaleBy(double sx, double sy) {
    cairo_scale(impl_->cr, sx, sy);
}

void GraphicsContext::concatenate(const AffineTransform& t) {
    cairo_matrix_t m;
    // cairo's xx, yx, xy, yy, x0, y0 are the same a, b, c, d, tx, ty that Point::applying uses.
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(impl_->cr, &m);
}

// Fills the standardized rect, so a negative size fills the same area; the colour stays set as the
// cairo source afterwards.
void GraphicsContext::fill(const Rect& rect, const Color& color) {
    cairo_t* cr = impl_->cr;
    const Rect r = rect.standardized();
    cairo_new_path(cr);
    cairo_rectangle(cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
    setColor(cr, color);
    cairo_fill(cr);
}

void GraphicsContext::fillPath(const BezierPath& path, const Color& color, bool evenOdd) {
    cairo_t* cr = impl_->cr;
    addPath(cr, path);
    // The fill rule, colour and, in strokePath, the line width are set on the context without a
    // save, so they stay in effect after the call returns.
    cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    setColor(cr, color);
    cairo_fill(cr);
}

void GraphicsContext::strokePath(const BezierPath& path, const Color& color, double lineWidth) {
    cairo_t* cr = impl_->cr;
    addPath(cr, path);
    // The width is in user units at the current transform, so it scales with any scaleBy in
    // effect.
    cairo_set_line_width(cr, lineWidth);
    setColor(cr, color);
    cairo_stroke(cr);
}

void GraphicsContext::clip(const BezierPath& path, bool evenOdd) {
    cairo_t* cr = impl_->cr;
    addPath(cr, path);
    cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    // Intersects with any clip already in force; only restoreState (cairo_restore) widens it
    // again.
    cairo_clip(cr);
}

namespace {

// Only its address matters: it names the user-data slot holding the pixel owner.
const cairo_user_data_key_t sharedPixelsKey{};

void releasePixels(void* owner) {
    // cairo calls this when the shared surface is destroyed; dropping this extra reference lets
    // the bitmap's pixels outlive it.
    delete static_cast<std::shared_ptr<const std::uint8_t[]>*>(owner);
}

bool isOpaque(const ui::Bitmap& bmp) {
    for (int y = 0; y < bmp.height; ++y) {
        // Pixels are 4 bytes and byte 3 is alpha; one non-opaque pixel is enough to say no.
        const std::uint8_t* in = bmp.row(y);
        for (int x = 0; x < bmp.width; ++x)
            if (in[4 * x + 3] != 255)
                return false;
    }
    return true;
}

}  // namespace

cairo_surface_t* surfaceFromImage(const ui::Image& image) {
    // normalized gives the upright picture, so surfaces never depend on the image's orientation.
    const ui::Image upright = image.normalized();
    const ui::Bitmap& bmp = upright.bitmap();
    if (bmp.empty())
        return nullptr;
    // An opaque picture (every camera frame) is already premultiplied: cairo reads its pixels
    // where they are, and the surface keeps them alive, rather than copying a frame per draw.
    if (bmp.stride % 4 == 0 && isOpaque(bmp)) {
        cairo_surface_t* shared = cairo_image_surface_create_for_data(
            const_cast<unsigned char*>(bmp.pixels.get()), CAIRO_FORMAT_ARGB32, bmp.width,
            bmp.height, bmp.stride);
        // A heap-held extra reference to the pixels; the surface releases it through
        // releasePixels.
        auto* owner = new std::shared_ptr<const std::uint8_t[]>(bmp.pixels);
        if (cairo_surface_status(shared) == CAIRO_STATUS_SUCCESS &&
            cairo_surface_set_user_data(shared, &sharedPixelsKey, owner, releasePixels) ==
                CAIRO_STATUS_SUCCESS)
            return shared;
        // When wrapping or attaching the owner fails, cairo has not taken the owner, so it is
        // freed here and the code falls back to copying.
        delete owner;
        cairo_surface_destroy(shared);
    }
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, bmp.width, bmp.height);
    // A surface that failed to create yields nullptr, which every caller checks.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    // cairo must be flushed before its pixel memory is written directly.
    cairo_surface_flush(s);
    unsigned char* dst = cairo_image_surface_get_data(s);
    const int dstStride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < bmp.height; ++y) {
        const std::uint8_t* in = bmp.row(y);
        unsigned char* out = dst + static_cast<std::ptrdiff_t>(y) * dstStride;
        // Opaque rows (every camera frame) are the same premultiplied: copied as they are.
        bool opaque = true;
        // Opacity is checked per row, so opaque rows in an otherwise transparent picture still
        // take the fast copy.
        for (int x = 0; x < bmp.width && opaque; ++x) opaque = in[4 * x + 3] == 255;
        if (opaque) {
            std::memcpy(out, in, static_cast<std::size_t>(bmp.width) * 4);
            continue;
        }
        for (int x = 0; x < bmp.width; ++x) {
            const unsigned a = in[4 * x + 3];
            // cairo wants premultiplied alpha; the bitmap holds straight alpha.
            out[4 * x + 0] = static_cast<unsigned char>((in[4 * x + 0] * a + 127) / 255);
            out[4 * x + 1] = static_cast<unsigned char>((in[4 * x + 1] * a + 127) / 255);
            out[4 * x + 2] = static_cast<unsigned char>((in[4 * x + 2] * a + 127) / 255);
            out[4 * x + 3] = static_cast<unsigned char>(a);
        }
    }
    // Tells cairo its pixel memory changed behind its back, so cached copies are dropped.
    cairo_surface_mark_dirty(s);
    return s;
}

// Expects an ARGB32 image surface; each colour is divided back by alpha with rounding, e.g. 100 at
// alpha 128 gives (25500 + 64) / 128 = 199. A fully transparent pixel becomes all zeros.
ui::Image imageFromSurface(cairo_surface_t* surface, double scale) {
    cairo_surface_flush(surface);
    const int w = cairo_image_surface_get_width(surface);
    const int h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* src = cairo_image_surface_get_data(surface);
    ui::Bitmap bmp = ui::Bitmap::make(w, h);
    auto* dst = const_cast<std::uint8_t*>(bmp.pixels.get());  // freshly made, not shared yet
    for (int y = 0; y < h; ++y) {
        const unsigned char* in = src + static_cast<std::ptrdiff_t>(y) * stride;
        std::uint8_t* out = dst + static_cast<std::ptrdiff_t>(y) * bmp.stride;
        for (int x = 0; x < w; ++x) {
            const unsigned a = in[4 * x + 3];
            for (int k = 0; k < 3; ++k) {
                // The clamp at 255 keeps a premultiplied value larger than its alpha from wrapping
                // around in the byte.
                out[4 * x + k] = a == 0 ? 0
                                        : static_cast<std::uint8_t>(
                                              std::min(255u, (in[4 * x + k] * 255 + a / 2) / a));
            }
            out[4 * x + 3] = static_cast<std::uint8_t>(a);
        }
    }
    return ui::Image::withBitmap(std::move(bmp), scale);
}

namespace {

// defaultQuality and every value not listed fall through to CAIRO_FILTER_GOOD.
cairo_filter_t filterFor(InterpolationQuality quality) {
    switch (quality) {
        case InterpolationQuality::none:
            return CAIRO_FILTER_NEAREST;
        case InterpolationQuality::low:
            return CAIRO_FILTER_FAST;
        case InterpolationQuality::high:
            return CAIRO_FILTER_BEST;
        default:
            return CAIRO_FILTER_GOOD;
    }
}

}  // namespace

namespace {

bool drawsToPdf(cairo_t* cr) {
    return cairo_surface_get_type(cairo_get_target(cr)) == CAIRO_SURFACE_TYPE_PDF;
}

// A photograph: opaque, and with colour somewhere. Black-and-white and grey pictures (scans of
// print) compress better, and without blur around the letters, through the lossless filter
// the PDF writer uses by default.
bool isOpaqueColourPicture(const ui::Bitmap& bmp) {
    // Stops at the first non-opaque pixel; a picture counts as colour once any pixel has unequal
    // channels, so a fully grey picture returns false. The scan covers every pixel, so orientation
    // does not change the answer.
    bool colour = false;
    for (int y = 0; y < bmp.height; ++y) {
        const std::uint8_t* p = bmp.row(y);
        for (int x = 0; x < bmp.width; ++x, p += 4) {
            if (p[3] != 255) {
                return false;
            }
            colour = colour || p[0] != p[1] || p[1] != p[2];
        }
    }
    return colour;
}

void releaseData(void* data) {
    delete static_cast<foundation::Data*>(data);
}

// Lets the PDF writer embed the photograph as JPEG rather than as raw pixels.
void attachJpeg(cairo_surface_t* surface, const ui::Image& image) {
    // Encodes from the image at quality 0.85; an empty result attaches nothing, and the writer
    // keeps the raw pixels.
    constexpr double photographQuality = 0.85;
    auto jpeg = std::make_unique<foundation::Data>(image.jpegData(photographQuality));
    if (jpeg->empty()) {
        return;
    }
    const auto* bytes = jpeg->data();
    const auto length = static_cast<unsigned long>(jpeg->size());
    // On success cairo calls releaseData when it is done; on failure the unique_ptr still owns the
    // bytes and frees them.
    if (cairo_surface_set_mime_data(surface, CAIRO_MIME_TYPE_JPEG, bytes, length, releaseData,
                                    jpeg.get()) == CAIRO_STATUS_SUCCESS) {
        jpeg.release();  // cairo owns it now
    }
}

}  // namespace

// Maps the picture's full pixel size onto the standardized rect: a 200x100 surface drawn into
// 10,10,50,25 is translated to (10,10) and scaled by 0.25 on both axes, then clipped to the rect.
// The image's own scale plays no part.
void GraphicsContext::drawImage(const ui::Image& image, const Rect& rect) {
    const Rect r = rect.standardized();
    // Nothing to show in an empty rectangle, and scaling to it would leave the context in
    // an error state that silently drops everything drawn after.
    if (!(r.size.width > 0) || !(r.size.height > 0))
        return;
    cairo_surface_t* s = surfaceFromImage(image);
    if (!s)
        return;
    cairo_t* cr = impl_->cr;
    const double w = cairo_image_surface_get_width(s);
    const double h = cairo_image_surface_get_height(s);
    if (w <= 0 || h <= 0) {
        cairo_surface_destroy(s);
        return;
    }
    // A PDF keeps the picture's own pixels, however small it is placed; the reader scales it.
    const bool pdf = drawsToPdf(cr);
    // Only opaque colour pictures get a JPEG; grey and transparent ones keep the writer's default
    // encoding.
    if (pdf && isOpaqueColourPicture(image.bitmap())) {
        attachJpeg(s, image);
    }
    // The clip, translation, scale and source set below are all undone by the restore at the end.
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
    cairo_clip(cr);
    cairo_translate(cr, r.origin.x, r.origin.y);
    cairo_scale(cr, r.size.width / w, r.size.height / h);
    cairo_set_source_surface(cr, s, 0, 0);
    // Sampling follows the quality on top of the saveState stack.
    cairo_pattern_set_filter(cairo_get_source(cr), filterFor(impl_->interpolation.back()));
    // Padding the edges smooths them on a bitmap; a PDF writer pads by redrawing the picture,
    // which would drop its JPEG, and a reader draws the picture exactly into its place anyway.
    cairo_pattern_set_extend(cairo_get_source(cr), pdf ? CAIRO_EXTEND_NONE : CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    cairo_restore(cr);
    // Drops this function's reference; cairo keeps its own for as long as it still uses the
    // surface.
    cairo_surface_destroy(s);
}

// Uses the picture only as a mask: color is painted wherever the picture has alpha, and the
// picture's own colour channels are ignored.
void GraphicsContext::drawImageShape(const ui::Image& image, const Rect& rect, const Color& color) {
    const Rect r = rect.standardized();
    if (!(r.size.width > 0) || !(r.size.height > 0))
        return;
    cairo_surface_t* s = surfaceFromImage(image);
    if (!s)
        return;
    cairo_t* cr = impl_->cr;
    const double w = cairo_image_surface_get_width(s);
    const double h = cairo_image_surface_get_height(s);
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
    cairo_clip(cr);
    cairo_translate(cr, r.origin.x, r.origin.y);
    cairo_scale(cr, r.size.width / w, r.size.height / h);
    setColor(cr, color);
    cairo_pattern_t* mask = cairo_pattern_create_for_surface(s);
    cairo_pattern_set_filter(mask, filterFor(impl_->interpolation.back()));
    // Padding keeps the mask from fading at the rect's edges when scaled, whatever the surface
    // type.
    cairo_pattern_set_extend(mask, CAIRO_EXTEND_PAD);
    cairo_mask(cr, mask);
    cairo_pattern_destroy(mask);
    cairo_restore(cr);
    cairo_surface_destroy(s);
}

namespace {

// Greedy word wrap into at most `maxLines` lines (0: any) of `width`.
std::vector<std::string> wrap(cairo_t* cr, const std::string& text, double width, int maxLines) {
    // Measures with the font already selected on cr, so callers select it first, as drawText does.
    // Each newline starts a paragraph, runs of whitespace collapse to single spaces, and an empty
    // paragraph yields an empty line.
    std::vector<std::string> lines;
    std::istringstream paragraphs(text);
    std::string paragraph;
    while (std::getline(paragraphs, paragraph)) {
        std::istringstream words(paragraph);
        std::string word, line;
        while (words >> word) {
            const std::string candidate = line.empty() ? word : line + " " + word;
            cairo_text_extents_t ext;
            cairo_text_extents(cr, candidate.c_str(), &ext);
            // A word wider than width still goes on a line of its own, unbroken. With maxLines 1
            // no break happens, so each paragraph stays on one line; e.g. at width 100, if "aa bb"
            // measures 120, "aa" is pushed and "bb" starts the next line.
            if (!line.empty() && ext.x_advance > width && maxLines != 1) {
                lines.push_back(line);
                line = word;
            } else {
                line = candidate;
            }
        }
        lines.push_back(line);
    }
    // Extra lines are dropped as they are, with nothing added to show that text was cut.
    if (maxLines > 0 && static_cast<int>(lines.size()) > maxLines)
        lines.resize(static_cast<std::size_t>(maxLines));
    return lines;
}

}  // namespace

// Centres the block of lines vertically in the rect; text is not clipped and may overflow it.
void GraphicsContext::drawText(const std::string& text, const Rect& rect, double fontSize,
                               bool bold, const Color& color, TextAlignment alignment, int lines) {
    if (text.empty())
        return;
    cairo_t* cr = impl_->cr;
    const Rect r = rect.standardized();
    // Font and colour changes stay inside this save, so they do not leak into later drawing.
    cairo_save(cr);
    selectFont(cr, fontSize, bold);
    setColor(cr, color);
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    const auto wrapped = wrap(cr, text, r.size.width, lines);
    const double total = fe.height * static_cast<double>(wrapped.size());
    // y is the first baseline: for a rect 100 high and two lines of height 20, the block is 40
    // high and starts 30 down, plus the ascent.
    double y = r.origin.y + (r.size.height - total) / 2 + fe.ascent;
    for (const auto& line : wrapped) {
        cairo_text_extents_t ext;
        cairo_text_extents(cr, line.c_str(), &ext);
        double x = r.origin.x;
        // Alignments other than center and right draw from the rect's left edge.
        if (alignment == TextAlignment::center)
            x += (r.size.width - ext.x_advance) / 2;
        if (alignment == TextAlignment::right)
            x += r.size.width - ext.x_advance;
        cairo_move_to(cr, x, y);
        cairo_show_text(cr, line.c_str());
        y += fe.height;
    }
    cairo_restore(cr);
}

// Drawing up to the matching endGroup goes into an offscreen group that endGroup then paints at
// `alpha`, so the two calls must pair up.
void GraphicsContext::beginGroup() {
    cairo_push_group(impl_->cr);
}

void GraphicsContext::endGroup(double alpha) {
    cairo_t* cr = impl_->cr;
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, alpha);
}

// Blurs, in place, the pixels already drawn under rect. It does so only on image surfaces and for
// a positive radius; other targets are left untouched.
void GraphicsContext::blurBackdrop(const Rect& rect, double radius) {
    cairo_t* cr = impl_->cr;
    // Inside an opacity group the backdrop is the group's surface.
    cairo_surface_t* target = cairo_get_group_target(cr);
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE || radius <= 0)
        return;
    cairo_surface_flush(target);
    // The rectangle in the surface's pixels (the view may sit under any translation and scale).
    double x0 = rect.minX(), y0 = rect.minY(), x1 = rect.maxX(), y1 = rect.maxY();
    // The two corners are mapped to device space, and the box between them becomes the pixel area
    // to blur.
    cairo_user_to_device(cr, &x0, &y0);
    cairo_user_to_device(cr, &x1, &y1);
    double ox = 0, oy = 0;
    // Group surfaces carry a device offset, which is taken off to get indices into the surface's
    // own memory.
    cairo_surface_get_device_offset(target, &ox, &oy);
    x0 -= ox;
    x1 -= ox;
    y0 -= oy;
    y1 -= oy;
    const int W = cairo_image_surface_get_width(target);
    const int H = cairo_image_surface_get_height(target);
    // Clamping to the surface drops any part of the rect outside it, and an area that ends up
    // empty returns early.
    const int left = std::clamp(static_cast<int>(std::floor(std::min(x0, x1))), 0, W);
    const int right = std::clamp(static_cast<int>(std::ceil(std::max(x0, x1))), 0, W);
    const int top = std::clamp(static_cast<int>(std::floor(std::min(y0, y1))), 0, H);
    const int bottom = std::clamp(static_cast<int>(std::ceil(std::max(y0, y1))), 0, H);
    const int w = right - left, h = bottom - top;
    if (w <= 0 || h <= 0)
        return;
    double sx = 1, sy = 1;
    cairo_user_to_device_distance(cr, &sx, &sy);
    // The radius is in user units and becomes pixels through the x scale: radius 4 at scale 2
    // gives r = 8, a window of up to 17 pixels.
    const int r = std::max(1, static_cast<int>(radius * std::abs(sx)));
    unsigned char* data = cairo_image_surface_get_data(target);
    const int stride = cairo_image_surface_get_stride(target);
    // Two box passes (horizontal then vertical) on premultiplied pixels, each with a running
    // sum so the cost does not grow with the radius.
    std::vector<unsigned char> tmp(static_cast<std::size_t>(w) * h * 4);
    // Slides a window [i-r, i+r], cut to [0, n-1], over each of the four channels and writes the
    // truncated mean, so edge pixels average fewer neighbours rather than padding. With r 1 and
    // values 0, 30, 60 the results are 15, 30, 45. Averaging premultiplied values keeps each
    // colour at or below its alpha.
    auto boxPass = [r](int n, auto&& read, auto&& write) {
        for (int k = 0; k < 4; ++k) {
            int sum = 0;
            int lo = 0, hi = -1;  // the window [lo, hi] currently summed
            for (int i = 0; i < n; ++i) {
                const int wantLo = std::max(0, i - r), wantHi = std::min(n - 1, i + r);
                while (hi < wantHi) sum += read(++hi, k);
                while (lo < wantLo) sum -= read(lo++, k);
                write(i, k, static_cast<unsigned char>(sum / (hi - lo + 1)));
            }
        }
    };
    // The horizontal pass reads the surface and writes tmp, so its output never feeds back into
    // the pixels it is still reading.
    for (int y = 0; y < h; ++y) {
        const unsigned char* row = data + static_cast<std::ptrdiff_t>(top + y) * stride + left * 4;
        unsigned char* out = tmp.data() + static_cast<std::size_t>(y) * w * 4;
        boxPass(
            w, [&](int x, int k) { return static_cast<int>(row[x * 4 + k]); },
            [&](int x, int k, unsigned char v) { out[x * 4 + k] = v; });
    }
    // The vertical pass reads tmp and writes the blurred result back into the surface.
    for (int x = 0; x < w; ++x) {
        boxPass(
            h,
            [&](int y, int k) {
                return static_cast<int>(tmp[(static_cast<std::size_t>(y) * w + x) * 4 + k]);
            },
            [&](int y, int k, unsigned char v) {
                data[static_cast<std::ptrdiff_t>(top + y) * stride + (left + x) * 4 + k] = v;
            });
    }
    // Only the blurred area is reported as changed after the direct writes.
    cairo_surface_mark_dirty_rectangle(target, left, top, w, h);
}

// A scratch 1x1 surface supplies a cairo context for font metrics. The string is measured as a
// single line: the width is its advance and the height is one font line, both rounded up.
Size measureText(const std::string& text, double fontSize, bool bold) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(s);
    selectFont(cr, fontSize, bold);
    cairo_text_extents_t ext;
    cairo_text_extents(cr, text.c_str(), &ext);
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    const Size size{std::ceil(ext.x_advance), std::ceil(fe.height)};
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return size;
}

}  // namespace tolvarenzo::platform::graphics

#if defined(TOLVARENZO_SANITIZE_ADDRESS)
// fontconfig, under cairo's text drawing, keeps its configuration until exit and never frees
// it; so does the D-Bus connection the window system library opens for the native window.
// That is the libraries' own lifetime, not a leak of ours. The sanitizer asks for this hook
// in any program that links the drawing code.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}
#endif
