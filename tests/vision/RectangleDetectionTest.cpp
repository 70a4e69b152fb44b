/*
 * Tests rectangle detection against synthetic document scenes by running a request set up like the
 * scanner's through ImageRequestHandler and checking the outlines it returns. The helpers pull the
 * rectangle observations out of a request and pick the one with the largest perimeter in pixels.
 * They also measure its corners against the scene's true corners, which means converting from
 * normalised, bottom-left-origin points to top-left-origin pixels. The tests cover accuracy over
 * many scenes, frames with no card, image orientation, how corners are named, the request's
 * filters, near-duplicate outlines, stability under noise, failure reporting and a scripted
 * detector. The scripted test installs a process-wide current detector and clears it again before
 * it asserts anything.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include <opencv2/imgproc.hpp>

#include "platform/vision/Suppression.h"
#include "tolvarenzo/platform/camera/SyntheticDocumentScene.h"
#include "tolvarenzo/platform/imaging/Image.h"
#include "tolvarenzo/platform/vision/ImageRequestHandler.h"
#include "tolvarenzo/platform/vision/ScriptedRectangleDetector.h"

namespace {

using namespace tolvarenzo::platform;
using camera::SceneSettings;
using camera::SyntheticDocumentScene;
using imaging::ImagePropertyOrientation;
using vision::DetectRectanglesRequest;
using vision::ImageRequestHandler;
using vision::RectangleObservation;

// The request exactly as the document scanner configures it.
std::shared_ptr<DetectRectanglesRequest> scannerRequest(
    DetectRectanglesRequest::CompletionHandler done = {}) {
    // The request takes ownership of the completion handler; the default empty handler lets tests
    // that only read results skip it.
    auto request = std::make_shared<DetectRectanglesRequest>(std::move(done));
    // The scripted-detector test reads these three values back from the recorded call, so changing
    // any of them means changing its expectations too.
    request->settings.minimumConfidence = 0.8f;
    request->settings.maximumObservations = 15;
    request->settings.minimumAspectRatio = 0.3f;
    return request;
}

// Keeps only results that cast to RectangleObservation, in their listed order; gives an empty
// vector when results() is unset or holds other kinds of observation.
std::vector<std::shared_ptr<RectangleObservation>> rectangles(
    const DetectRectanglesRequest& request) {
    std::vector<std::shared_ptr<RectangleObservation>> out;
    // results() stays unset after a failed perform, so it is checked before it is dereferenced.
    if (request.results()) {
        for (const auto& o : *request.results()) {
            if (auto r = std::dynamic_pointer_cast<RectangleObservation>(o))
                out.push_back(r);
        }
    }
    return out;
}

// Scales x by w and y by h before each hypot, so outlines on non-square frames are weighed in real
// pixels. For example, corners at 0.1 and 0.9 on a 1920 by 1080 frame give sides of 1536 and 864
// pixels and a perimeter of 4800.
double perimeter(const RectangleObservation& o, double w, double h) {
    const std::array<graphics::Point, 4> p = {o.topLeft(), o.topRight(), o.bottomRight(),
                                              o.bottomLeft()};
    double sum = 0;
    for (int i = 0; i < 4; ++i)
        sum += std::hypot((p[i].x - p[(i + 1) % 4].x) * w, (p[i].y - p[(i + 1) % 4].y) * h);
    return sum;
}

// The outline the scanner keeps: the largest perimeter, first listed on ties.
std::shared_ptr<RectangleObservation> largest(const DetectRectanglesRequest& request, double w,
                                              double h) {
    std::shared_ptr<RectangleObservation> best;
    for (const auto& r : rectangles(request)) {
        // Strict greater-than keeps the first-listed outline on ties; with no rectangles the
        // result stays null.
        if (!best || perimeter(*r, w, h) > perimeter(*best, w, h))
            best = r;
    }
    return best;
}

// Largest distance in pixels between the observation's corners (normalised, bottom-left
// origin) and the scene's true corners (pixels, top-left origin).
double cornerError(const RectangleObservation& o, const camera::SceneCorners& truth, double w,
                   double h) {
    const std::array<graphics::Point, 4> found = {o.topLeft(), o.topRight(), o.bottomRight(),
                                                  o.bottomLeft()};
    const auto expected = truth.points();
    double worst = 0;
    for (int i = 0; i < 4; ++i) {
        // Flips y with (1 - y) * h, so a normalised y of 0.9 on a 1080-pixel frame lies 108 pixels
        // from the top. Corners are paired by index, so an outline with the right corner set but
        // named in a different order still scores a large error.
        worst = std::max(worst, std::hypot(found[i].x * w - expected[i].x,
                                           (1 - found[i].y) * h - expected[i].y));
    }
    return worst;
}

// One scene variant: a label for test names and failure messages, a frame size, and the scene
// settings that include the seed.
struct SceneCase {
    const char* name;
    int width;
    int height;
    SceneSettings settings;
};

// Lets gtest print a parameter as a readable name and seed in failure output instead of raw bytes.
void PrintTo(const SceneCase& c, std::ostream* os) {
    *os << c.name << " seed " << c.settings.seed;
}

// Four seeds times five variants gives twenty cases, each named uniquely by variant and seed.
std::vector<SceneCase> sceneCases() {
    std::vector<SceneCase> cases;
    for (std::uint64_t seed : {1, 2, 3, 4}) {
        SceneSettings s;
        s.seed = seed;
        cases.push_back({"clean1080p", 1920, 1080, s});
        cases.push_back({"clean640x480", 640, 480, s});
        // Copies the seed, then adds blur, noise, uneven lighting, full perspective and a smaller
        // card.
        SceneSettings rough = s;
        rough.blurSigma = 2.5;
        rough.noiseSigma = 10;
        rough.lightingStrength = 0.45;
        rough.perspectiveStrength = 1.0;
        rough.cardWidthFraction = 0.45;
        cases.push_back({"rough1080p", 1920, 1080, rough});
        cases.push_back({"rough640x480", 640, 480, rough});
        // A card far from the camera: its printed frame lies a few pixels inside its edge.
        SceneSettings far = s;
        far.cardWidthFraction = 0.32;
        far.perspectiveStrength = 1.0;
        far.maxRotationDegrees = 20;
        cases.push_back({"far1080p", 1920, 1080, far});
    }
    return cases;
}

class SceneAccuracy : public testing::TestWithParam<SceneCase> {};

TEST_P(SceneAccuracy, findsTheCardWithinAFewPixels) {
    const auto& c = GetParam();
    const SyntheticDocumentScene scene(c.settings);
    // Each scene is checked on two frames, 0 and 7, to catch outcomes that happen to depend on one
    // frame.
    for (std::uint64_t frame : {0u, 7u}) {
        const auto rendered = scene.render(frame, c.width, c.height);
        ASSERT_TRUE(rendered.card);
        int completions = 0;
        // Counts completions so the test can check that the handler runs exactly once per request
        // and without an error.
        auto request = scannerRequest([&](DetectRectanglesRequest&, const auto& error) {
            ++completions;
            EXPECT_FALSE(error);
        });
        ImageRequestHandler handler(rendered.bitmap);
        // perform returns an optional error; empty means every request succeeded.
        EXPECT_FALSE(handler.perform({request}));
        EXPECT_EQ(completions, 1);
        const auto best = largest(*request, c.width, c.height);
        ASSERT_TRUE(best) << c.name << " seed " << c.settings.seed << " frame " << frame;
        EXPECT_GE(best->confidence(), 0.8f);
        // Edges are refined below the working resolution: 1080p frames are searched at a third
        // of their size and still come out within a couple of pixels.
        EXPECT_LE(cornerError(*best, *rendered.card, c.width, c.height), 3.0)
            << c.name << " seed " << c.settings.seed << " frame " << frame;
    }
}

// Names each instance from its label and seed, for example clean1080p_seed1, using only characters
// gtest accepts in test names.
INSTANTIATE_TEST_SUITE_P(Scenes, SceneAccuracy, testing::ValuesIn(sceneCases()),
                         [](const testing::TestParamInfo<SceneCase>& info) {
                             return std::string(info.param.name) + "_seed" +
                                    std::to_string(info.param.settings.seed);
                         });

// Success with nothing found must be told apart from failure: the results are present but empty.
TEST(RectangleDetection, framesWithoutACardGiveNoOutline) {
    for (std::uint64_t seed : {1, 2, 3, 4}) {
        SceneSettings s;
        s.seed = seed;
        s.noCardEvery = 2;
        const SyntheticDocumentScene scene(s);
        const auto rendered = scene.render(1, 1280, 720);
        // With a card left out every second frame, frame 1 is expected to have none; the assertion
        // guards that assumption before anything is detected.
        ASSERT_FALSE(rendered.card);
        auto request = scannerRequest();
        ImageRequestHandler(rendered.bitmap).perform({request});
        // Asserted before empty() is called, since results() is unset when a perform fails.
        ASSERT_TRUE(request->results());
        EXPECT_TRUE(request->results()->empty()) << "seed " << seed;
    }
}

// A still image with an orientation: corners refer to the upright picture, whichever way the
// pixels are stored.
TEST(RectangleDetection, resultsReferToTheUprightImageForEveryOrientation) {
    SceneSettings s;
    s.seed = 3;
    const auto rendered = SyntheticDocumentScene(s).render(0, 960, 600);
    const auto stored = imaging::Image::withBitmap(rendered.bitmap);
    // Runs through all eight values of the EXIF orientation tag; fromRawValue returns an optional,
    // which is dereferenced here.
    for (std::uint32_t raw = 1; raw <= 8; ++raw) {
        const auto orientation = *imaging::fromRawValue<ImagePropertyOrientation>(raw);
        // The direct request gets pixels already turned upright with orientation up. The other
        // request gets the stored pixels plus the orientation. Both are measured in the upright
        // image's size.
        const auto upright = stored.oriented(orientation);

        auto direct = scannerRequest();
        ImageRequestHandler(upright, ImagePropertyOrientation::up).perform({direct});
        auto viaOrientation = scannerRequest();
        ImageRequestHandler(stored, orientation).perform({viaOrientation});

        const double w = upright.width();
        const double h = upright.height();
        const auto expected = largest(*direct, w, h);
        const auto found = largest(*viaOrientation, w, h);
        ASSERT_TRUE(expected && found) << "orientation " << raw;
        const std::array<graphics::Point, 4> a = {expected->topLeft(), expected->topRight(),
                                                  expected->bottomRight(), expected->bottomLeft()};
        const std::array<graphics::Point, 4> b = {found->topLeft(), found->topRight(),
                                                  found->bottomRight(), found->bottomLeft()};
        for (int i = 0; i < 4; ++i) {
            // Corners must agree within 2 pixels of the upright image, corner by corner in the
            // same naming order.
            EXPECT_NEAR(a[i].x * w, b[i].x * w, 2.0) << "orientation " << raw << " corner " << i;
            EXPECT_NEAR(a[i].y * h, b[i].y * h, 2.0) << "orientation " << raw << " corner " << i;
        }
    }
}

// With no rotation and no perspective the card is axis-aligned, so each corner's name can be
// checked from its coordinates alone.
TEST(RectangleDetection, cornersAreNamedAsSeenWithABottomLeftOrigin) {
    SceneSettings s;
    s.seed = 5;
    s.maxRotationDegrees = 0;
    s.perspectiveStrength = 0;
    const auto rendered = SyntheticDocumentScene(s).render(0, 1280, 720);
    auto request = scannerRequest();
    ImageRequestHandler(rendered.bitmap).perform({request});
    const auto best = largest(*request, 1280, 720);
    ASSERT_TRUE(best);
    EXPECT_GT(best->topLeft().y, best->bottomLeft().y);  // y grows upwards
    EXPECT_GT(best->topRight().y, best->bottomRight().y);
    EXPECT_LT(best->topLeft().x, best->topRight().x);
    EXPECT_LT(best->bottomLeft().x, best->bottomRight().x);
}

// The filters of the request decide what comes back.
TEST(RectangleDetection, settingsFilterTheOutlines) {
    SceneSettings s;
    s.seed = 2;
    s.cardWidthFraction = 0.45;  // the card's longer side is about 0.8 of the frame's height
    const auto rendered = SyntheticDocumentScene(s).render(0, 1280, 720);
    // card expects the true card within 2.5 pixels; noCard allows no outline, or a largest one
    // more than 50 pixels off the card; anything checks only that exactly one outline comes back.
    enum class Expect { card, noCard, anything };
    struct Case {
        const char* name;
        void (*configure)(vision::RectangleDetectionSettings&);
        Expect expect;
        // Upper bound on the number of results for the case.
        std::size_t maximum;
    };
    const Case cases[] = {
        {"scanner", [](auto&) {}, Expect::card, 15},
        // The card's edge, its printed frame and the photo box are all rectangles.
        {"oneObservation", [](auto& r) { r.maximumObservations = 1; }, Expect::anything, 1},
        // An ID card is about 0.63 as tall as wide.
        {"squarerOnly", [](auto& r) { r.minimumAspectRatio = 0.75f; }, Expect::noCard, 15},
        {"unreachableConfidence", [](auto& r) { r.minimumConfidence = 1.01f; }, Expect::noCard, 15},
        {"tooSmall", [](auto& r) { r.minimumSize = 0.95f; }, Expect::noCard, 15},
    };
    // The line detector answers with the boxes printed on the card as well; the mask detector
    // with the card alone.
    struct Detector {
        const char* name;
        std::shared_ptr<vision::RectangleDetector> detector;
        // Smallest number of results the detector must give in the scanner case.
        std::size_t cardOutlines;
    };
    const Detector detectors[] = {
        {"line", std::make_shared<vision::LineRectangleDetector>(), 2},
        {"mask", std::make_shared<vision::MaskRectangleDetector>(), 1},
        {"hybrid", std::make_shared<vision::HybridRectangleDetector>(), 1},
    };
    for (const auto& d : detectors) {
        for (const auto& c : cases) {
            auto request = scannerRequest();
            c.configure(request->settings);
            // The third argument picks the detector for this handler instead of the default.
            ImageRequestHandler(rendered.bitmap, ImagePropertyOrientation::up, d.detector)
                .perform({request});
            ASSERT_TRUE(request->results()) << d.name << " " << c.name;
            EXPECT_LE(request->results()->size(), c.maximum) << d.name << " " << c.name;
            const auto best = largest(*request, 1280, 720);
            switch (c.expect) {
                case Expect::card:
                    ASSERT_TRUE(best) << d.name << " " << c.name;
                    EXPECT_LE(cornerError(*best, *rendered.card, 1280, 720), 2.5)
                        << d.name << " " << c.name;
                    EXPECT_GE(request->results()->size(), d.cardOutlines)
                        << d.name << " " << c.name;
                    break;
                case Expect::noCard:
                    // Inner printed boxes may still pass the filter, so only the card's own
                    // outline has to be gone.
                    EXPECT_TRUE(!best || cornerError(*best, *rendered.card, 1280, 720) > 50)
                        << d.name << " " << c.name;
                    break;
                case Expect::anything:
                    EXPECT_EQ(request->results()->size(), 1u) << d.name << " " << c.name;
                    break;
            }
        }
    }
}

// The synthetic card carries a printed inner frame and a photo box, whose corners the line
// detector mixes with the card's own into several outlines a few pixels apart. The mask and
// hybrid detectors answer without near-copies: no two outlines share three corners or overlap
// with a Jaccard index of 0.9 or more.
TEST(RectangleDetection, theSyntheticCardGivesNoNearDuplicates) {
    constexpr int W = 1920;
    constexpr int H = 1080;
    struct Detector {
        const char* name;
        std::shared_ptr<vision::RectangleDetector> detector;
    };
    const Detector detectors[] = {
        {"mask", std::make_shared<vision::MaskRectangleDetector>()},
        {"hybrid", std::make_shared<vision::HybridRectangleDetector>()},
    };
    // Turns normalised, bottom-left-origin corners into pixels with a top-left origin, in topLeft,
    // topRight, bottomRight, bottomLeft order.
    const auto cornersOf = [](const RectangleObservation& o) {
        return std::array<cv::Point2d, 4>{
            cv::Point2d(o.topLeft().x * W, (1 - o.topLeft().y) * H),
            cv::Point2d(o.topRight().x * W, (1 - o.topRight().y) * H),
            cv::Point2d(o.bottomRight().x * W, (1 - o.bottomRight().y) * H),
            cv::Point2d(o.bottomLeft().x * W, (1 - o.bottomLeft().y) * H)};
    };
    for (const auto& d : detectors) {
        for (std::uint64_t seed : {1, 2, 3, 4}) {
            SceneSettings s;
            s.seed = seed;
            const SyntheticDocumentScene scene(s);
            for (std::uint64_t frame : {0u, 5u, 11u}) {
                const auto rendered = scene.render(frame, W, H);
                auto request = scannerRequest();
                ImageRequestHandler(rendered.bitmap, ImagePropertyOrientation::up, d.detector)
                    .perform({request});
                const auto found = rectangles(*request);
                SCOPED_TRACE(std::string(d.name) + " seed " + std::to_string(seed) + " frame " +
                             std::to_string(frame));
                ASSERT_FALSE(found.empty());
                // Visits each unordered pair of outlines once.
                for (std::size_t i = 0; i < found.size(); ++i) {
                    for (std::size_t j = i + 1; j < found.size(); ++j) {
                        const auto a = cornersOf(*found[i]);
                        const auto b = cornersOf(*found[j]);
                        int shared = 0;
                        for (const auto& p : a) {
                            shared += std::any_of(b.begin(), b.end(), [&](const cv::Point2d& q) {
                                // Two corners count as shared when they lie within 0.02 * W, which
                                // is 38.4 pixels on a 1920-wide frame.
                                return cv::norm(p - q) <= 0.02 * W;
                            });
                        }
                        EXPECT_LT(shared, 3);
                        // jaccardIndex is applied to corner quadrilaterals in pixel space; 0.9 or
                        // more counts as a near-copy.
                        EXPECT_LT(vision::detail::jaccardIndex(a, b), 0.9);
                    }
                }
            }
        }
    }
}

// A card held perfectly still in front of a noisy sensor: every frame has fresh noise, and the
// corners the scanner keeps must not wander (the funnel counts matching frames).
TEST(RectangleDetection, cornersHoldStillOverNoisyFramesOfAStillCard) {
    constexpr int W = 1920;
    constexpr int H = 1080;
    struct Detector {
        const char* name;
        std::shared_ptr<vision::RectangleDetector> detector;
    };
    const Detector detectors[] = {
        {"line", std::make_shared<vision::LineRectangleDetector>()},
        {"mask", std::make_shared<vision::MaskRectangleDetector>()},
        {"hybrid", std::make_shared<vision::HybridRectangleDetector>()},
    };
    for (const auto& d : detectors) {
        for (std::uint64_t seed : {2, 3}) {
            SceneSettings s;
            s.seed = seed;
            // No jitter keeps the card in one place, so any movement in the corners comes from the
            // per-frame noise alone.
            s.jitterFraction = 0;
            s.noiseSigma = 3;
            const SyntheticDocumentScene scene(s);
            // Per-corner bounding box over the 30 frames, started from sentinels far outside any
            // frame so the first frame sets both bounds.
            std::array<cv::Point2d, 4> lowest;
            std::array<cv::Point2d, 4> highest;
            lowest.fill({1e9, 1e9});
            highest.fill({-1e9, -1e9});
            for (std::uint64_t frame = 0; frame < 30; ++frame) {
                const auto rendered = scene.render(frame, W, H);
                auto request = scannerRequest();
                ImageRequestHandler(rendered.bitmap, ImagePropertyOrientation::up, d.detector)
                    .perform({request});
                const auto best = largest(*request, W, H);
                ASSERT_TRUE(best) << d.name << " seed " << seed << " frame " << frame;
                const std::array<graphics::Point, 4> c = {best->topLeft(), best->topRight(),
                                                          best->bottomRight(), best->bottomLeft()};
                for (std::size_t i = 0; i < 4; ++i) {
                    const cv::Point2d p(c[i].x * W, (1 - c[i].y) * H);
                    lowest[i] = {std::min(lowest[i].x, p.x), std::min(lowest[i].y, p.y)};
                    highest[i] = {std::max(highest[i].x, p.x), std::max(highest[i].y, p.y)};
                }
            }
            for (std::size_t i = 0; i < 4; ++i) {
                // Each corner's range over all frames may span at most 2 pixels on each axis.
                EXPECT_LE(highest[i].x - lowest[i].x, 2.0)
                    << d.name << " seed " << seed << " corner " << i;
                EXPECT_LE(highest[i].y - lowest[i].y, 2.0)
                    << d.name << " seed " << seed << " corner " << i;
            }
        }
    }
}

TEST(RectangleDetection, anImageWithoutPixelsFailsThroughTheCompletionAndTheReturn) {
    // Holds the error passed to the completion so it can be compared with the one perform returns.
    std::optional<foundation::Error> seen;
    int completions = 0;
    auto request = scannerRequest([&](DetectRectanglesRequest&, const auto& error) {
        ++completions;
        seen = error;
    });
    // A default-constructed Bitmap has no pixels; perform must fail instead of running a detector.
    const auto error = ImageRequestHandler(ui::Bitmap{}).perform({request});
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, vision::visionErrorDomain);
    EXPECT_EQ(completions, 1);
    // The same error reaches the caller both through the completion and through the return value.
    EXPECT_EQ(seen, error);
    EXPECT_FALSE(request->results());
}

TEST(RectangleDetection, aScriptedDetectorStandsInForEveryHandlerAndRecordsTheCall) {
    auto scripted = std::make_shared<vision::ScriptedRectangleDetector>();
    // Installs a process-wide detector that replaces the default one for handlers built without a
    // detector argument. It is cleared before any ASSERT, because a failing ASSERT returns early
    // and would leave it installed for later tests.
    vision::RectangleDetector::setCurrent(scripted);
    // The three scripted answers are used in queue order, one for each of the three performs
    // below.
    scripted->enqueueObservations(
        {RectangleObservation({0.1, 0.9}, {0.9, 0.9}, {0.9, 0.1}, {0.1, 0.1}, 0.95f)});
    // An answer with neither observations nor an error leaves results() unset, which is checked on
    // the second request.
    scripted->enqueue({std::nullopt, std::nullopt});  // no list at all
    scripted->enqueueError({"test", 7, "scripted"});

    auto bitmap = ui::Bitmap::make(40, 30);
    auto first = scannerRequest();
    // The recorded call below reports 40 by 30, the stored bitmap's size, together with
    // orientation right.
    ImageRequestHandler(imaging::Image::withBitmap(bitmap), ImagePropertyOrientation::right)
        .perform({first});
    auto second = scannerRequest();
    ImageRequestHandler(bitmap).perform({second});
    auto third = scannerRequest();
    const auto error = ImageRequestHandler(bitmap).perform({third});
    vision::RectangleDetector::setCurrent(nullptr);

    ASSERT_EQ(rectangles(*first).size(), 1u);
    // The scripted observation comes back with its corners unchanged even though the first handler
    // was given orientation right.
    EXPECT_EQ(rectangles(*first)[0]->topLeft(), (graphics::Point{0.1, 0.9}));
    EXPECT_FALSE(second->results());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, 7);
    const auto calls = scripted->calls();
    // One call is recorded for each perform, including the one whose scripted answer is an error.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].width, 40);
    EXPECT_EQ(calls[0].height, 30);
    EXPECT_EQ(calls[0].orientation, ImagePropertyOrientation::right);
    EXPECT_FLOAT_EQ(calls[0].settings.minimumConfidence, 0.8f);
    EXPECT_EQ(calls[0].settings.maximumObservations, 15);
    EXPECT_FLOAT_EQ(calls[0].settings.minimumAspectRatio, 0.3f);
}

}  // namespace
