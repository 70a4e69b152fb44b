#pragma once

#include <optional>

#include "tolvarenzo/platform/ui/Image.h"
#include "tolvarenzo/platform/ui/View.h"

namespace tolvarenzo::platform::ui {

// Shows an image placed by the content mode.
class ImageView : public View {
  public:
    ImageView();
    explicit ImageView(const Rect& frame);
    explicit ImageView(std::optional<Image> image);

    const std::optional<Image>& image() const { return image_; }
    void setImage(std::optional<Image> image);

    // Where the image lands in the bounds under the content mode (empty without image).
    Rect imageRect() const;

    Size intrinsicContentSize() const override;
    void draw(const Rect& rect) override;

  private:
    std::optional<Image> image_;
};

// Where an image of `imageSize` lands in `bounds` under `mode`.
Rect contentRect(Size imageSize, const Rect& bounds, ContentMode mode);

}  // namespace tolvarenzo::platform::ui
