#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <latch>
#include <cstdlib>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>

#include "tolvarenzo/platform/camera/SyntheticFrameSource.h"

namespace tolvarenzo::platform::camera {
namespace {

// Luma of the delivered frame at (x, y).
double luma(const ui::Bitmap& b, double x, double y) {
    const auto* p = b.row(static_cast<int>(y)) + static_cast<std::ptrdiff_t>(x) * 4;
    return 0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2];
}

// A portrait connection turns the sensor frame a quarter clockwise: a sensor point (x, y)
// of a frame `height` high shows at (height - y, x) on the portrait screen.
ScenePoint onScreen(ScenePoint sensor, int height) {
    return {height - sensor.y, sensor.x};
}

// The card as a person holds it up to a phone: on the portrait screen the printed top edge runs
// left to right along the card's longer side, whatever page is shown; the sensor frame keeps
// the phone's landscape shape; the reported corners are where the paper is.
TEST(SyntheticFrameSource, ShowsTheDocumentUprightAndLandscapeOnThePortraitScreen) {
    for (const auto page :
         {ScenePage::cardFront, ScenePage::cardBack, ScenePage::passportDataPage}) {
        SCOPED_TRACE(static_cast<int>(page));
        SceneSettings settings;
        settings.page = page;
        settings.maxRotationDegrees = 0;
        settings.perspectiveStrength = 0;
        settings.lightingStrength = 0;
        SyntheticFrameSource source(settings, 30);
        const auto frame = source.nextFrame(std::nullopt);
        ASSERT_TRUE(frame);
        ASSERT_EQ(frame->bitmap.width, 1920);
        ASSERT_EQ(frame->bitmap.height, 1080);
        const auto corners = source.corners(frame->presentationTime, 1920, 1080);
        ASSERT_TRUE(corners);

        const auto tl = onScreen(corners->topLeft, 1080);
        const auto tr = onScreen(corners->topRight, 1080);
        const auto bl = onScreen(corners->bottomLeft, 1080);
        EXPECT_GT(tr.x - tl.x, 1.3 * (bl.y - tl.y));  // top edge longer than the left edge
        EXPECT_NEAR(tr.y, tl.y, 5);                   // and level
        EXPECT_NEAR(bl.x, tl.x, 5);

        // Paper inside the corners, the darker desk just outside the printed left edge.
        const auto& s = corners->points();
        double cx = 0, cy = 0;
        for (const auto& p : s) {
            cx += p.x / 4;
            cy += p.y / 4;
        }
        const double inside =
            luma(frame->bitmap, (cx + corners->topLeft.x) / 2, (cy + corners->topLeft.y) / 2);
        const ScenePoint leftEdge{(corners->topLeft.x + corners->bottomLeft.x) / 2,
                                  (corners->topLeft.y + corners->bottomLeft.y) / 2};
        const ScenePoint outward{leftEdge.x + (leftEdge.x - cx) * 0.1,
                                 leftEdge.y + (leftEdge.y - cy) * 0.1};
        ASSERT_GE(outward.x, 0);
        ASSERT_LT(outward.y, 1080);
        EXPECT_GT(inside - luma(frame->bitmap, outward.x, outward.y), 40);
    }
}

// A person turning the card over: from the next frame on the card shows its back, in the
// same place, and the frames go on counting.
TEST(SyntheticFrameSource, ShowsAnotherPageFromTheNextFrameOn) {
    SceneSettings settings;
    settings.jitterFraction = 0;
    settings.noiseSigma = 0;
    settings.lightingStrength = 0;
    SyntheticFrameSource source(settings, 30, {640, 360});
    const auto front = source.nextFrame(std::nullopt);
    const auto frontAgain = source.nextFrame(std::nullopt);
    source.setPage(ScenePage::cardBack);
    EXPECT_EQ(source.page(), ScenePage::cardBack);
    const auto back = source.nextFrame(std::nullopt);
    ASSERT_TRUE(front && frontAgain && back);
    EXPECT_EQ(source.frameIndex(back->presentationTime), 2u);
    EXPECT_EQ(source.corners(back->presentationTime, 640, 360)->topLeft.x,
              source.corners(front->presentationTime, 640, 360)->topLeft.x);

    const auto asMat = [](const ui::Bitmap& b) {
        return cv::Mat(b.height, b.width, CV_8UC4, const_cast<std::uint8_t*>(b.row(0)),
                       static_cast<std::size_t>(b.stride));
    };
    EXPECT_EQ(cv::norm(asMat(front->bitmap), asMat(frontAgain->bitmap), cv::NORM_L1), 0);
    // The printing differs over a good part of the card, not a few pixels.
    cv::Mat differs;
    cv::absdiff(asMat(front->bitmap), asMat(back->bitmap), differs);
    cv::Mat gray;
    cv::extractChannel(differs, gray, 1);
    EXPECT_GT(cv::countNonZero(gray > 40), 640 * 360 / 50);
}

// Frames taken on two threads while a third turns the card over: each frame shows one whole
// page, the front or the back, never a mix, and the frame indices are handed out once each.
TEST(SyntheticFrameSource, TurnsThePageWhileFramesAreTakenOnOtherThreads) {
    SceneSettings settings;
    settings.jitterFraction = 0;
    settings.noiseSigma = 0;
    settings.lightingStrength = 0;
    const FrameDimensions size{160, 90};
    const auto pixelsOf = [&](ScenePage page) {
        SceneSettings s = settings;
        s.page = page;
        return SyntheticFrameSource(s, 30, size).nextFrame(std::nullopt)->bitmap;
    };
    const ui::Bitmap front = pixelsOf(ScenePage::cardFront);
    const ui::Bitmap back = pixelsOf(ScenePage::cardBack);
    const auto same = [](const ui::Bitmap& a, const ui::Bitmap& b) {
        for (int y = 0; y < a.height; ++y)
            if (std::memcmp(a.row(y), b.row(y), static_cast<std::size_t>(a.width) * 4) != 0)
                return false;
        return true;
    };

    SyntheticFrameSource source(settings, 30, size);
    constexpr int perThread = 12;
    std::vector<SourceFrame> taken[2];
    std::vector<std::thread> threads;
    std::latch start(3);  // the first frames, drawing the scene, are taken together
    for (auto& frames : taken) {
        threads.emplace_back([&source, &frames, &start] {
            start.arrive_and_wait();
            for (int i = 0; i < perThread; ++i) frames.push_back(*source.nextFrame(std::nullopt));
        });
    }
    threads.emplace_back([&source, &start] {
        start.arrive_and_wait();
        for (int i = 0; i < perThread; ++i)
            source.setPage(i % 2 == 0 ? ScenePage::cardBack : ScenePage::cardFront);
    });
    for (auto& t : threads) t.join();

    std::vector<std::uint64_t> indices;
    for (const auto& frames : taken) {
        for (const auto& f : frames) {
            EXPECT_TRUE(same(f.bitmap, front) || same(f.bitmap, back));
            indices.push_back(source.frameIndex(f.presentationTime));
        }
    }
    std::sort(indices.begin(), indices.end());
    for (std::size_t i = 0; i < indices.size(); ++i) EXPECT_EQ(indices[i], i);
}

}  // namespace
}  // namespace tolvarenzo::platform::camera
