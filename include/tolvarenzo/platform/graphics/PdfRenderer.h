#pragma once

#include <functional>
#include <optional>

#include "tolvarenzo/platform/foundation/Data.h"
#include "tolvarenzo/platform/graphics/Geometry.h"
#include "tolvarenzo/platform/graphics/GraphicsContext.h"

namespace tolvarenzo::platform::graphics {

// Writes PDF documents whose pages measure `bounds` in points (1/72 inch).
class PdfRenderer {
  public:
    explicit PdfRenderer(Rect bounds) : bounds_(bounds) {}

    Rect bounds() const { return bounds_; }

    // A document of one page: `drawPage` draws it in points, origin at the page's top left,
    // y down. nullopt when the bounds are empty or not finite, or the writer fails.
    std::optional<foundation::Data> singlePageData(
        const std::function<void(GraphicsContext&)>& drawPage) const;

  private:
    Rect bounds_;
};

}  // namespace tolvarenzo::platform::graphics
