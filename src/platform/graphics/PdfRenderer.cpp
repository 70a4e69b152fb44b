/*
 * Produces a one-page PDF in memory. cairo writes the PDF in chunks that appendChunk collects into
 * a byte buffer. The page is the size of the renderer's bounds, and the caller's callback draws
 * onto it. A bad size, a cairo error or empty output gives no data.
 */
#include "tolvarenzo/platform/graphics/PdfRenderer.h"

#include <cairo-pdf.h>

#include <cmath>
#include <cstring>

#include "platform/graphics/CairoContext.h"

namespace tolvarenzo::platform::graphics {

namespace {

// Appends each chunk cairo hands over to the output buffer and always reports success.
cairo_status_t appendChunk(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<foundation::Data*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::optional<foundation::Data> PdfRenderer::singlePageData(
    const std::function<void(GraphicsContext&)>& drawPage) const {
    // Standardizing makes width and height non-negative, so bounds given with a negative width
    // still make a page.
    const Rect page = bounds_.standardized();
    if (!std::isfinite(page.width()) || !std::isfinite(page.height()) || page.width() <= 0 ||
        page.height() <= 0) {
        return std::nullopt;
    }
    foundation::Data out;
    cairo_surface_t* surface =
        cairo_pdf_surface_create_for_stream(appendChunk, &out, page.width(), page.height());
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return std::nullopt;
    }
    cairo_t* cr = cairo_create(surface);
    {
        // The page's own origin, whatever the bounds' origin says.
        cairo_translate(cr, -page.minX(), -page.minY());
        const auto context = makeCairoContext(cr);
        if (drawPage) {
            drawPage(*context);
        }
    }
    cairo_show_page(cr);
    const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    const bool finished = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    // The surface must be finished before the buffer holds the complete file, so the output is
    // checked only after cairo_surface_finish.
    if (!drawn || !finished || out.empty()) {
        return std::nullopt;
    }
    return out;
}

}  // namespace tolvarenzo::platform::graphics
