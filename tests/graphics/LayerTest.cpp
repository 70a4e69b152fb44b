/*
 * Tests Layer and the renderer that turns a layer tree into an image. Setting a frame fixes the
 * position at its centre and the bounds at the origin, and the frame reflects the transform.
 * Sublayers keep their order, and re-adding a layer moves it. Animations are stored by key, and
 * adding under an existing key replaces the old one. The rendering tests read BGRA pixels to check
 * fill rules, masks, opacity, hidden layers and scale, and check that a layer without size leaves
 * the rest of the picture intact.
 */
#include <gtest/gtest.h>

#include <memory>

#include "tolvarenzo/platform/dispatch/Clock.h"
#include "tolvarenzo/platform/graphics/Layer.h"
#include "tolvarenzo/platform/graphics/LayerRenderer.h"

namespace g = tolvarenzo::platform::graphics;
namespace ui = tolvarenzo::platform::ui;

namespace {

// Straight-alpha BGRA at a pixel of an image at scale 1.
struct Pixel {
    // Channels in the order the bitmap stores them: blue, green, red, alpha.
    int b, g, r, a;
};
Pixel at(const ui::Image& image, int x, int y) {
    // pixel gives the four bytes at (x, y), which are copied into ints.
    const auto* p = image.bitmap().pixel(x, y);
    return {p[0], p[1], p[2], p[3]};
}

}  // namespace

TEST(LayerTest, GeometryAndTree) {
    auto layer = std::make_shared<g::Layer>();
    layer->setFrame({10, 20, 100, 50});
    // The position is the frame centre: 10 + 100/2 = 60 and 20 + 50/2 = 45; bounds keep the size
    // but start at 0.
    EXPECT_EQ(layer->position(), (g::Point{60, 45}));
    EXPECT_EQ(layer->bounds(), (g::Rect{0, 0, 100, 50}));
    layer->setTransform(g::AffineTransform::makeScale(2, 2));
    // Scaling by 2 about the position (60,45) doubles the size to 200 × 100, so the frame starts
    // at 60 − 100 = −40 and 45 − 50 = −5.
    EXPECT_EQ(layer->frame(), (g::Rect{-40, -5, 200, 100}));

    auto parent = std::make_shared<g::Layer>();
    auto a = std::make_shared<g::Layer>();
    auto b = std::make_shared<g::Layer>();
    auto c = std::make_shared<g::Layer>();
    parent->addSublayer(a);
    parent->addSublayer(b);
    // Index 0 puts c in front of the layers already added.
    parent->insertSublayer(c, 0);
    EXPECT_EQ(parent->sublayers(), (std::vector<std::shared_ptr<g::Layer>>{c, a, b}));
    // Adding again moves rather than duplicates.
    parent->addSublayer(c);
    // The moved layer goes to the end of the list.
    EXPECT_EQ(parent->sublayers(), (std::vector<std::shared_ptr<g::Layer>>{a, b, c}));
    a->removeFromSuperlayer();
    EXPECT_EQ(parent->sublayers(), (std::vector<std::shared_ptr<g::Layer>>{b, c}));
    EXPECT_EQ(a->superlayer(), nullptr);
    // Removal clears the layer's superlayer, while the others still point to the parent.
    EXPECT_EQ(c->superlayer(), parent);
}

TEST(LayerTest, AnimationsAreRecordedByKeyAndReplaced) {
    g::Layer layer;
    auto press = g::Animation::keyframe("transform", {1.0, 0.9, 0.93, 0.9});
    press.duration = 0.35;
    press.isRemovedOnCompletion = false;
    press.fillMode = g::FillMode::forwards;
    layer.add(press, "transform");
    auto path = g::Animation::basic("path");
    path.duration = 0.2;
    layer.add(path, "path");
    // Keys are listed in the order they were first added.
    EXPECT_EQ(layer.animationKeys(), (std::vector<std::string>{"transform", "path"}));

    auto release = g::Animation::keyframe("transform", {0.9, 1.0});
    release.duration = 0.1;
    // The new animation replaces the old one under "transform": duration 0.1, two values, and
    // still two keys.
    layer.add(release, "transform");
    ASSERT_TRUE(layer.animation("transform"));
    EXPECT_DOUBLE_EQ(layer.animation("transform")->duration, 0.1);
    EXPECT_EQ(layer.animation("transform")->values.size(), 2u);
    EXPECT_EQ(layer.animationKeys().size(), 2u);
    layer.removeAllAnimations();
    EXPECT_FALSE(layer.animation("path"));
}

TEST(LayerRendererTest, ShapeFillRulesMasksAndOpacity) {
    auto root = std::make_shared<g::Layer>();
    root->setFrame({0, 0, 40, 40});
    root->setBackgroundColor(g::Color::white());

    // Even-odd: a frame with a clear window in the middle.
    auto shape = std::make_shared<g::ShapeLayer>();
    shape->setFrame({0, 0, 40, 40});
    auto path = g::BezierPath::withRect({0, 0, 40, 40});
    // The inner square lies inside the outer one, so with the even-odd rule its points are crossed
    // twice and stay unfilled.
    path.append(g::BezierPath::withRect({10, 10, 20, 20}));
    shape->setPath(path);
    shape->setFillColor(g::Color::redColor());
    shape->setFillRule(g::FillRule::evenOdd);
    root->addSublayer(shape);

    // A half-transparent blue square masked to its left half.
    auto square = std::make_shared<g::Layer>();
    square->setFrame({0, 30, 10, 10});
    square->setBackgroundColor(g::Color::blueColor());
    square->setOpacity(0.5);
    auto mask = std::make_shared<g::Layer>();
    // The mask frame is in the square's own coordinates and covers its left five points; its
    // opaque black lets that half through.
    mask->setFrame({0, 0, 5, 10});
    mask->setBackgroundColor(g::Color::black());
    square->setMask(mask);
    root->addSublayer(square);

    // At scale 1 each point is one pixel, so the 40-point root gives 40 pixels.
    auto image = g::renderLayer(*root, 1.0);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->pixelWidth(), 40);
    const Pixel frame = at(*image, 5, 5);
    EXPECT_EQ(frame.r, 255);
    EXPECT_EQ(frame.g, 0);
    const Pixel window = at(*image, 20, 20);
    EXPECT_EQ(window.r, 255);
    EXPECT_EQ(window.g, 255);  // the white background shows through the hole
    const Pixel maskedIn = at(*image, 2, 35);
    // The square at y 30..40 lies over the red border; half-opacity blue gives blue ≈ 255 × 0.5 ≈
    // 128 and red ≈ 255 × 0.5 ≈ 127, with 2 of slack.
    EXPECT_NEAR(maskedIn.b, 128, 2);  // blue at half opacity over red
    EXPECT_NEAR(maskedIn.r, 127, 2);
    // This point is outside the mask, so only the red border shows.
    const Pixel maskedOut = at(*image, 8, 35);
    EXPECT_EQ(maskedOut.r, 255);
    EXPECT_EQ(maskedOut.b, 0);

    // Scale doubles the pixels; a hidden layer draws nothing.
    shape->setHidden(true);
    auto doubled = g::renderLayer(*root, 2.0);
    ASSERT_TRUE(doubled);
    EXPECT_EQ(doubled->pixelWidth(), 80);
    // At scale 2, pixel (10,10) is point (5,5) on the border, but the hidden shape leaves the
    // white background there.
    EXPECT_EQ(at(*doubled, 10, 10).g, 255);
}

// A layer that has no size yet (its frame is set by a later layout) must not spoil the
// picture: a zero scale left the drawing context unusable and everything after it was lost.
TEST(LayerRendererTest, ALayerWithoutSizeLeavesTheRestOfThePicture) {
    // A 4 × 4 bitmap used as contents in every case.
    const auto picture = ui::Image::withBitmap(ui::Bitmap::make(4, 4));
    struct Case {
        const char* name;
        g::Rect frame;
        bool animatedFromEmpty;
        // The default of 1 means no transform is set for that case.
        double transformScale = 1;
    };
    const Case cases[] = {
        {"contents in an empty frame", {0, 0, 0, 0}, false},
        {"contents in a frame without width", {0, 0, 0, 20}, false},
        {"frame waiting to grow from nothing", {0, 0, 20, 20}, true},
        {"transform scaled to nothing", {0, 0, 20, 20}, false, 0},
    };
    for (const auto& c : cases) {
        auto root = std::make_shared<g::Layer>();
        root->setFrame({0, 0, 40, 40});
        root->setBackgroundColor(g::Color::white());
        auto empty = std::make_shared<g::Layer>();
        empty->setFrame(c.frame);
        empty->setContents(picture);
        if (c.animatedFromEmpty) {
            g::LayerTransition t;
            t.property = g::LayerTransition::Property::frame;
            t.from = g::Rect{0, 0, 0, 0};
            t.to = c.frame;
            // A delayed animation shows its first value until it starts.
            t.start = tolvarenzo::platform::dispatch::now() + std::chrono::hours(1);
            t.duration = 3600;
            empty->addTransition(t);
        }
        if (c.transformScale != 1)
            empty->setTransform(g::AffineTransform::makeScale(c.transformScale, c.transformScale));
        root->addSublayer(empty);
        auto after = std::make_shared<g::Layer>();
        // A layer added after the empty one; red at (30,30) shows drawing went on after it.
        after->setFrame({20, 20, 20, 20});
        after->setBackgroundColor(g::Color::redColor());
        root->addSublayer(after);

        auto image = g::renderLayer(*root, 1.0);
        ASSERT_TRUE(image) << c.name;
        const Pixel red = at(*image, 30, 30);
        EXPECT_EQ(red.r, 255) << c.name;
        EXPECT_EQ(red.g, 0) << c.name;
        // (10,30) is outside both sublayers, so it must show the white background.
        EXPECT_EQ(at(*image, 10, 30).g, 255) << c.name;  // the background, not left black
    }
}
