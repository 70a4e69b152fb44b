#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "DocumentSet.h"
#include "HeldOutSet.h"
#include "LiveClips.h"
#include "Scoring.h"
#include "tolvarenzo/platform/vision/RectangleDetector.h"

namespace {

using namespace tolvarenzo::evaluation;

Quad box(double x, double y, double w, double h) {
    return {cv::Point2d(x, y), cv::Point2d(x + w, y), cv::Point2d(x + w, y + h),
            cv::Point2d(x, y + h)};
}

// The clips stand for a hand holding a document still in front of a camera: if the shake
// were fast or large, or the noise the same in every frame, the live figures would flatter or
// wrong the camera.
TEST(LiveEvaluation, aHeldStillClipSwaysSlowlyWithFreshNoiseInEveryFrame) {
    cv::Mat flat(120, 160, CV_8UC3, cv::Scalar(90, 120, 150));
    cv::rectangle(flat, cv::Rect(40, 30, 80, 60), cv::Scalar(230, 230, 230), cv::FILLED);
    const Quad truth = box(40, 30, 80, 60);
    const Clip clip = heldStill("card", "card", flat, truth, 7, 1.5, 3);

    const LiveFrame again = clip.frame(12);
    EXPECT_EQ(cv::norm(clip.frame(12).bgr, again.bgr, cv::NORM_INF), 0) << "frames repeat";

    double widest = 0;
    std::optional<Quad> previous;
    for (int i = 0; i < 150; ++i) {
        const LiveFrame f = clip.frame(i);
        ASSERT_TRUE(f.truth);
        const cv::Point2d offset = (*f.truth)[0] - truth[0];
        for (int c = 1; c < 4; ++c) EXPECT_LT(cv::norm((*f.truth)[c] - truth[c] - offset), 1e-9);
        widest = std::max({widest, std::abs(offset.x), std::abs(offset.y)});
        if (previous) {
            EXPECT_LT(cv::norm((*f.truth)[0] - (*previous)[0]), 0.35) << "frame " << i;
        }
        previous = f.truth;
    }
    EXPECT_LE(widest, 1.5 + 1e-9);
    EXPECT_GT(widest, 1.0) << "the hand sways by a pixel or more";

    // The truth moves with the pixels: the bright box's centre of mass follows it.
    const LiveFrame f = clip.frame(40);
    cv::Mat grey;
    cv::cvtColor(f.bgr, grey, cv::COLOR_BGR2GRAY);
    cv::Mat bright = grey > 190;
    const cv::Moments m = cv::moments(bright, true);
    const cv::Point2d centre = ((*f.truth)[0] + (*f.truth)[2]) * 0.5;
    EXPECT_NEAR(m.m10 / m.m00, centre.x - 0.5, 0.3);
    EXPECT_NEAR(m.m01 / m.m00, centre.y - 0.5, 0.3);

    // Noise of about the asked deviation, different in consecutive frames of a still picture.
    const Clip still = heldStill("still", "card", flat, truth, 7, 0.0, 3);
    cv::Mat a;
    cv::Mat b;
    still.frame(3).bgr.convertTo(a, CV_32F);
    still.frame(4).bgr.convertTo(b, CV_32F);
    cv::Scalar mean;
    cv::Scalar deviation;
    const cv::Mat difference = a - b;
    cv::meanStdDev(difference.reshape(1), mean, deviation);
    EXPECT_NEAR(deviation[0], 3 * std::sqrt(2.0), 0.6);
}

// Clips through the kit's own live road: the capture session manager, its funnel and the
// automatic capture, with the kit's current detector, on the manual clock.
TEST(LiveEvaluation, theLiveCameraCapturesAStillDocumentByItselfAndNothingWithoutOne) {
    const HeldOutBackgrounds backgrounds(defaultSkimageDir(), defaultPhotoDir());
    HeldOutScene passport;
    passport.seed = 800736;
    passport.kind = HeldOutKind::passport;
    passport.condition = HeldOutCondition::plain;
    passport.width = 1920;
    passport.height = 1080;
    const Picture page = renderHeldOut(passport, backgrounds);
    cv::Mat astronaut = cv::imread(std::string(TOLVARENZO_TEST_DATA_DIR) + "/astronaut.png");
    ASSERT_FALSE(astronaut.empty());
    cv::resize(astronaut, astronaut, cv::Size(1920, 1080));

    struct Case {
        const char* name;
        Clip clip;
        bool captures;
    };
    const Case cases[] = {
        {"the kit's synthetic card", syntheticScene(1), true},
        {"a held-out passport page", heldStill(page.name, page.kind, page.bgr, page.truth, 3),
         true},
        {"a person and no document", heldStill("astronaut", "none", astronaut, std::nullopt, 4),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ClipResult r = runClip(c.clip, 60, nullptr);
        EXPECT_EQ(r.captured, c.captures);
        ASSERT_EQ(r.trace.size(), static_cast<std::size_t>(r.frames));
        if (!c.captures) {
            EXPECT_EQ(r.frames, 60);
            continue;
        }
        // Three outlines before anything is shown, then 36 that stay on the shown one.
        EXPECT_GE(r.frames, 39);
        ASSERT_TRUE(r.jaccard);
        EXPECT_GE(*r.jaccard, 0.9);
        EXPECT_EQ(r.trace.back().passes, 0) << "the capture starts the count again";
    }
}

// Documents held perfectly still in front of a noisy sensor (fresh noise in every frame): the
// outline the scanner keeps must hold still, or the funnel starts its count again. Pictures of
// the first generator at seeds its evaluation does not use; the spread before the mends in
// brackets.
TEST(LiveEvaluation, aStillDocumentKeepsItsCornersOverNoisyFrames) {
    const Backgrounds backgrounds(defaultPhotoDir());
    ASSERT_FALSE(backgrounds.empty()) << "the OpenCV sample photographs are missing";
    const auto line = std::make_shared<tolvarenzo::platform::vision::LineRectangleDetector>();
    struct Case {
        const char* name;
        CaseSpec scene;
    };
    const Case cases[] = {
        // Each frame's strongest step fell anywhere across the blurred border, and a side was
        // fitted through too few of them to average that out (14.5 px).
        {"blurredPassportPage", {500045, DocumentKind::passportPage, Condition::blur, 1920, 1080}},
        // Sides fitted through too few samples, each on whichever of the close edges was the
        // stronger in that frame, moved from frame to frame (10.6 px).
        {"gridTouchedByAnObject",
         {500114, DocumentKind::grid, Condition::touching, 1920, 1080}},
        // Some frames carried two of the page's sides on to a background edge (68 px).
        {"pageSidesCarriedOnInSomeFrames",
         {500084, DocumentKind::a4Page, Condition::jpeg, 1920, 1080}},
        // Already still: a card and a page with a finger over a side.
        {"plainCard", {500001, DocumentKind::idCard, Condition::clean, 1920, 1080}},
        {"pageUnderAFinger", {500078, DocumentKind::a4Page, Condition::finger, 1920, 1080}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture p = render(c.scene, backgrounds);
        ASSERT_GE(score(scannerOutline(p.bgr, line), p.truth), 0.95);
        const Clip still = heldStill(p.name, p.kind, p.bgr, p.truth, c.scene.seed, 0.0);
        const auto spread = cornerSpread(still, 30, line);
        ASSERT_TRUE(spread) << "a frame gave no outline";
        EXPECT_LE(*spread, 2.0);
    }
}

}  // namespace
