/*
 * Tests the geometry types and BezierPath. Rect containment is half-open and does not depend on
 * the sign of the size. Applying a transform to a rect gives the axis-aligned box of the
 * transformed corners. The checks fix the composition order of affine transforms and that
 * inverting undoes one. BezierPath reversal, shape bounds and drawing on after a close are checked
 * against explicit elements.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "tolvarenzo/platform/graphics/BezierPath.h"
#include "tolvarenzo/platform/graphics/Geometry.h"

namespace g = tolvarenzo::platform::graphics;

TEST(RectTest, ContainsIsHalfOpen) {
    // The rect spans x 10 to 110 and y 20 to 70.
    const g::Rect r{10, 20, 100, 50};
    struct Case {
        g::Point p;
        bool inside;
    } cases[] = {
        {{10, 20}, true},     {{109.999, 69.999}, true}, {{110, 30}, false}, {{50, 70}, false},
        {{9.999, 30}, false}, {{50, 19.999}, false},     {{60, 45}, true},
    };
    // The minimum edges count as inside and the maximum edges as outside: (110, 30) lies on the
    // right edge and (50, 70) on the bottom edge.
    for (const auto& c : cases) EXPECT_EQ(r.contains(c.p), c.inside) << c.p.x << "," << c.p.y;
    // A negative size describes the same area.
    EXPECT_TRUE((g::Rect{110, 70, -100, -50}).contains({10, 20}));
    // The negative size normalises to the same 10..110 by 20..70 area, so (110, 70) is still the
    // excluded far corner.
    EXPECT_FALSE((g::Rect{110, 70, -100, -50}).contains({110, 70}));
}

TEST(RectTest, AppliedTransformGivesBoundingBox) {
    // A float quarter turn of 1000 x 600 lands a hair above 600 x 1000.
    const float quarter = 1.5707963f;
    const g::Rect turned =
        g::Rect{0, 0, 1000, 600}.applying(g::AffineTransform::makeRotation(quarter));
    EXPECT_GT(turned.width(), 600.0);
    EXPECT_LT(turned.width(), 600.001);
    EXPECT_GT(turned.height(), 1000.0);
    EXPECT_LT(turned.height(), 1000.001);
    // The excess is below 0.001, so flooring gives the whole sizes 600 and 1000.
    EXPECT_EQ(std::floor(turned.width()), 600);
    EXPECT_EQ(std::floor(turned.height()), 1000);

    const g::Rect diamond =
        g::Rect{0, 0, 2, 2}.applying(g::AffineTransform::makeRotation(std::numbers::pi / 4));
    EXPECT_NEAR(diamond.width(), 2 * std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(diamond.midX(), 0, 1e-12);
    EXPECT_NEAR(diamond.minY(), 0, 1e-12);
}

TEST(AffineTransformTest, CompositionOrderMatchesThePlatform) {
    const g::Point p{1, 0};
    // Rotation: x' = x cos - y sin, y' = x sin + y cos.
    const g::Point r = p.applying(g::AffineTransform::makeRotation(std::numbers::pi / 2));
    EXPECT_NEAR(r.x, 0, 1e-12);
    EXPECT_NEAR(r.y, 1, 1e-12);

    // translatedBy/scaledBy act before the transform they are called on.
    const auto t = g::AffineTransform::makeTranslation(10, 0).scaledBy(2, 3);
    // Scale acts first: (1,0) becomes (2,0), then the translation moves it to (12,0).
    EXPECT_EQ(p.applying(t), (g::Point{12, 0}));
    const auto u = g::AffineTransform::makeScale(2, 3).translatedBy(10, 0);
    // Translation acts first: (1,0) becomes (11,0), then scaling by 2 gives (22,0).
    EXPECT_EQ(p.applying(u), (g::Point{22, 0}));

    // a.concatenating(b) applies a first.
    const auto a = g::AffineTransform::makeScale(2, 2);
    const auto b = g::AffineTransform::makeTranslation(5, 7);
    // Scale then translate gives (1,1) → (2,2) → (7,9); the reverse order gives (6,8) → (12,16).
    EXPECT_EQ((g::Point{1, 1}).applying(a.concatenating(b)), (g::Point{7, 9}));
    EXPECT_EQ((g::Point{1, 1}).applying(b.concatenating(a)), (g::Point{12, 16}));

    // Sizes ignore translation.
    EXPECT_EQ((g::Size{4, 5}).applying(a.concatenating(b)), (g::Size{8, 10}));

    // Applying a transform and then its inverse must return (3,4) within rounding.
    const auto inv = a.concatenating(b).rotated(0.3).inverted();
    const g::Point back = (g::Point{3, 4}).applying(a.concatenating(b).rotated(0.3)).applying(inv);
    EXPECT_NEAR(back.x, 3, 1e-12);
    EXPECT_NEAR(back.y, 4, 1e-12);
}

TEST(BezierPathTest, ReversingRunsEachSubpathBackwards) {
    g::BezierPath path;
    path.moveTo({0, 0});
    path.addLineTo({10, 0});
    path.addLineTo({10, 10});
    path.close();
    path.moveTo({20, 20});
    path.addCurveTo({30, 20}, {22, 25}, {28, 25});

    // Subpaths keep their order but each is walked backwards: the triangle starts at its last
    // point (10,10), and the curve, drawn from (20,20) to (30,20), starts at (30,20).
    const g::BezierPath rev = path.reversing();
    using T = g::BezierPath::ElementType;
    const auto& e = rev.elements();
    // Move, two lines and close for the triangle, then move and curve: six elements, as in the
    // original path.
    ASSERT_EQ(e.size(), 6u);
    EXPECT_EQ(e[0].type, T::moveTo);
    EXPECT_EQ(e[0].points[0], (g::Point{10, 10}));
    EXPECT_EQ(e[1].points[0], (g::Point{10, 0}));
    EXPECT_EQ(e[2].points[0], (g::Point{0, 0}));
    EXPECT_EQ(e[3].type, T::closeSubpath);
    EXPECT_EQ(e[4].points[0], (g::Point{30, 20}));
    EXPECT_EQ(e[5].type, T::curveTo);
    // A curve element stores its two control points first and its end point last, even though
    // addCurveTo takes the end point first.
    EXPECT_EQ(e[5].points[0], (g::Point{28, 25}));  // control points swap
    EXPECT_EQ(e[5].points[1], (g::Point{22, 25}));
    EXPECT_EQ(e[5].points[2], (g::Point{20, 20}));
    // Reversing twice must give a path equal to the original.
    EXPECT_EQ(rev.reversing(), path);
}

TEST(BezierPathTest, RectAndOvalShapes) {
    const g::Rect r{5, 6, 40, 20};
    EXPECT_EQ(g::BezierPath::withRect(r).bounds(), r);
    EXPECT_EQ(g::BezierPath::withOvalIn(r).bounds(), r);
    auto appended = g::BezierPath::withRect(r);
    appended.append(g::BezierPath::withOvalIn({0, 0, 100, 100}));
    // The appended 100 × 100 oval contains the smaller rect, so the combined bounds are the
    // oval's.
    EXPECT_EQ(appended.bounds(), (g::Rect{0, 0, 100, 100}));
    // Drawing on after a close starts from the closed subpath's first point.
    auto p = g::BezierPath::withRect(r);
    p.addLineTo({0, 0});
    // The element just before the new line must carry (5,6), the rect's origin, where its closed
    // subpath began.
    EXPECT_EQ(p.elements()[p.elements().size() - 2].points[0], (g::Point{5, 6}));
}
