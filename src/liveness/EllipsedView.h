#pragma once

#include <optional>

#include "tolvarenzo/platform/ui/ImageView.h"

namespace tolvarenzo::liveness {

// An image view cut to the oval inscribed in its bounds, re-cut at every layout.
class EllipsedView : public platform::ui::ImageView {
  public:
    EllipsedView() = default;
    explicit EllipsedView(const platform::ui::Rect& frame) : ImageView(frame) {}
    explicit EllipsedView(std::optional<platform::ui::Image> image) : ImageView(std::move(image)) {}

    void layoutSubviews() override;
};

}  // namespace tolvarenzo::liveness
