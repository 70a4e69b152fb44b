#pragma once

#include <compare>
#include <cstdint>

namespace tolvarenzo::platform::camera {

// A rational media time: value / timescale seconds. The all-zero time is invalid; an
// invalid time compares later than every valid time and equal to another invalid time, so a
// difference involving it (which is invalid) passes every "at least" test.
struct MediaTime {
    enum Flags : std::uint32_t { valid = 1u };

    std::int64_t value = 0;
    std::int32_t timescale = 0;
    std::uint32_t flags = 0;

    static constexpr MediaTime invalid() { return {}; }
    // value / timescale seconds; invalid when timescale is not positive.
    static constexpr MediaTime make(std::int64_t value, std::int32_t timescale) {
        if (timescale <= 0) {
            return {};
        }
        return {value, timescale, valid};
    }
    // The nearest time to `seconds` at `timescale`.
    static MediaTime fromSeconds(double seconds, std::int32_t timescale);

    constexpr bool isValid() const { return (flags & valid) != 0 && timescale > 0; }
    // Seconds as a double; NaN for an invalid time.
    double seconds() const;

    // Exact when both times share a timescale, else at a common (or the larger) timescale.
    // Invalid when either side is invalid.
    friend MediaTime operator-(const MediaTime& a, const MediaTime& b);
    friend MediaTime operator+(const MediaTime& a, const MediaTime& b);

    // Exact rational comparison; invalid is greater than every valid time.
    friend std::strong_ordering operator<=>(const MediaTime& a, const MediaTime& b);
    friend bool operator==(const MediaTime& a, const MediaTime& b) {
        return (a <=> b) == std::strong_ordering::equal;
    }
};

}  // namespace tolvarenzo::platform::camera
