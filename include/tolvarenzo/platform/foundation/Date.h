#pragma once

#include <chrono>
#include <string>

namespace tolvarenzo::platform::foundation {

// A point in wall-clock time, held as seconds since 1970 (so far dates stay exact to the
// second, unlike a nanosecond time point).
class Date {
  public:
    using TimePoint = std::chrono::system_clock::time_point;

    // Now.
    Date() : Date(std::chrono::system_clock::now()) {}
    explicit Date(TimePoint time);
    static Date fromTimeIntervalSince1970(double seconds);

    TimePoint timePoint() const;
    double timeIntervalSince1970() const { return seconds_; }

    // Default text form, in UTC to the second: "yyyy-MM-dd HH:mm:ss +0000" (e.g.
    // "2026-12-13 18:43:56 +0000"), years always with four digits.
    std::string description() const;

    friend bool operator==(const Date&, const Date&) = default;

  private:
    double seconds_ = 0;
};

}  // namespace tolvarenzo::platform::foundation
