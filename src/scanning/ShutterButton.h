#pragma once

#include <memory>

#include "tolvarenzo/platform/graphics/Layer.h"
#include "tolvarenzo/platform/ui/Control.h"
#include "tolvarenzo/platform/ui/FeedbackGenerator.h"

namespace tolvarenzo {

// The scanner's round shutter: a white ring and, inside it, a white disc that shrinks while
// the button is pressed. Each press and release fires a light impact. Main queue only.
class ShutterButton final : public platform::ui::Control {
  public:
    static std::shared_ptr<ShutterButton> make(const platform::ui::Rect& frame = {});
    explicit ShutterButton(const platform::ui::Rect& frame);

    static constexpr double outterRingRatio = 0.8;
    static constexpr double innerRingRatio = 0.75;

    const std::shared_ptr<platform::graphics::ShapeLayer>& outterRingLayer() const {
        return outterRingLayer_;
    }
    const std::shared_ptr<platform::graphics::ShapeLayer>& innerCircleLayer() const {
        return innerCircleLayer_;
    }

    void setHighlighted(bool highlighted) override;
    void layoutSubviews() override;
    void draw(const platform::ui::Rect& rect) override;

  private:
    void setUp();
    void shapeLayers(const platform::ui::Rect& rect);
    void animateHighlight(bool highlighted);

    std::shared_ptr<platform::graphics::ShapeLayer> outterRingLayer_;
    std::shared_ptr<platform::graphics::ShapeLayer> innerCircleLayer_;
    platform::ui::ImpactFeedbackGenerator impactFeedbackGenerator_{
        platform::ui::ImpactFeedbackStyle::light};
};

}  // namespace tolvarenzo
