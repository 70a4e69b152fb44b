#pragma once

#include <memory>

#include "tolvarenzo/platform/ui/View.h"

namespace tolvarenzo {

// The square that marks where the user tapped to focus: it appears at 200 points and
// shrinks to 80 around the same centre.
class FocusRectangleView final : public platform::ui::View {
  public:
    using View::View;

    static std::shared_ptr<FocusRectangleView> make(platform::ui::Point center);
};

}  // namespace tolvarenzo
