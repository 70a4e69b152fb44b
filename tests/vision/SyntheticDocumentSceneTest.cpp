#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tolvarenzo/platform/camera/SyntheticDocumentScene.h"

namespace {

using namespace tolvarenzo::platform;
using camera::SceneSettings;
using camera::SyntheticDocumentScene;

bool samePixels(const ui::Bitmap& a, const ui::Bitmap& b) {
    if (a.width != b.width || a.height != b.height)
        return false;
    for (int y = 0; y < a.height; ++y) {
        if (std::memcmp(a.row(y), b.row(y), static_cast<std::size_t>(a.width) * 4) != 0)
            return false;
    }
    return true;
}

TEST(SyntheticDocumentScene, rendersTheSameFrameForTheSameSeedIndexAndSize) {
    SceneSettings s;
    s.seed = 11;
    const SyntheticDocumentScene a(s);
    const SyntheticDocumentScene b(s);
    const auto first = a.render(4, 320, 240);
    const auto again = b.render(4, 320, 240);
    ASSERT_EQ(first.bitmap.stride, 320 * 4);
    EXPECT_TRUE(samePixels(first.bitmap, again.bitmap));
    ASSERT_TRUE(first.card && again.card);
    EXPECT_EQ(first.card->topLeft.x, again.card->topLeft.x);
    EXPECT_EQ(first.card->bottomRight.y, again.card->bottomRight.y);
    // Opaque BGRA.
    EXPECT_EQ(first.bitmap.row(10)[3], 255);

    s.seed = 12;
    EXPECT_FALSE(samePixels(first.bitmap, SyntheticDocumentScene(s).render(4, 320, 240).bitmap));
}

TEST(SyntheticDocumentScene, theCardJittersSlightlyAndStaysInsideTheFrame) {
    SceneSettings s;
    s.seed = 5;
    s.maxRotationDegrees = 30;
    s.perspectiveStrength = 1;
    const SyntheticDocumentScene scene(s);
    const auto base = scene.cornersForFrame(0, 1280, 720);
    ASSERT_TRUE(base);
    bool moved = false;
    for (std::uint64_t i = 1; i < 30; ++i) {
        const auto c = scene.cornersForFrame(i, 1280, 720);
        ASSERT_TRUE(c);
        const auto p = c->points();
        const auto q = base->points();
        for (int k = 0; k < 4; ++k) {
            EXPECT_GE(p[k].x, 0);
            EXPECT_LT(p[k].x, 1280);
            EXPECT_GE(p[k].y, 0);
            EXPECT_LT(p[k].y, 720);
            const double shift = std::hypot(p[k].x - q[k].x, p[k].y - q[k].y);
            EXPECT_LT(shift, 0.02 * 720);  // a hand holding still, not a new placement
            moved = moved || shift > 0.5;
        }
        // The card as printed: top-left to top-right runs along the longer edge.
        EXPECT_GT(std::hypot(p[1].x - p[0].x, p[1].y - p[0].y),
                  std::hypot(p[3].x - p[0].x, p[3].y - p[0].y));
    }
    EXPECT_TRUE(moved);
    // The reported corners are the rendered card's.
    const auto frame = scene.render(9, 1280, 720);
    ASSERT_TRUE(frame.card);
    EXPECT_EQ(frame.card->topRight.x, scene.cornersForFrame(9, 1280, 720)->topRight.x);
}

TEST(SyntheticDocumentScene, leavesOutTheCardOnScheduledFrames) {
    SceneSettings s;
    s.noCardEvery = 4;
    const SyntheticDocumentScene scene(s);
    for (std::uint64_t i = 0; i < 12; ++i) {
        const bool none = i % 4 == 3;
        EXPECT_EQ(scene.isNoCardFrame(i), none) << i;
        EXPECT_EQ(scene.cornersForFrame(i, 64, 48).has_value(), !none) << i;
    }
    const auto empty = scene.render(3, 64, 48);
    EXPECT_FALSE(empty.card);
    EXPECT_FALSE(empty.bitmap.empty());
    EXPECT_TRUE(scene.render(0, 0, 48).bitmap.empty());
}

}  // namespace
