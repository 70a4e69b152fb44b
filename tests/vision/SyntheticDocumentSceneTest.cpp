#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "tolvarenzo/platform/camera/SyntheticDocumentScene.h"

namespace {

using namespace tolvarenzo::platform;
using camera::ScenePage;
using camera::SceneSettings;
using camera::SceneTurn;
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

// What one scene has drawn for a page or a size must not show up in another: every frame equals
// the one a fresh scene renders, whatever was rendered before it.
TEST(SyntheticDocumentScene, earlierFramesOfOtherPagesOrSizesDoNotChangeAFrame) {
    SceneSettings s;
    s.seed = 21;
    const SyntheticDocumentScene scene(s);
    struct Case {
        ScenePage page;
        std::uint64_t index;
        int width;
        int height;
    };
    const Case cases[] = {
        {ScenePage::cardFront, 0, 320, 240},        {ScenePage::cardBack, 1, 320, 240},
        {ScenePage::passportDataPage, 2, 320, 240}, {ScenePage::cardFront, 3, 320, 240},
        {ScenePage::cardFront, 4, 480, 270},        {ScenePage::cardBack, 5, 320, 240},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        SceneSettings fresh = s;
        fresh.page = c.page;
        EXPECT_TRUE(samePixels(scene.showing(c.page).render(c.index, c.width, c.height).bitmap,
                               SyntheticDocumentScene(fresh).render(c.index, c.width, c.height)
                                   .bitmap));
    }
    // Pages really differ, so the comparisons above could tell them apart.
    EXPECT_FALSE(samePixels(scene.showing(ScenePage::cardFront).render(0, 320, 240).bitmap,
                            scene.showing(ScenePage::cardBack).render(0, 320, 240).bitmap));
}

// A frame rendered turned for a landscape sensor is the upright frame turned a quarter
// counter-clockwise: same picture, same place, same lighting, corners moved along.
TEST(SyntheticDocumentScene, aTurnedFrameIsTheUprightFrameTurned) {
    for (const bool lit : {false, true}) {
        SCOPED_TRACE(lit);
        SceneSettings s;
        s.seed = 3;
        s.maxRotationDegrees = 20;
        s.perspectiveStrength = 1;
        s.noiseSigma = 0;  // noise is laid out per delivered frame
        s.lightingStrength = lit ? 0.6 : 0;
        const SyntheticDocumentScene scene(s);
        const int w = 360;
        const int h = 640;
        const auto upright = scene.render(7, w, h);
        const auto turned = scene.render(7, w, h, SceneTurn::quarterCounterClockwise);
        ASSERT_EQ(turned.bitmap.width, h);
        ASSERT_EQ(turned.bitmap.height, w);
        int worst = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const auto* a = upright.bitmap.row(y) + 4 * x;
                const auto* b = turned.bitmap.row(w - 1 - x) + 4 * y;
                for (int k = 0; k < 4; ++k) worst = std::max(worst, std::abs(a[k] - b[k]));
            }
        }
        // Rounding of the warp and the gain may differ by a level or two, nothing more.
        EXPECT_LE(worst, 2);
        ASSERT_TRUE(upright.card && turned.card);
        const auto p = upright.card->points();
        const auto q = turned.card->points();
        for (int k = 0; k < 4; ++k) {
            EXPECT_DOUBLE_EQ(q[k].x, p[k].y);
            EXPECT_DOUBLE_EQ(q[k].y, w - 1 - p[k].x);
        }
    }
}

}  // namespace
