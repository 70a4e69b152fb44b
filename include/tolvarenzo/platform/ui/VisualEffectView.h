#pragma once

#include <memory>
#include <optional>

#include "tolvarenzo/platform/graphics/DisplayChange.h"
#include "tolvarenzo/platform/ui/Image.h"
#include "tolvarenzo/platform/ui/View.h"

namespace tolvarenzo::platform::ui {

enum class BlurEffectStyle {
    extraLight = 0,
    light = 1,
    dark = 2,
    extraDark = 3,
    regular = 4,
    prominent = 5
};
int rawValue(BlurEffectStyle style);
// The primary template lives with the image types of this namespace.
template <>
std::optional<BlurEffectStyle> fromRawValue<BlurEffectStyle>(int raw);

struct BlurEffect {
    BlurEffectStyle style = BlurEffectStyle::regular;
    friend bool operator==(const BlurEffect&, const BlurEffect&) = default;
};

// Blurs what lies behind it and tints it by the effect's style; its content goes in
// contentView, which fills it.
class VisualEffectView : public View {
  public:
    explicit VisualEffectView(std::optional<BlurEffect> effect);

    const std::optional<BlurEffect>& effect() const { return effect_; }
    void setEffect(std::optional<BlurEffect> effect) {
        effect_ = effect;
        graphics::markDisplayChanged();
    }
    const std::shared_ptr<View>& contentView();

    void layoutSubviews() override;
    void draw(const Rect& rect) override;

  private:
    std::optional<BlurEffect> effect_;
    std::shared_ptr<View> contentView_;
};

}  // namespace tolvarenzo::platform::ui
