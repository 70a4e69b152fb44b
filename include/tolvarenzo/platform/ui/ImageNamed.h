#pragma once

#include <optional>
#include <string_view>

#include "tolvarenzo/platform/foundation/Bundle.h"
#include "tolvarenzo/platform/ui/Image.h"

namespace tolvarenzo::platform::ui {

// The PNG image called `name` in `bundle`, with 1x ("name.png") and 2x ("name@2x.png")
// variants: the variant that suits `scale` is taken when it exists (2x from a scale of 1.5
// up), else the other one, each with its own scale. nullopt when neither exists or decodes.
std::optional<Image> imageNamed(std::string_view name, const foundation::Bundle& bundle,
                                double scale);
// The same for the main screen's scale; main thread only.
std::optional<Image> imageNamed(std::string_view name, const foundation::Bundle& bundle);

}  // namespace tolvarenzo::platform::ui
