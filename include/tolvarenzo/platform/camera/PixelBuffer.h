#pragma once

#include <cstdint>
#include <optional>

#include "tolvarenzo/platform/ui/Image.h"

namespace tolvarenzo::platform::camera {

// The four-character code of 32-bit BGRA pixels ('BGRA'), the one format frames come in.
inline constexpr std::uint32_t pixelFormat32BGRA = 0x42475241u;

// One camera frame's pixels: an immutable BGRA bitmap shared by every copy. A frame handed
// to a delegate stays valid for as long as any copy of it is kept (sources never reuse it).
class PixelBuffer {
  public:
    PixelBuffer() = default;
    explicit PixelBuffer(ui::Bitmap bitmap) : bitmap_(std::move(bitmap)) {}

    int width() const { return bitmap_.width; }
    int height() const { return bitmap_.height; }
    std::uint32_t pixelFormatType() const { return pixelFormat32BGRA; }
    const ui::Bitmap& bitmap() const { return bitmap_; }
    bool empty() const { return bitmap_.empty(); }

    // The frame as an image of its pixel size, scale 1, orientation up; nullopt for an
    // empty buffer.
    std::optional<ui::Image> makeImage() const;

  private:
    ui::Bitmap bitmap_;
};

}  // namespace tolvarenzo::platform::camera
