/*
 * Arithmetic and ordering for rational media times held as a value over a timescale. Sums and
 * differences bring both operands to a shared timescale and round each rescaled value to the
 * nearest step; that timescale is the least common multiple when it fits in 32 bits. Comparison
 * cross-multiplies in 128 bits, so no rounding is involved. Any invalid operand makes the
 * arithmetic result invalid.
 */
#include "tolvarenzo/platform/camera/MediaTime.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>

namespace tolvarenzo::platform::camera {

namespace {

// Products of a 64-bit value and a 32-bit timescale need more than 64 bits.
__extension__ typedef __int128 Wide;

// `t` expressed at `timescale`, rounded to the nearest value.
std::int64_t rescale(const MediaTime& t, std::int32_t timescale) {
    if (t.timescale == timescale) {
        return t.value;
    }
    const Wide scaled = static_cast<Wide>(t.value) * timescale;
    // Halves round away from zero: 1/2 at scale 2 rescaled to scale 1 gives (1+1)/2 = 1, and -1/2
    // gives -1.
    const Wide half = t.timescale / 2;
    const Wide rounded =
        scaled >= 0 ? (scaled + half) / t.timescale : -((-scaled + half) / t.timescale);
    return static_cast<std::int64_t>(rounded);
}

std::int32_t commonTimescale(std::int32_t a, std::int32_t b) {
    const std::int64_t l = std::lcm(static_cast<std::int64_t>(a), static_cast<std::int64_t>(b));
    // With scales 30 and 1000 the multiple is 3000. When the multiple would exceed 32 bits, the
    // larger scale is used and the other operand is rounded to it.
    if (l <= std::numeric_limits<std::int32_t>::max()) {
        return static_cast<std::int32_t>(l);
    }
    return std::max(a, b);
}

}  // namespace

MediaTime MediaTime::fromSeconds(double seconds, std::int32_t timescale) {
    if (timescale <= 0 || !std::isfinite(seconds)) {
        return invalid();
    }
    return make(static_cast<std::int64_t>(std::llround(seconds * timescale)), timescale);
}

double MediaTime::seconds() const {
    if (!isValid()) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return static_cast<double>(value) / timescale;
}

MediaTime operator-(const MediaTime& a, const MediaTime& b) {
    if (!a.isValid() || !b.isValid()) {
        return MediaTime::invalid();
    }
    const std::int32_t ts = commonTimescale(a.timescale, b.timescale);
    return MediaTime::make(rescale(a, ts) - rescale(b, ts), ts);
}

MediaTime operator+(const MediaTime& a, const MediaTime& b) {
    if (!a.isValid() || !b.isValid()) {
        return MediaTime::invalid();
    }
    const std::int32_t ts = commonTimescale(a.timescale, b.timescale);
    return MediaTime::make(rescale(a, ts) + rescale(b, ts), ts);
}

std::strong_ordering operator<=>(const MediaTime& a, const MediaTime& b) {
    const bool av = a.isValid();
    const bool bv = b.isValid();
    // Invalid times compare equal to each other and greater than every valid time.
    if (!av || !bv) {
        return av == bv ? std::strong_ordering::equal
                        : (av ? std::strong_ordering::less : std::strong_ordering::greater);
    }
    const Wide left = static_cast<Wide>(a.value) * b.timescale;
    const Wide right = static_cast<Wide>(b.value) * a.timescale;
    return left <=> right;
}

}  // namespace tolvarenzo::platform::camera
