#include "tolvarenzo/liveness/BlurView.h"

namespace tolvarenzo {

void BlurView::maskToRoi(platform::ui::View& /*roi*/) {}

}  // namespace tolvarenzo
