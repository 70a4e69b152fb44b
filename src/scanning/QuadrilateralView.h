/*
 * Declares the outline overlay view: a shape layer inside a clear container subview, the last
 * drawn outline, and four corner handles that the implementation keeps in step. Instances are
 * meant to come from make, which adds the subviews, constraints and layer after construction. The
 * two corner sizes are the handle's frame in points, normal and while dragged.
 */
#pragma once

#include <memory>
#include <optional>

#include "scanning/EditScanCornerView.h"
#include "tolvarenzo/platform/graphics/Layer.h"
#include "tolvarenzo/platform/ui/View.h"
#include "tolvarenzo/scanning/Quadrilateral.h"

namespace tolvarenzo {

// Draws a document outline over a picture or the camera preview. Editable, it dims what lies
// outside the outline and shows a handle on each corner. Coordinates are its own points.
class QuadrilateralView final : public platform::ui::View {
  public:
    using Rect = platform::ui::Rect;
    using Point = platform::ui::Point;
    using Size = platform::ui::Size;

    // Runs setUp on the new view. Without it, the view has no container, layer or handles in its
    // hierarchy.
    static std::shared_ptr<QuadrilateralView> make(const Rect& frame);

    const std::shared_ptr<platform::graphics::ShapeLayer>& quadLayer() const { return quadLayer_; }
    const std::shared_ptr<platform::ui::View>& quadView() const { return quadView_; }
    const std::optional<Quadrilateral>& quad() const { return quad_; }

    bool editable() const { return editable_; }
    void setEditable(bool editable);
    std::optional<platform::graphics::Color> strokeColor() const { return strokeColor_; }
    void setStrokeColor(std::optional<platform::graphics::Color> color);
    bool isHighlighted() const { return isHighlighted_; }
    void setIsHighlighted(bool highlighted);

    // The handle's frame size while highlighted. highlightCorner grows a handle to it around the
    // handle's centre.
    static constexpr Size highlightedCornerViewSize{75, 75};
    static constexpr Size cornerViewSize{20, 20};

    using View::draw;
    // Stores the outline, then draws it. Handles are shown and placed only when editable.
    void draw(const Quadrilateral& quad, bool animated);
    void clearQuadrilateral();
    // Moves the handle and its corner to `to`, clamped into the bounds.
    void move(EditScanCornerView& cornerView, Point to);
    void highlightCorner(CornerPosition at, const platform::ui::Image& image);
    void resetCornerHighlights();
    // Values outside the four positions fall back to the topLeft handle.
    std::shared_ptr<EditScanCornerView> cornerView(CornerPosition position) const;

    void layoutSubviews() override;

    // Public so make can build the view with make_shared.
    explicit QuadrilateralView(const Rect& frame);

  private:
    void setUp();
    void drawQuadrilateral(const Quadrilateral& quad, bool animated);
    void layoutCornerViews(const Quadrilateral& quad);

    std::shared_ptr<platform::graphics::ShapeLayer> quadLayer_;
    std::shared_ptr<platform::ui::View> quadView_;
    // Empty until draw is first called. move does nothing while it is empty, and setEditable and
    // layoutSubviews redraw from it.
    std::optional<Quadrilateral> quad_;
    // Decides whether the path dims the area outside the outline and whether the handles show.
    bool editable_ = false;
    std::optional<platform::graphics::Color> strokeColor_;
    bool isHighlighted_ = false;
    std::shared_ptr<EditScanCornerView> topLeftCornerView_;
    std::shared_ptr<EditScanCornerView> topRightCornerView_;
    std::shared_ptr<EditScanCornerView> bottomRightCornerView_;
    std::shared_ptr<EditScanCornerView> bottomLeftCornerView_;
};

}  // namespace tolvarenzo
