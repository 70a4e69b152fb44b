/*
 * Draws a tree of layers with cairo. drawLayerTree places each visible layer by its presentation
 * frame or its transform. It then calls drawInBounds, which paints the layer's own content and
 * recurses back into drawLayerTree for each sublayer. Groups handle partial opacity and masks.
 * renderLayer and renderLayerInto scale an image surface and shift it so the layer's frame starts
 * at the origin, then start the walk at the current time.
 */
#include "tolvarenzo/platform/graphics/LayerRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/graphics/CairoContext.h"

namespace tolvarenzo::platform::graphics {

namespace {

// Builds a rectangle with rounded corners from four lines and four cubic curves, going clockwise
// from the top edge. Each control point sits k from its corner, where k = radius × (1 − the usual
// quarter-circle constant), so radius 10 gives k ≈ 4.48.
BezierPath roundedRect(const Rect& r, double radius) {
    if (radius <= 0)
        return BezierPath::withRect(r);
    // Caps the radius at half the shorter side, so a 20 × 8 rectangle asked for radius 10 gets
    // radius 4.
    radius = std::min({radius, r.width() / 2, r.height() / 2});
    const double k = radius * (1 - 0.5522847498307936);
    BezierPath p;
    p.moveTo({r.minX() + radius, r.minY()});
    p.addLineTo({r.maxX() - radius, r.minY()});
    p.addCurveTo({r.maxX(), r.minY() + radius}, {r.maxX() - k, r.minY()}, {r.maxX(), r.minY() + k});
    p.addLineTo({r.maxX(), r.maxY() - radius});
    p.addCurveTo({r.maxX() - radius, r.maxY()}, {r.maxX(), r.maxY() - k}, {r.maxX() - k, r.maxY()});
    p.addLineTo({r.minX() + radius, r.maxY()});
    p.addCurveTo({r.minX(), r.maxY() - radius}, {r.minX() + k, r.maxY()}, {r.minX(), r.maxY() - k});
    p.addLineTo({r.minX(), r.minY() + radius});
    p.addCurveTo({r.minX() + radius, r.minY()}, {r.minX(), r.minY() + k}, {r.minX() + k, r.minY()});
    p.close();
    return p;
}

// Draws the layer's own content and sublayers in its bounds space.
void drawInBounds(GraphicsContext& ctx, Layer& layer, dispatch::TimePoint now) {
    const Rect bounds = layer.bounds();
    // Clips first so the background, contents, custom drawing and sublayers all stay inside the
    // rounded bounds; the caller's cairo_restore ends the clip.
    if (layer.masksToBounds())
        ctx.clip(roundedRect(bounds, layer.cornerRadius()));
    if (auto bg = layer.presentationBackgroundColor(now); bg && bg->alpha > 0) {
        ctx.fillPath(roundedRect(bounds, layer.cornerRadius()), *bg);
    }
    if (const auto& image = layer.contents())
        ctx.drawImage(*image, bounds);
    layer.drawContent(ctx);
    if (auto* delegate = layer.delegate()) {
        // Save and restore keep any state the delegate leaves behind from reaching the sublayers
        // and the border.
        ctx.saveState();
        delegate->drawLayer(layer, ctx);
        ctx.restoreState();
    }
    // Sublayers are placed in bounds space offset by the bounds origin.
    const auto sublayers = layer.sublayers();  // drawing code must not reorder under us
    for (const auto& sub : sublayers) drawLayerTree(ctx, *sub, now);
    // Draws the border last, over the sublayers. The path is inset by half the width so the whole
    // stroke stays inside the bounds, and the radius shrinks by the same amount: width 4 and
    // radius 10 stroke a path inset 2 with radius 8.
    if (layer.borderWidth() > 0 && layer.borderColor()) {
        const double w = layer.borderWidth();
        ctx.strokePath(
            roundedRect(bounds.insetBy(w / 2, w / 2), std::max(0.0, layer.cornerRadius() - w / 2)),
            *layer.borderColor(), w);
    }
}

}  // namespace

// Draws the layer between cairo_save and cairo_restore, so its transform and clip never reach its
// siblings.
void drawLayerTree(GraphicsContext& ctx, Layer& layer, dispatch::TimePoint now) {
    if (layer.isHidden())
        return;
    const double opacity = layer.presentationOpacity(now);
    if (opacity <= 0)
        return;
    const Rect frame = layer.presentationFrame(now);
    const Rect bounds = layer.bounds();
    // A layer shown at no size draws nothing; stretching its bounds onto it would scale by
    // zero and leave the context unusable for the rest of the picture.
    if (bounds.width() > 0 && bounds.height() > 0 &&
        (!(frame.width() > 0) || !(frame.height() > 0)))
        return;
    const AffineTransform& transform = layer.transform();
    // A transform with a zero determinant has no inverse, so the layer is skipped.
    if (!transform.isIdentity() &&
        !(std::abs(transform.a * transform.d - transform.b * transform.c) > 0))
        return;
    cairo_t* cr = ctx.impl().cr;
    cairo_save(cr);
    if (layer.transform().isIdentity()) {
        // An animated frame may change size: stretch the bounds space to it.
        cairo_translate(cr, frame.origin.x, frame.origin.y);
        if (bounds.width() > 0 && bounds.height() > 0 &&
            (frame.width() != bounds.width() || frame.height() != bounds.height())) {
            // Example: bounds of 100 × 50 shown in a 200 × 50 frame give a scale of 2 by 1.
            cairo_scale(cr, frame.width() / bounds.width(), frame.height() / bounds.height());
        }
    } else {
        // With a transform, the layer turns about the centre of its bounds: move to its position,
        // apply the transform, then step back by half the bounds size.
        cairo_translate(cr, layer.position().x, layer.position().y);
        ctx.concatenate(layer.transform());
        cairo_translate(cr, -bounds.size.width / 2, -bounds.size.height / 2);
    }
    cairo_translate(cr, -bounds.origin.x, -bounds.origin.y);

    // Partial opacity or a mask first draws the layer and all its sublayers into one group, so
    // overlapping sublayers fade as a single picture.
    const bool grouped = opacity < 1 || layer.mask();
    if (grouped)
        cairo_push_group(cr);
    drawInBounds(ctx, layer, now);
    if (grouped) {
        cairo_pattern_t* content = cairo_pop_group(cr);
        if (auto mask = layer.mask()) {
            cairo_push_group(cr);
            // Draws the mask in this layer's bounds space at its own frame; only its alpha decides
            // how much content cairo_mask lets through.
            drawLayerTree(ctx, *mask, now);
            cairo_pattern_t* maskPattern = cairo_pop_group(cr);
            cairo_push_group(cr);
            cairo_set_source(cr, content);
            cairo_mask(cr, maskPattern);
            cairo_pattern_destroy(maskPattern);
            cairo_pattern_destroy(content);
            content = cairo_pop_group(cr);
        }
        cairo_set_source(cr, content);
        cairo_paint_with_alpha(cr, opacity);
        cairo_pattern_destroy(content);
    }
    cairo_restore(cr);
}

std::optional<ui::Image> renderLayer(Layer& layer, double scale, std::optional<Color> background) {
    const Rect bounds = layer.bounds();
    const int w = static_cast<int>(std::lround(bounds.width() * scale));
    const int h = static_cast<int>(std::lround(bounds.height() * scale));
    // Rounds the pixel size from bounds × scale, so 100.4 × 50 at scale 2 gives 201 × 100. An
    // empty or non-finite size, or a side over 32767, gives no image.
    if (w <= 0 || h <= 0 || !std::isfinite(scale) || w > 32767 || h > 32767)
        return std::nullopt;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface);
    {
        auto ctx = makeCairoContext(cr);
        cairo_scale(cr, scale, scale);
        if (background)
            ctx->fill(Rect{0, 0, layer.bounds().width(), layer.bounds().height()}, *background);
        // Place the layer so that its bounds land on the canvas.
        const Rect frame = layer.frame();
        // drawLayerTree places the layer at its frame, so shifting by the frame origin puts the
        // frame's corner on the canvas corner.
        cairo_translate(cr, -frame.origin.x, -frame.origin.y);
        drawLayerTree(*ctx, layer, dispatch::now());
    }
    // The context lives in the inner block so that it is gone before cairo_destroy releases the
    // cairo_t it wraps.
    cairo_destroy(cr);
    auto image = imageFromSurface(surface, scale);
    cairo_surface_destroy(surface);
    return image;
}

bool renderLayerInto(Layer& layer, double scale, Color background, std::uint8_t* pixels, int width,
                     int height, int stride) {
    // The buffer belongs to the caller. Each row must hold width ARGB32 pixels and be a multiple
    // of four bytes. On any refusal the function returns false and leaves the pixels untouched.
    if (!pixels || width <= 0 || height <= 0 || !std::isfinite(scale) || scale <= 0 ||
        stride < cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width) || stride % 4 != 0)
        return false;
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, width, height, stride);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return false;
    }
    cairo_t* cr = cairo_create(surface);
    {
        auto ctx = makeCairoContext(cr);
        // The whole buffer, also past the layer's bounds when the sizes differ by rounding.
        cairo_set_source_rgb(cr, background.red, background.green, background.blue);
        cairo_paint(cr);
        cairo_scale(cr, scale, scale);
        const Rect frame = layer.frame();
        cairo_translate(cr, -frame.origin.x, -frame.origin.y);
        drawLayerTree(*ctx, layer, dispatch::now());
    }
    cairo_destroy(cr);
    // Flushes so every pixel reaches the caller's memory; destroying a surface made over caller
    // data leaves that data in place.
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    return true;
}

namespace {
cairo_status_t writeChunk(void* closure, const unsigned char* data, unsigned int length) {
    auto* file = static_cast<std::FILE*>(closure);
    // A short write returns a write error, which stops cairo's PNG stream.
    return std::fwrite(data, 1, length, file) == length ? CAIRO_STATUS_SUCCESS
                                                        : CAIRO_STATUS_WRITE_ERROR;
}
}  // namespace

bool writePng(const ui::Image& image, const std::string& path) {
    cairo_surface_t* s = surfaceFromImage(image);
    if (!s)
        return false;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    bool ok = false;
    if (file) {
        ok = cairo_surface_write_to_png_stream(s, writeChunk, file) == CAIRO_STATUS_SUCCESS;
        // Closes the file even when encoding failed; a failed close also makes the result false.
        ok = std::fclose(file) == 0 && ok;
    }
    cairo_surface_destroy(s);
    return ok;
}

}  // namespace tolvarenzo::platform::graphics
