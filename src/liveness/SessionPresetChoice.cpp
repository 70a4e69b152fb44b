/*
 * Picks the liveness preset from the key window's top inset and the model name. For example, an
 * inset of 44 on another model gives 1920x1080, while an inset of 20 or none gives 640x480.
 */
#include "liveness/SessionPresetChoice.h"

namespace tolvarenzo::liveness {

platform::camera::SessionPreset livenessSessionPreset(std::optional<double> keyWindowTopInset,
                                                      const std::string& modelName) {
    if (keyWindowTopInset && *keyWindowTopInset > 24.0 && modelName != "iPhone X") {
        return platform::camera::SessionPreset::hd1920x1080;
    }
    return platform::camera::SessionPreset::vga640x480;
}

}  // namespace tolvarenzo::liveness
