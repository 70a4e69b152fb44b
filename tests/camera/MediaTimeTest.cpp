/*
 * Checks that MediaTime compares and subtracts fractions of a second exactly across different
 * timescales, and that an invalid time sorts after every valid one and spreads through arithmetic.
 * It also checks that the camera enums map to and from their raw integers, with out-of-range
 * integers rejected.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tolvarenzo/platform/camera/CameraTypes.h"
#include "tolvarenzo/platform/camera/MediaTime.h"

namespace tolvarenzo::platform::camera {
namespace {

// Shorthand so the tables below read as value/timescale pairs.
MediaTime t(std::int64_t value, std::int32_t timescale) {
    return MediaTime::make(value, timescale);
}

TEST(MediaTimeTest, ComparesExactlyAcrossTimescalesWithInvalidLaterThanEverything) {
    const MediaTime invalid = MediaTime::invalid();
    // Equal means the same rational value, so 6/30 equals 1/5 because 6*5 == 1*30. Invalid sorts
    // after even 2^60 seconds. A time with timescale 0 compares equal to invalid even though its
    // flag says valid.
    const struct {
        MediaTime a;
        MediaTime b;
        std::strong_ordering expected;
    } cases[] = {
        {t(6, 30), t(1, 5), std::strong_ordering::equal},  // six frames at 30/s is one fifth
        {t(19, 100), t(1, 5), std::strong_ordering::less},
        {t(1, 15), t(1, 15), std::strong_ordering::equal},
        {t(2, 3), t(666666667, 1000000000), std::strong_ordering::less},
        {t(-1, 2), t(0, 7), std::strong_ordering::less},
        {invalid, t(std::int64_t(1) << 60, 1), std::strong_ordering::greater},
        {t(0, 1), invalid, std::strong_ordering::less},
        {invalid, invalid, std::strong_ordering::equal},
        {MediaTime{5, 0, MediaTime::valid}, invalid, std::strong_ordering::equal},  // no timescale
    };
    for (const auto& c : cases) {
        // The streamed operands name the failing row, because the table itself has no labels.
        EXPECT_EQ(c.a <=> c.b, c.expected)
            << c.a.value << "/" << c.a.timescale << " vs " << c.b.value << "/" << c.b.timescale;
    }
}

TEST(MediaTimeTest, SubtractionKeepsExactValuesAndPropagatesInvalid) {
    // Equal timescales need no conversion, so the result keeps 30 rather than being reduced to
    // 1/5.
    EXPECT_EQ(t(7, 30) - t(1, 30), t(6, 30));
    EXPECT_EQ((t(7, 30) - t(1, 30)).timescale, 30);
    // Common timescale: 1/3 - 1/5 = 2/15 exactly.
    const MediaTime mixed = t(1, 3) - t(1, 5);
    EXPECT_EQ(mixed, t(2, 15));
    EXPECT_EQ(mixed.timescale, 15);
    EXPECT_EQ(t(1, 3) + t(1, 5), t(8, 15));
    // A valid time minus the starting (invalid) time is invalid, and so passes ">=" checks.
    const MediaTime elapsed = t(0, 30) - MediaTime::invalid();
    EXPECT_FALSE(elapsed.isValid());
    EXPECT_TRUE(elapsed >= t(1, 5));
    EXPECT_FALSE((MediaTime::invalid() - t(3, 1)).isValid());
    // Timescales whose least common multiple overflows fall back to the larger one, rounded.
    const MediaTime coarse = t(1, 1999999973) - t(1, 1999999943);
    EXPECT_TRUE(coarse.isValid());
    // The exact difference is -30 over the product of the timescales, about -7.5e-18 s. One tick
    // of either timescale is about 5e-10 s, so any rounded result stays within the 1e-9 tolerance.
    EXPECT_NEAR(coarse.seconds(), 0.0, 1e-9);
}

TEST(MediaTimeTest, SecondsAndConstruction) {
    EXPECT_DOUBLE_EQ(t(3, 4).seconds(), 0.75);
    EXPECT_TRUE(std::isnan(MediaTime::invalid().seconds()));
    // A zero timescale yields an invalid time instead of dividing by zero later.
    EXPECT_FALSE(MediaTime::make(1, 0).isValid());
    // 0.2 s at 600 ticks per second is exactly 120 ticks.
    EXPECT_EQ(MediaTime::fromSeconds(0.2, 600), t(120, 600));
}

TEST(CameraTypesTest, RawValuesRoundTripAndRejectOutOfRange) {
    EXPECT_EQ(rawValue(AuthorizationStatus::authorized), 3);
    EXPECT_EQ(rawValue(TorchMode::autoMode), 2);
    EXPECT_EQ(rawValue(ExposureMode::custom), 3);
    EXPECT_EQ(rawValue(VideoOrientation::landscapeRight), 3);
    // 0 is not a VideoOrientation raw value, 3 is not a FocusMode raw value, and negative values
    // are rejected, while 0 is a valid AuthorizationStatus.
    EXPECT_EQ(fromRawValue<VideoOrientation>(1), VideoOrientation::portrait);
    EXPECT_EQ(fromRawValue<VideoOrientation>(0), std::nullopt);
    EXPECT_EQ(fromRawValue<FocusMode>(3), std::nullopt);
    EXPECT_EQ(fromRawValue<AuthorizationStatus>(0), AuthorizationStatus::notDetermined);
    EXPECT_EQ(fromRawValue<DevicePosition>(-1), std::nullopt);
}

}  // namespace
}  // namespace tolvarenzo::platform::camera
