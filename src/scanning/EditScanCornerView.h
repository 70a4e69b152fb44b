/*
 * Declares the corner handle view. Its corner position is fixed at construction, while its stroke
 * colour and highlight image change afterwards. The shape layer is shared, so holders of
 * circleLayer() can restyle the drawn circle directly.
 */
#pragma once

#include <memory>
#include <optional>

#include "tolvarenzo/platform/graphics/Color.h"
#include "tolvarenzo/platform/graphics/Layer.h"
#include "tolvarenzo/platform/ui/Image.h"
#include "tolvarenzo/platform/ui/View.h"
#include "tolvarenzo/scanning/CornerPosition.h"

namespace tolvarenzo {

// The round handle on one corner of an editable outline; while dragged it is enlarged and
// shows a magnified piece of the picture.
class EditScanCornerView : public platform::ui::View {
  public:
    EditScanCornerView(const platform::ui::Rect& frame, CornerPosition position);

    CornerPosition position() const { return position_; }
    const std::optional<platform::ui::Image>& image() const { return image_; }
    bool isHighlighted() const { return isHighlighted_; }
    const std::shared_ptr<platform::graphics::ShapeLayer>& circleLayer() const {
        return circleLayer_;
    }
    std::optional<platform::graphics::Color> strokeColor() const { return strokeColor_; }
    // Stores the colour and passes it on to the circle layer, whether it is empty or not.
    void setStrokeColor(std::optional<platform::graphics::Color> color);

    void highlightWithImage(const platform::ui::Image& image);
    void reset();

    void layoutSubviews() override;
    void draw(const platform::ui::Rect& rect) override;

  private:
    CornerPosition position_;
    // Set by highlightWithImage and cleared by reset; draw() paints it only while it is set.
    std::optional<platform::ui::Image> image_;
    bool isHighlighted_ = false;
    std::shared_ptr<platform::graphics::ShapeLayer> circleLayer_;
    std::optional<platform::graphics::Color> strokeColor_;
};

}  // namespace tolvarenzo
