#pragma once

#include <memory>
#include <optional>

#include "scanning/QuadrilateralView.h"
#include "tolvarenzo/platform/ui/GestureRecognizer.h"
#include "tolvarenzo/platform/ui/Image.h"

namespace tolvarenzo {

// Turns a drag into moving the outline corner nearest to where the drag began, showing a
// magnified piece of the picture in that corner's handle while the drag lasts.
class ZoomGestureController {
  public:
    ZoomGestureController(platform::ui::Image image, std::shared_ptr<QuadrilateralView> quadView);

    const platform::ui::Image& image() const { return image_; }
    const std::shared_ptr<QuadrilateralView>& quadView() const { return quadView_; }

    // The action of a long-press recogniser with no minimum duration.
    void handle(platform::ui::GestureRecognizer& pan);

  private:
    platform::ui::Image image_;
    std::shared_ptr<QuadrilateralView> quadView_;
    std::optional<platform::graphics::Point> previousPanPosition_;
    std::optional<CornerPosition> closestCorner_;
};

// The piece of `image` of targetSize / scaleFactor centred on `at` (pixels of the picture as
// shown, its orientation applied), clipped to the picture, upright; none without a bitmap or
// when nothing of it lies inside.
std::optional<platform::ui::Image> zoomedImage(const platform::ui::Image& image,
                                               platform::graphics::Point at, double scaleFactor,
                                               platform::graphics::Size targetSize);

}  // namespace tolvarenzo
