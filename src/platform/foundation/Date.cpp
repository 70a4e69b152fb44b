/*
 * Stores a moment as fractional seconds since the 1970 epoch and converts it to and from a chrono
 * time point. It also formats the moment as UTC text.
 */
#include "tolvarenzo/platform/foundation/Date.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace tolvarenzo::platform::foundation {

Date::Date(TimePoint time)
    : seconds_(std::chrono::duration<double>(time.time_since_epoch()).count()) {}

Date Date::fromTimeIntervalSince1970(double seconds) {
    Date date;
    date.seconds_ = seconds;
    return date;
}

Date::TimePoint Date::timePoint() const {
    // Converting back truncates to the TimePoint's tick size, so fractions finer than that tick
    // are lost.
    return TimePoint(
        std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(seconds_)));
}

std::string Date::description() const {
    // Whole seconds, rounded down also before 1970.
    const std::time_t t = static_cast<std::time_t>(std::floor(seconds_));
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d +0000", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

}  // namespace tolvarenzo::platform::foundation
