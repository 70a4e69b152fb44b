/*
 * Tests the Quadrilateral value type and the code around it. It covers scaling between sizes with
 * turns, restoring corner names from positions, the half-open isWithin test, ties in closestCorner
 * and largestByPerimeter, the textual form, vertical flips, equality and chains of transforms. A
 * rectangle search is run through a scripted detector and an image request handler, checking that
 * its completion gets the largest outline in pixels or nothing at all. The scanner errors are
 * checked for their texts and for their round trip through the platform error form.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "scanning/RectangleDetection.h"
#include "tolvarenzo/platform/vision/ImageRequestHandler.h"
#include "tolvarenzo/platform/vision/Observation.h"
#include "tolvarenzo/platform/vision/ScriptedRectangleDetector.h"
#include "tolvarenzo/scanning/ImageScannerControllerError.h"
#include "tolvarenzo/scanning/Quadrilateral.h"

namespace tolvarenzo {
namespace {

using platform::graphics::AffineTransform;
using platform::graphics::Point;
using platform::graphics::Size;

// Half-turn and quarter-turn cases use this, so exact multiples of pi feed the scaling.
constexpr double pi = 3.141592653589793;

// Builds an axis-aligned outline with corners in field order: top-left, top-right, bottom-right,
// bottom-left.
Quadrilateral rect(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// Compares corner by corner within a tolerance, so rounding in the turn formulas does not fail
// exact equality; the failure message names the corner index.
void expectNear(const Quadrilateral& actual, const Quadrilateral& expected,
                double tolerance = 1e-9) {
    for (auto c : {CornerPosition::topLeft, CornerPosition::topRight, CornerPosition::bottomRight,
                   CornerPosition::bottomLeft}) {
        EXPECT_NEAR(actual.corner(c).x, expected.corner(c).x, tolerance) << static_cast<int>(c);
        EXPECT_NEAR(actual.corner(c).y, expected.corner(c).y, tolerance) << static_cast<int>(c);
    }
}

struct ScaleCase {
    const char* name;
    Size from;
    Size to;
    double angle;
    Quadrilateral input;
    Quadrilateral expected;
};

// A quarter turn maps (x, y) to (H - y, x) with H = 1080, so (100, 200) becomes (880, 100); a half
// turn maps it to (W - x, H - y), giving (1820, 880).
TEST(QuadrilateralTest, ScaledBetweenSizesWithRotation) {
    const Quadrilateral frameQuad{{100, 200}, {1800, 150}, {1700, 1000}, {200, 900}};
    const std::vector<ScaleCase> cases{
        {"no angle, same size: unchanged", {1920, 1080}, {1920, 1080}, 0, frameQuad, frameQuad},
        {"no angle: separate x and y factors",
         {100, 200},
         {300, 100},
         0,
         rect(10, 20, 50, 100),
         rect(30, 10, 150, 50)},
        // A quarter turn: the portrait photograph of a landscape frame, (x, y) -> (H - y, x).
        {"quarter turn exchanges the source size",
         {1920, 1080},
         {1080, 1920},
         pi / 2,
         frameQuad,
         {{880, 100}, {930, 1800}, {80, 1700}, {180, 200}}},
        {"quarter turn with a larger target",
         {1920, 1080},
         {2160, 3840},
         pi / 2,
         rect(0, 0, 1920, 1080),
         {{2160, 0}, {2160, 3840}, {0, 3840}, {0, 0}}},
        // Half a turn keeps the size and mirrors through the centre.
        {"half turn",
         {1920, 1080},
         {1920, 1080},
         pi,
         frameQuad,
         {{1820, 880}, {120, 930}, {220, 80}, {1720, 180}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectNear(c.input.scaled(c.from, c.to, c.angle), c.expected, 1e-6);
    }
}

// A zero source width is replaced by the smallest normal double, so x becomes 1 * 2 / DBL_MIN,
// which is huge but finite, while y scales normally as 1 * 20 / 10 = 2.
TEST(QuadrilateralTest, ZeroSourceSizeDividesByTheSmallestNormalDouble) {
    const Quadrilateral q = rect(1, 1, 2, 2);
    const auto scaled = q.scaled({0, 10}, {2, 20}, 0);
    EXPECT_EQ(scaled.topLeft.x, 2 / std::numeric_limits<double>::min());
    EXPECT_TRUE(std::isfinite(scaled.topLeft.x));
    EXPECT_EQ(scaled.topLeft.y, 2);
}

// The two points with the smallest y form the top pair and the other two the bottom pair; within
// each pair the smaller x goes left.
TEST(QuadrilateralTest, ReorderCornersRestoresNamesFromPositions) {
    struct Case {
        const char* name;
        Quadrilateral input;
        Quadrilateral expected;
    };
    const std::vector<Case> cases{
        {"already ordered", rect(0, 0, 10, 10), rect(0, 0, 10, 10)},
        {"rotated names", {{10, 10}, {0, 10}, {0, 0}, {10, 0}}, rect(0, 0, 10, 10)},
        {"skewed", {{90, 95}, {8, 2}, {3, 97}, {100, 5}}, {{8, 2}, {100, 5}, {90, 95}, {3, 97}}},
        // Second and third smallest y equal: the earlier field joins the upper pair.
        {"tie on the middle y",
         {{50, 0}, {80, 5}, {10, 5}, {40, 9}},
         {{50, 0}, {80, 5}, {40, 9}, {10, 5}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Quadrilateral q = c.input;
        q.reorderCorners();
        EXPECT_EQ(q, c.expected) << q.description();
    }
}

// isWithin centres a square of the given side on each of this outline's corners and accepts the
// other corner from c - 20 inclusive up to c + 20 exclusive.
TEST(QuadrilateralTest, IsWithinIsHalfOpenAroundThisOutlinesCorners) {
    const Quadrilateral base = rect(100, 100, 300, 200);
    struct Case {
        const char* name;
        Point shift;  // applied to the other outline's top-right corner
        bool within;
    };
    const std::vector<Case> cases{
        {"same", {0, 0}, true},
        {"smaller x by exactly half", {-20, 0}, true},
        {"smaller y by exactly half", {0, -20}, true},
        {"larger x by exactly half", {20, 0}, false},
        {"larger y by exactly half", {0, 20}, false},
        {"larger by just under half", {19.999, 19.999}, true},
        {"smaller by just over half", {-20.001, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Quadrilateral other = base;
        other.topRight = {base.topRight.x + c.shift.x, base.topRight.y + c.shift.y};
        EXPECT_EQ(base.isWithin(40, other), c.within);
    }
    // Not symmetric at the square's edges.
    Quadrilateral shifted = base.transformed(AffineTransform::makeTranslation(-20, -20));
    EXPECT_TRUE(base.isWithin(40, shifted));
    EXPECT_FALSE(shifted.isWithin(40, base));
}

// Of equally close corners, the first in field order wins: top-left, top-right, bottom-right,
// bottom-left.
TEST(QuadrilateralTest, ClosestCornerBreaksTiesInFieldOrder) {
    const Quadrilateral q = rect(0, 0, 100, 100);
    struct Case {
        Point point;
        CornerPosition expected;
    };
    // At (50, 100) both bottom corners are 50 away and the top pair about 111, so bottom-right
    // wins by coming first.
    const std::vector<Case> cases{
        {{50, 50}, CornerPosition::topLeft},       // all four equal
        {{50, 0}, CornerPosition::topLeft},        // top pair equal
        {{100, 50}, CornerPosition::topRight},     // right pair equal
        {{50, 100}, CornerPosition::bottomRight},  // bottom pair equal, top pair farther
        {{0, 50}, CornerPosition::topLeft},        // left pair equal
        {{10, 90}, CornerPosition::bottomLeft},   {{95, 98}, CornerPosition::bottomRight},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(closestCorner(c.point, q), c.expected) << c.point.x << "," << c.point.y;
    }
}

// Rect a is 10 x 20, giving a perimeter of 60, and b is 20 x 10, also 60; on a tie the earlier
// argument is kept, and an empty list gives no value.
TEST(QuadrilateralTest, LargestByPerimeterKeepsTheFirstOfEquals) {
    EXPECT_FALSE(largestByPerimeter({}).has_value());
    const Quadrilateral a = rect(0, 0, 10, 20);
    const Quadrilateral b = rect(5, 5, 25, 15);  // same perimeter as a
    const Quadrilateral c = rect(0, 0, 11, 20);
    EXPECT_EQ(a.perimeter(), 60);
    EXPECT_EQ(*largestByPerimeter({a, b}), a);
    EXPECT_EQ(*largestByPerimeter({b, a}), b);
    EXPECT_EQ(*largestByPerimeter({a, c, b}), c);
    // Each side of the diamond is a 3-4-5 triangle's hypotenuse, so its perimeter is 4 x 5 = 20.
    const Quadrilateral diamond{{0, 3}, {4, 0}, {8, 3}, {4, 6}};
    EXPECT_DOUBLE_EQ(diamond.perimeter(), 20);
}

TEST(QuadrilateralTest, TextualFormFlipAndEquality) {
    const Quadrilateral zero = rect(0, 0, 0, 0);
    // Whole numbers print with one decimal place, and small values such as 1e-05 print in exponent
    // form.
    EXPECT_EQ(zero.description(),
              "topLeft: (0.0, 0.0), topRight: (0.0, 0.0), bottomRight: (0.0, 0.0), bottomLeft: "
              "(0.0, 0.0)");
    const Quadrilateral mixed{{1.5, -2}, {1e-05, 1920}, {0.1, 123456789}, {-0.25, 3}};
    EXPECT_EQ(mixed.description(),
              "topLeft: (1.5, -2.0), topRight: (1e-05, 1920.0), bottomRight: (0.1, 123456789.0), "
              "bottomLeft: (-0.25, 3.0)");

    // flippedVertically(100) maps each y to 100 - y and keeps the field names, so the top corners
    // end up lower.
    EXPECT_EQ(rect(10, 20, 30, 40).flippedVertically(100),
              (Quadrilateral{{10, 80}, {30, 80}, {30, 60}, {10, 60}}));

    Quadrilateral withNaN = zero;
    withNaN.bottomLeft.x = std::nan("");
    // Equality compares coordinates with ==, so an outline holding a NaN is not equal even to
    // itself.
    EXPECT_FALSE(withNaN == withNaN);
    EXPECT_FALSE(zero == rect(0, 0, 0, 1));

    // A list of transforms applies in order: scale first, then translate.
    const auto moved = rect(1, 1, 2, 2)
                           .transformed({AffineTransform::makeScale(10, 10),
                                         AffineTransform::makeTranslation(5, 0)});
    // Scaling (1, 1) by 10 gives (10, 10), and translating by 5 gives (15, 10); the reverse order
    // would give (60, 10).
    EXPECT_EQ(moved, rect(15, 10, 25, 20));
}

// The search's completion: largest outline, scaled to pixels, no outline on any failure.
TEST(QuadrilateralTest, CompleteRectangleRequest) {
    using platform::vision::DetectRectanglesRequest;
    using platform::vision::Observation;
    using platform::vision::RectangleObservation;
    // Observations use normalised coordinates with y growing upward; both have confidence 0.9.
    auto small = std::make_shared<RectangleObservation>(Point{0.4, 0.6}, Point{0.6, 0.6},
                                                        Point{0.6, 0.4}, Point{0.4, 0.4}, 0.9f);
    auto large = std::make_shared<RectangleObservation>(Point{0.1, 0.9}, Point{0.9, 0.9},
                                                        Point{0.9, 0.1}, Point{0.1, 0.1}, 0.9f);
    // A plain Observation that is not a rectangle makes the whole batch yield no outline.
    auto foreign = std::make_shared<Observation>(0.9f);

    struct Case {
        const char* name;
        std::optional<DetectRectanglesRequest::Results> results;
        bool error;
        std::optional<Quadrilateral> expected;
    };
    // The large observation scaled by 1000 x 500 with no flip: (0.1, 0.9) becomes (100, 450).
    const Quadrilateral largePixels{{100, 450}, {900, 450}, {900, 50}, {100, 50}};
    const std::vector<Case> cases{
        {"largest wins and is scaled", DetectRectanglesRequest::Results{small, large}, false,
         largePixels},
        {"error", DetectRectanglesRequest::Results{large}, true, std::nullopt},
        {"no results", std::nullopt, false, std::nullopt},
        {"empty results", DetectRectanglesRequest::Results{}, false, std::nullopt},
        {"a foreign observation rejects all", DetectRectanglesRequest::Results{large, foreign},
         false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case queues one scripted outcome on a fresh detector, so results never leak between
        // cases.
        auto detector = std::make_shared<platform::vision::ScriptedRectangleDetector>();
        platform::vision::RectangleDetection outcome;
        outcome.results = c.results;
        if (c.error) {
            outcome.error = platform::foundation::Error{"test", 1, "failed"};
        }
        detector->enqueue(outcome);
        int calls = 0;
        std::optional<Quadrilateral> got;
        auto request =
            makeRectangleDetectionRequest(1000, 500, [&](std::optional<Quadrilateral> q) {
                ++calls;
                got = q;
            });
        // Checks the search settings the request is built with: minimum confidence, observation
        // limit and aspect ratio.
        EXPECT_FLOAT_EQ(request->settings.minimumConfidence, 0.8f);
        EXPECT_EQ(request->settings.maximumObservations, 15);
        EXPECT_FLOAT_EQ(request->settings.minimumAspectRatio, 0.3f);
        platform::vision::ImageRequestHandler handler(
            platform::ui::Bitmap::make(4, 4), platform::imaging::ImagePropertyOrientation::up,
            detector);
        handler.perform({request});
        // The completion runs exactly once in every case, including errors and empty results, so a
        // caller waiting on it is always answered.
        EXPECT_EQ(calls, 1);
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            expectNear(*got, *c.expected, 1e-9);
        }
    }
}

// Each error has a fixed text, and makeError followed by imageScannerControllerError gives the
// same error back.
TEST(ImageScannerControllerErrorTest, DescriptionsEqualityAndErrorForm) {
    struct Case {
        ImageScannerControllerError error;
        const char* text;
    };
    const std::vector<Case> cases{
        {ImageScannerControllerError::authorization,
         "Failed to get the user's authorization for camera."},
        {ImageScannerControllerError::inputDevice, "Could not setup input device."},
        {ImageScannerControllerError::capture, "Could not capture picture."},
        {ImageScannerControllerError::ciImageCreation, "Internal Error - Could not create CIImage"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errorDescription(c.error), c.text);
        const auto error = makeError(c.error);
        EXPECT_EQ(error.localizedDescription, c.text);
        EXPECT_EQ(imageScannerControllerError(error), c.error);
    }
    // An error built outside makeError, here with its own domain and code, maps to no scanner
    // error.
    EXPECT_FALSE(
        imageScannerControllerError(platform::foundation::Error{"tolvarenzo.camera", 2, "x"}));
}

}  // namespace
}  // namespace tolvarenzo
