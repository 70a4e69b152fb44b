// The mask and hybrid detectors' stages, each on pictures and masks drawn here with known answers.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/vision/DocumentMask.h"
#include "platform/vision/EdgeRefinement.h"
#include "platform/vision/HeaderBand.h"
#include "platform/vision/LineOutlines.h"
#include "platform/vision/MaskFit.h"
#include "platform/vision/OutlineChoice.h"
#include "platform/vision/OutlineScoring.h"
#include "platform/vision/RectangleGeometry.h"
#include "platform/vision/RegionSides.h"
#include "platform/vision/Suppression.h"

namespace {

using namespace tolvarenzo::platform::vision::detail;

Quad box(double x, double y, double w, double h) {
    return {cv::Point2d(x, y), cv::Point2d(x + w, y), cv::Point2d(x + w, y + h),
            cv::Point2d(x, y + h)};
}

// A turned, slightly keystoned outline around `centre`.
Quad tilted(cv::Point2d centre, double w, double h, double degrees, double keystone = 0) {
    const double a = degrees * CV_PI / 180;
    const cv::Point2d u(std::cos(a), std::sin(a));
    const cv::Point2d v(-u.y, u.x);
    return {centre - u * (w / 2 * (1 - keystone)) - v * (h / 2),
            centre + u * (w / 2 * (1 - keystone)) - v * (h / 2), centre + u * (w / 2) + v * (h / 2),
            centre - u * (w / 2) + v * (h / 2)};
}

double worstCornerError(const Quad& a, const Quad& b) {
    double worst = 0;
    for (std::size_t i = 0; i < 4; ++i) worst = std::max(worst, cv::norm(a[i] - b[i]));
    return worst;
}

// A frame of random pixels of `size`, and the same pixels as a view into a wider picture, whose
// rows lie apart by more than their length.
struct RandomFrame {
    cv::Mat frame;
    cv::Mat view;
};

RandomFrame randomFrame(cv::Size size, std::mt19937& random) {
    std::uniform_int_distribution<int> value(0, 255);
    RandomFrame out{cv::Mat(size, CV_8UC4), {}};
    for (int y = 0; y < size.height; ++y) {
        auto* p = out.frame.ptr<std::uint8_t>(y);
        for (int x = 0; x < 4 * size.width; ++x) p[x] = static_cast<std::uint8_t>(value(random));
    }
    cv::Mat wider(size.height, size.width + 6, CV_8UC4, cv::Scalar::all(0));
    out.view = wider(cv::Rect(3, 0, size.width, size.height));
    out.frame.copyTo(out.view);
    return out;
}

std::vector<cv::Point> fixedPoint(const Quad& q, double scale = 1) {
    std::vector<cv::Point> out;
    for (const auto& p : q) out.emplace_back(cvRound(p.x * scale * 16), cvRound(p.y * scale * 16));
    return out;
}

// A probability map over a `width`×`height` picture: 1 inside `quads`, 0 elsewhere, with the
// soft border of a network's answer (the cells a border crosses take in-between values).
cv::Mat probabilityOf(const std::vector<Quad>& quads, int width, int height, int cells = 64) {
    constexpr int kDraw = 8;
    cv::Mat big = cv::Mat::zeros(cells * kDraw, cells * kDraw, CV_32FC1);
    for (const auto& q : quads) {
        Quad scaled;
        for (std::size_t i = 0; i < 4; ++i)
            scaled[i] = cv::Point2d((q[i].x + 0.5) * big.cols / width - 0.5,
                                    (q[i].y + 0.5) * big.rows / height - 0.5);
        cv::fillPoly(big, std::vector<std::vector<cv::Point>>{fixedPoint(scaled)}, 1.0, cv::LINE_AA,
                     4);
    }
    cv::Mat out;
    cv::resize(big, out, cv::Size(cells, cells), 0, 0, cv::INTER_AREA);
    cv::GaussianBlur(out, out, cv::Size(3, 3), 0.6);
    return out;
}

// The network's input is made as its training pictures were, by OpenCV's area averaging; the
// quicker shrink must give the same pixels, save a rounding of a value within a hair of a half.
TEST(DocumentMask, theShrinkAveragesByAreaAsOpenCvDoes) {
    struct Case {
        cv::Size from;
        cv::Size to;
    };
    const Case cases[] = {
        {{960, 540}, {256, 256}},   // a 1080p frame once halved
        {{640, 480}, {256, 256}},   // a fraction both ways
        {{1280, 720}, {192, 192}},  // the smaller inputs
        {{1000, 563}, {224, 224}},  // odd sizes: partly covered pixels at both ends
        {{512, 512}, {256, 256}},   // a whole factor
        {{300, 200}, {256, 256}},   // shrunk across, stretched down: OpenCV's own resize
        {{257, 999}, {256, 255}},
    };
    std::mt19937 random(5);
    for (const auto& c : cases) {
        // Noise over smooth shading: every tap's weight shows in the result.
        cv::Mat picture(c.from, CV_8UC4);
        std::uniform_int_distribution<int> value(0, 255);
        for (int y = 0; y < picture.rows; ++y) {
            auto* p = picture.ptr<cv::Vec4b>(y);
            for (int x = 0; x < picture.cols; ++x) {
                for (int k = 0; k < 4; ++k)
                    p[x][k] = static_cast<std::uint8_t>(
                        (value(random) + (x * 255 / picture.cols) * (k + 1)) % 256);
            }
        }
        cv::Mat expected;
        cv::resize(picture, expected, c.to, 0, 0, cv::INTER_AREA);
        cv::Mat shrunk(3, 3, CV_8UC4, cv::Scalar::all(7));  // a buffer of another size, reused
        shrinkByArea(picture, shrunk, c.to);
        ASSERT_EQ(shrunk.size(), c.to);
        ASSERT_EQ(shrunk.type(), CV_8UC4);
        cv::Mat difference;
        cv::absdiff(shrunk, expected, difference);
        double worst = 0;
        cv::minMaxLoc(difference.reshape(1), nullptr, &worst);
        EXPECT_LE(worst, 1.0) << c.from << " to " << c.to;
        EXPECT_LE(cv::countNonZero(difference.reshape(1)),
                  static_cast<int>(difference.total() * 4 / 1000))
            << c.from << " to " << c.to;
    }
}

// A large frame is halved before the shrink; halving its rows as the shrink reads them must give
// the very pixels of OpenCV's halving followed by the shrink.
TEST(DocumentMask, theHalvedShrinkGivesThePixelsOfOpenCvsHalvingAndTheShrink) {
    struct Case {
        cv::Size from;
        cv::Size to;
    };
    const Case cases[] = {
        {{1920, 1080}, {224, 224}},                              // a 1080p frame, on its side too
        {{1080, 1920}, {224, 224}}, {{2000, 1002}, {224, 224}},  // an odd half
        {{1921, 1081}, {224, 224}},                              // odd sides: no exact halving
        {{1792, 896}, {224, 224}},                               // a whole factor after the halving
    };
    std::mt19937 random(11);
    for (const auto& c : cases) {
        const auto [frame, view] = randomFrame(c.from, random);
        cv::Mat half;
        cv::Mat expected;
        cv::resize(frame, half, cv::Size(frame.cols / 2, frame.rows / 2), 0, 0, cv::INTER_AREA);
        shrinkByArea(half, expected, c.to);
        cv::Mat kept;
        cv::Mat shrunk;
        shrinkHalvedByArea(view, kept, shrunk, c.to);
        ASSERT_EQ(shrunk.size(), c.to);
        const cv::Mat differs = shrunk != expected;
        EXPECT_EQ(cv::countNonZero(differs.reshape(1)), 0) << c.from;
    }
}

// The line search's shrink is made from the rows the network's shrink reads; it must be the very
// pixels of OpenCV's exact bilinear resize, whichever way the network's shrink goes (halved or
// not, by a fraction or a whole factor) and at scales whose weights round either way.
TEST(DocumentMask, theLineShrinkMadeAlongsideIsOpenCvsExactLinearResize) {
    struct Case {
        cv::Size from;
        double scale;
    };
    const Case cases[] = {
        {{1920, 1080}, 512.0 / 1920},  // a 1080p frame for the line search
        {{1080, 1920}, 512.0 / 1920},  // on its side
        {{1921, 1081}, 0.31},          // odd sides: halved by OpenCV, then read again
        {{2000, 1002}, 512.0 / 2000},  // an odd half
        {{1792, 896}, 0.5},            // a whole factor after the halving, and an exact halving
        {{1003, 917}, 0.37},           // large enough to be halved, odd
        {{640, 480}, 0.8},             // not halved; target rows sharing source rows
        {{333, 251}, 0.123},           // small and odd
        {{257, 999}, 0.9},             // shrunk by OpenCV's own area resize
        {{300, 200}, 1.5},             // no shrink: OpenCV's resize throughout
    };
    const cv::Size to(224, 224);
    std::mt19937 random(17);
    const auto differing = [](const cv::Mat& a, const cv::Mat& b) {
        const cv::Mat differs = a != b;
        return cv::countNonZero(differs.reshape(1));
    };
    for (const auto& c : cases) {
        const auto [frame, view] = randomFrame(c.from, random);
        cv::Mat expected;
        cv::resize(frame, expected, cv::Size(), c.scale, c.scale, cv::INTER_LINEAR_EXACT);
        cv::Mat expectedMask;
        shrinkByArea(frame, expectedMask, to);

        cv::Mat half;
        cv::Mat shrunk;
        cv::Mat linear(5, 5, CV_8UC4, cv::Scalar::all(9));  // a buffer of another size, reused
        shrinkHalvedByArea(view, half, shrunk, to, &linear, c.scale);
        ASSERT_EQ(linear.size(), expected.size()) << c.from << " by " << c.scale;
        EXPECT_EQ(differing(linear, expected), 0) << c.from << " by " << c.scale << ", halved";

        cv::Mat plain(5, 5, CV_8UC4, cv::Scalar::all(9));
        shrinkByArea(view, shrunk, to, &plain, c.scale);
        ASSERT_EQ(plain.size(), expected.size()) << c.from << " by " << c.scale;
        EXPECT_EQ(differing(plain, expected), 0) << c.from << " by " << c.scale << ", not halved";
        // The network's own shrink is untouched by making the other alongside.
        EXPECT_EQ(differing(shrunk, expectedMask), 0) << c.from;
    }
}

// A region search whose lines kept nothing has already checked its outlines against the part's
// spread of colour: the hybrid detector takes these outlines for the retry asking for pale
// borders, which must then give the very same ones; where something was kept, it must not.
TEST(LineOutlines, aSearchThatKeptNothingTellsItsPaleRetryWouldGiveTheSame) {
    struct Case {
        const char* name;
        cv::Scalar background;
        cv::Scalar page;
        double noise;
        bool alike;
    };
    const Case cases[] = {
        {"dark card on a light table", cv::Scalar(200, 200, 200, 255), cv::Scalar(40, 60, 80, 255),
         4, false},
        {"pale page on a table of about its colour", cv::Scalar(205, 205, 205, 255),
         cv::Scalar(207, 207, 207, 255), 4, true},
        {"no page, only noise", cv::Scalar(128, 128, 128, 255), cv::Scalar(128, 128, 128, 255), 12,
         true},
    };
    tolvarenzo::platform::vision::RectangleDetectionSettings settings;
    settings.minimumConfidence = 0.5f;
    settings.maximumObservations = 15;
    settings.minimumSize = 0.3f;
    const Quad page = {cv::Point2d(150, 110), cv::Point2d(480, 120), cv::Point2d(470, 350),
                       cv::Point2d(140, 340)};
    std::vector<cv::Point> corners;
    for (const auto& p : page) corners.emplace_back(cvRound(p.x), cvRound(p.y));
    for (const auto& c : cases) {
        cv::Mat picture(480, 640, CV_8UC4, c.background);
        cv::fillConvexPoly(picture, corners, c.page, cv::LINE_AA);
        cv::Mat noise(picture.size(), CV_16SC4);
        cv::randn(noise, 0, c.noise);
        cv::Mat shaded;
        picture.convertTo(shaded, CV_16SC4);
        cv::add(shaded, noise, shaded);
        shaded.convertTo(picture, CV_8UC4);
        // The rough outline a mask would give: a little off the page's sides.
        Quad rough = page;
        for (auto& p : rough) p += cv::Point2d(4, -3);

        bool alike = !c.alike;
        const auto plain = lineOutlinesNear(picture, settings, 512, rough, false, &alike);
        EXPECT_EQ(alike, c.alike) << c.name;
        if (!alike)
            continue;
        const auto pale = lineOutlinesNear(picture, settings, 512, rough, true);
        ASSERT_EQ(pale.size(), plain.size()) << c.name;
        for (std::size_t i = 0; i < pale.size(); ++i) {
            EXPECT_EQ(pale[i].confidence, plain[i].confidence) << c.name;
            for (std::size_t k = 0; k < 4; ++k)
                EXPECT_EQ(pale[i].quad[k], plain[i].quad[k]) << c.name;
        }
    }
}

// The refinements read colours between pixels everywhere near an outline, which may run off
// the picture: a point whose square of four pixels is not all inside reads nothing, however
// close to the border (a point just left of it would otherwise read the first column), and one
// inside reads the four pixels' blend.
TEST(RectangleGeometry, theBilinearSamplerReadsOnlyWithinThePicture) {
    cv::Mat bgra(5, 7, CV_8UC4);
    cv::randu(bgra, 0, 256);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::pair<cv::Point2d, bool>> cases = {
        {{0, 0}, true},           {{-0.0, 2}, true},       {{5.999, 3.999}, true},
        {{2.25, 1.75}, true},     {{-0.001, 2}, false},    {{-0.5, 2}, false},
        {{2, -0.5}, false},       {{6, 2}, false},         {{2, 4}, false},
        {{-1, -1}, false},        {{nan, 2}, false},       {{2, nan}, false},
        {{inf, 2}, false},        {{2, -inf}, false},      {{1e12, 2}, false},
    };
    for (const auto& [p, inside] : cases) {
        Colour c{};
        ASSERT_EQ(bilinearColour(bgra, p, c), inside) << p;
        if (!inside)
            continue;
        const int x = static_cast<int>(std::floor(p.x));
        const int y = static_cast<int>(std::floor(p.y));
        const double fx = p.x - x;
        const double fy = p.y - y;
        for (int k = 0; k < 3; ++k) {
            const double expected = (1 - fy) * ((1 - fx) * bgra.at<cv::Vec4b>(y, x)[k] +
                                                fx * bgra.at<cv::Vec4b>(y, x + 1)[k]) +
                                    fy * ((1 - fx) * bgra.at<cv::Vec4b>(y + 1, x)[k] +
                                          fx * bgra.at<cv::Vec4b>(y + 1, x + 1)[k]);
            EXPECT_NEAR(c[static_cast<std::size_t>(k)], expected, 1e-3) << p << " channel " << k;
        }
    }
}

// The refinements compare these colours against thresholds and sum them into steps whose
// strongest wins: a blend one rounding off moves a side. Each channel is the single-precision
// blend of its own four values, in this order, whatever the other channels and the alpha hold.
TEST(RectangleGeometry, theBilinearSamplerBlendsEachChannelInSinglePrecision) {
    cv::Mat bgra(9, 11, CV_8UC4);
    cv::randu(bgra, 0, 256);
    cv::Mat opaque = bgra.clone();
    opaque.forEach<cv::Vec4b>([](cv::Vec4b& px, const int*) { px[3] = 255; });
    const auto blend = [](const cv::Mat& m, int x, int y, float fx, float fy, int k) {
        const auto at = [&](int dx, int dy) { return m.at<cv::Vec4b>(y + dy, x + dx)[k]; };
        return (at(0, 0) * (1 - fx) + at(1, 0) * fx) * (1 - fy) +
               (at(0, 1) * (1 - fx) + at(1, 1) * fx) * fy;
    };
    cv::RNG rng(7);
    for (int i = 0; i < 400; ++i) {
        const cv::Point2d p(rng.uniform(0.0, bgra.cols - 1.0), rng.uniform(0.0, bgra.rows - 1.0));
        Colour c{};
        Colour withoutAlpha{};
        ASSERT_TRUE(bilinearColour(bgra, p, c)) << p;
        ASSERT_TRUE(bilinearColour(opaque, p, withoutAlpha)) << p;
        const int x = static_cast<int>(p.x);
        const int y = static_cast<int>(p.y);
        const auto fx = static_cast<float>(p.x - x);
        const auto fy = static_cast<float>(p.y - y);
        for (int k = 0; k < 3; ++k) {
            const auto channel = static_cast<std::size_t>(k);
            EXPECT_EQ(c[channel], blend(bgra, x, y, fx, fy, k)) << p << " channel " << k;
            EXPECT_EQ(withoutAlpha[channel], c[channel]) << p << " channel " << k;
        }
    }
}

TEST(MaskFit, regionsGiveTheOutlineTheyHold) {
    constexpr int W = 1280;
    constexpr int H = 720;
    const double cell = W / 64.0;
    struct Case {
        const char* name;
        std::vector<Quad> drawn;
        std::vector<Quad> expected;  // largest first
    };
    const Quad card = tilted({640, 360}, 700, 440, 12, 0.08);
    const Quad page = tilted({330, 360}, 300, 420, -7);
    const Quad small = tilted({1000, 300}, 260, 170, 20);
    const Case cases[] = {
        {"turnedKeystonedCard", {card}, {card}},
        {"twoDocumentsApart", {page, small}, {page, small}},
        {"nothing", {}, {}},
        // Smaller than the least area asked for below.
        {"speck", {box(100, 100, 40, 30)}, {}},
    };
    for (const auto& c : cases) {
        const auto regions = maskRegions(probabilityOf(c.drawn, W, H), W, H, 60.0 * 60.0);
        ASSERT_EQ(regions.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < regions.size(); ++i) {
            // Corner order: clockwise from the one nearest the top-left.
            EXPECT_LE(worstCornerError(regions[i].quad, orderCorners(c.expected[i])), 0.8 * cell)
                << c.name << " region " << i;
            EXPECT_GT(regions[i].meanProbability, 0.8) << c.name;
        }
    }
}

// A finger or a thumb over a side takes a bite out of the mask's region; its outline does not
// follow the bite.
TEST(MaskFit, aBiteOutOfASideLeavesTheOutline) {
    constexpr int W = 1280;
    constexpr int H = 720;
    const Quad card = box(300, 150, 680, 430);
    cv::Mat p = probabilityOf({card}, W, H);
    cv::ellipse(p, cv::Point(40, 46), cv::Size(3, 5), 0, 0, 360, 0.0, cv::FILLED);
    const auto regions = maskRegions(p, W, H, 100);
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_LE(worstCornerError(regions[0].quad, card), 0.8 * W / 64.0);
}

TEST(MaskFit, theLeastAreaFourSidesAroundAPolygon) {
    struct Case {
        const char* name;
        std::vector<cv::Point2d> hull;
        std::optional<Quad> expected;
    };
    const Case cases[] = {
        // Two corners cut off (rounded card corners): the sides meet where they would.
        {"cutCorners",
         {{10, 0}, {100, 0}, {100, 50}, {90, 60}, {0, 60}, {0, 10}},
         box(0, 0, 100, 60)},
        // A side bent outwards a little: the bend is no corner; the side through it and the
        // farther end adds less than the side through it and the nearer one.
        {"bentSide",
         {{0, 0}, {40, -2}, {100, 0}, {100, 60}, {0, 60}},
         Quad{cv::Point2d(0, -2 - 40.0 / 30), cv::Point2d(100, 0), cv::Point2d(100, 60),
              cv::Point2d(0, 60)}},
        {"alreadyFour",
         {{0, 0}, {80, 5}, {85, 50}, {-5, 45}},
         Quad{cv::Point2d(0, 0), cv::Point2d(80, 5), cv::Point2d(85, 50), cv::Point2d(-5, 45)}},
        {"triangle", {{0, 0}, {10, 0}, {0, 10}}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto quad = enclosingQuad(c.hull);
        ASSERT_EQ(quad.has_value(), c.expected.has_value()) << c.name;
        if (!quad)
            continue;
        EXPECT_LE(worstCornerError(*quad, orderCorners(*c.expected)), 1e-9) << c.name;
    }
}

TEST(Suppression, nearCopiesGiveWayToTheMoreConvincing) {
    struct Case {
        const char* name;
        std::vector<ScoredQuad> found;
        std::vector<double> keptConfidences;  // in the order returned
    };
    const Quad card = box(100, 100, 400, 250);
    Quad oneCornerOff = card;
    oneCornerOff[2] += cv::Point2d(60, 40);  // the other three shared
    Quad twoCornersOff = card;
    twoCornersOff[1] += cv::Point2d(0, 60);
    twoCornersOff[2] += cv::Point2d(0, 60);
    const Case cases[] = {
        {"shiftedByAPixel", {{card, 0.9}, {box(101, 101, 400, 250), 0.95}}, {0.95}},
        {"threeCornersShared", {{oneCornerOff, 0.85}, {card, 0.9}}, {0.9}},
        // Jaccard 0.9 and more with no corner shared: a thin frame around the card.
        {"slightlyLarger", {{card, 0.97}, {box(95, 95, 410, 260), 0.86}}, {0.97}},
        // A printed box inside the card overlaps it by far less: both stay.
        {"nestedBox", {{card, 0.9}, {box(120, 150, 150, 180), 0.85}}, {0.9, 0.85}},
        {"twoCornersShared", {{card, 0.9}, {twoCornersOff, 0.88}}, {0.9, 0.88}},
        {"apart", {{card, 0.81}, {box(600, 100, 300, 200), 0.95}}, {0.95, 0.81}},
        {"tieKeepsTheFirst", {{card, 0.9}, {box(101, 100, 400, 250), 0.9}}, {0.9}},
        // Large outlines a few percent apart, sharing no corner: they overlap by 0.81 only.
        {"largeOutlinesApartByAFewPercent",
         {{{cv::Point2d(248.2, 280.4), cv::Point2d(1309.1, 56.7), cv::Point2d(1426.8, 713.8),
            cv::Point2d(360.3, 888.2)},
           0.98},
          {{cv::Point2d(260.1, 345.0), cv::Point2d(1368.7, 119.0), cv::Point2d(1483.1, 748.1),
            cv::Point2d(367.1, 924.7)},
           0.97}},
         {0.98, 0.97}},
    };
    for (const auto& c : cases) {
        const auto kept = withoutNearDuplicates(c.found, 8.0);
        ASSERT_EQ(kept.size(), c.keptConfidences.size()) << c.name;
        for (std::size_t i = 0; i < kept.size(); ++i)
            EXPECT_DOUBLE_EQ(kept[i].confidence, c.keptConfidences[i]) << c.name;
    }
    // The card's printed frame kept first takes the card's corners from a near-copy about as
    // convincing; the card's outline with one corner off, kept before as no copy of the frame,
    // is one of the card's then.
    const Quad outer = box(92, 92, 416, 266);
    Quad outerOneCornerOff = outer;
    outerOneCornerOff[2] += cv::Point2d(60, 40);
    const auto chained =
        withoutNearDuplicates({{card, 0.95}, {outerOneCornerOff, 0.93}, {outer, 0.92}}, 8.0);
    ASSERT_EQ(chained.size(), 1u);
    EXPECT_EQ(chained[0].quad[2], outerOneCornerOff[2]);
    EXPECT_DOUBLE_EQ(chained[0].confidence, 0.95);
    const auto tie = withoutNearDuplicates({{card, 0.9}, {box(101, 100, 400, 250), 0.9}}, 8.0);
    EXPECT_EQ(tie[0].quad[0], card[0]);
    // About as convincing: the outer outline is the document, the inner one a frame printed
    // on it; the one kept has the outer corners and the higher confidence.
    const auto nested = withoutNearDuplicates({{card, 0.9}, {box(95, 95, 410, 260), 0.87}}, 8.0);
    ASSERT_EQ(nested.size(), 1u);
    EXPECT_EQ(nested[0].quad[0], cv::Point2d(95, 95));
    EXPECT_DOUBLE_EQ(nested[0].confidence, 0.9);
    // A larger copy about as convincing that crosses the outline (one corner carried past the
    // card's, another a few pixels short of it) is another take on the same edges, not a
    // document around a printed frame: the outline stays as it is.
    Quad crossing = card;
    crossing[1] += cv::Point2d(40, -10);
    crossing[2] += cv::Point2d(-6, 0);
    const auto crossed = withoutNearDuplicates({{card, 0.9}, {crossing, 0.88}}, 8.0);
    ASSERT_EQ(crossed.size(), 1u);
    EXPECT_LE(worstCornerError(crossed[0].quad, card), 1e-9);
    EXPECT_DOUBLE_EQ(crossed[0].confidence, 0.9);
}

// Nesting tolerates the wobble of corners found on noisy edges, not a corner carried past.
TEST(Suppression, anOutlineLiesWithinAnotherUpToTheWobbleOfItsCorners) {
    const Quad page = box(100, 100, 800, 600);  // a hundredth of its size: about 7 pixels
    Quad cornerWobbled = box(120, 120, 700, 500);
    cornerWobbled[2] = page[2] + cv::Point2d(4, 3);
    Quad cornerCarriedPast = page;
    cornerCarriedPast[1] += cv::Point2d(0, -12);
    struct Case {
        const char* name;
        Quad outer;
        Quad inner;
        bool within;
    };
    const Case cases[] = {
        {"printedFrame", page, box(120, 120, 760, 560), true},
        {"itself", page, page, true},
        {"cornerAFewPixelsOut", page, cornerWobbled, true},
        {"cornerCarriedPast", page, cornerCarriedPast, false},
        {"aroundIt", box(120, 120, 760, 560), page, false},
    };
    for (const auto& c : cases) EXPECT_EQ(liesWithin(c.outer, c.inner), c.within) << c.name;
}

TEST(Suppression, jaccardOfKnownOutlines) {
    struct Case {
        const char* name;
        Quad a;
        Quad b;
        double expected;
    };
    const Case cases[] = {
        {"same", box(0, 0, 10, 10), box(0, 0, 10, 10), 1.0},
        {"halfOverlap", box(0, 0, 10, 10), box(5, 0, 10, 10), 50.0 / 150.0},
        {"inside", box(0, 0, 10, 10), box(2, 2, 5, 5), 0.25},
        {"apart", box(0, 0, 10, 10), box(20, 0, 10, 10), 0.0},
        {"cornerOrderReversed", box(0, 0, 10, 10),
         Quad{cv::Point2d(0, 10), cv::Point2d(10, 10), cv::Point2d(10, 0), cv::Point2d(0, 0)}, 1.0},
        // A diamond in a square: half the square.
        {"diamond", box(0, 0, 10, 10),
         Quad{cv::Point2d(5, 0), cv::Point2d(10, 5), cv::Point2d(5, 10), cv::Point2d(0, 5)}, 0.5},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(jaccardIndex(c.a, c.b), c.expected, 1e-9) << c.name;
        EXPECT_NEAR(jaccardIndex(c.b, c.a), c.expected, 1e-9) << c.name;
    }
}

// `bgr` with Gaussian sensor noise of `sigma` grey levels, as BGRA.
cv::Mat withSensorNoise(cv::Mat bgr, double sigma) {
    if (sigma > 0) {
        cv::Mat noise(bgr.size(), CV_16SC3);
        cv::randn(noise, 0, sigma);
        cv::Mat sum;
        bgr.convertTo(sum, CV_16SC3);
        sum += noise;
        sum.convertTo(bgr, CV_8UC3);
    }
    cv::Mat bgra;
    cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
    return bgra;
}

// A picture with a pale card at known sub-pixel corners on a darker, textured table, drawn at
// eight times the size and shrunk so its border is anti-aliased as a camera's would be.
cv::Mat cardPicture(const Quad& card, cv::Size size, double noise, std::uint32_t seed,
                    bool darkHeaderBand = false) {
    constexpr int kDraw = 4;
    cv::Mat big(size * kDraw, CV_8UC3, cv::Scalar(70, 80, 95));
    cv::RNG rng(seed);
    for (int i = 0; i < 60; ++i) {  // a grained table
        const cv::Point a(rng.uniform(0, big.cols), rng.uniform(0, big.rows));
        cv::line(big, a, a + cv::Point(rng.uniform(-400, 400), rng.uniform(-40, 40)),
                 cv::Scalar(60, 72, 88), 6);
    }
    // Pixel centres: x in the picture is (x + 0.5) · kDraw - 0.5 in the drawing.
    Quad scaled;
    for (std::size_t i = 0; i < 4; ++i)
        scaled[i] = (card[i] + cv::Point2d(0.5, 0.5)) * kDraw - cv::Point2d(0.5, 0.5);
    cv::fillPoly(big, std::vector<std::vector<cv::Point>>{fixedPoint(scaled)},
                 cv::Scalar(225, 228, 232), cv::LINE_AA, 4);
    if (darkHeaderBand) {
        // The band's foot is a strong edge just inside the card's top; the card's own top edge
        // is faint, band against table.
        Quad band = scaled;
        band[3] = scaled[0] + (scaled[3] - scaled[0]) * 0.18;
        band[2] = scaled[1] + (scaled[2] - scaled[1]) * 0.18;
        cv::fillPoly(big, std::vector<std::vector<cv::Point>>{fixedPoint(band)},
                     cv::Scalar(58, 66, 80), cv::LINE_AA, 4);
    }
    cv::Mat bgr;
    cv::resize(big, bgr, size, 0, 0, cv::INTER_AREA);
    return withSensorNoise(bgr, noise);
}

TEST(EdgeRefinement, sidesSettleOnTheCardsEdges) {
    const cv::Size size(1280, 720);
    const Quad card = tilted({640.3, 371.7}, 690, 430, 9, 0.06);
    struct Case {
        const char* name;
        cv::Point2d shift;  // of the rough outline
        double grow;        // of the rough outline about its centre
        double noise;
        bool finger;
        double tolerance;
    };
    const Case cases[] = {
        {"offByACell", {14, -9}, 1.0, 3, false, 0.6},
        {"tooLarge", {0, 0}, 1.04, 3, false, 0.6},
        {"tooSmallAndNoisy", {-5, 6}, 0.97, 10, false, 1.0},
        {"fingerOverTheLeftSide", {6, 6}, 1.0, 3, true, 1.0},
    };
    for (const auto& c : cases) {
        cv::Mat picture = cardPicture(card, size, c.noise, 7);
        if (c.finger) {
            const cv::Point2d onSide = (card[3] + card[0]) * 0.5;
            cv::ellipse(picture, cv::Point(onSide), cv::Size(30, 75), 9, 0, 360,
                        cv::Scalar(120, 150, 205, 255), cv::FILLED, cv::LINE_AA);
        }
        const cv::Point2d centre = (card[0] + card[1] + card[2] + card[3]) * 0.25;
        Quad rough;
        for (std::size_t i = 0; i < 4; ++i)
            rough[i] = centre + (card[i] - centre) * c.grow + c.shift;
        const auto refined = refineOnEdges(picture, rough, 25);
        EXPECT_LE(worstCornerError(refined.quad, card), c.tolerance) << c.name;
        for (std::size_t i = 0; i < 4; ++i) {
            // The finger hides part of the left side (corner 3 to corner 0).
            EXPECT_GE(refined.support[i], c.finger && i == 3 ? 0.4 : 0.85)
                << c.name << " side " << i;
        }
        if (c.finger) {
            EXPECT_LT(refined.support[3], 0.85) << c.name;
        }
    }
}

TEST(EdgeRefinement, aDarkHeaderBandOnADarkTableDoesNotPullTheTopSideIn) {
    const cv::Size size(1280, 720);
    const Quad card = tilted({640, 380}, 700, 440, -5);
    const cv::Mat picture = cardPicture(card, size, 3, 11, true);
    // The mask's outline lies within about a cell of the card.
    Quad rough = card;
    for (auto& p : rough) p += cv::Point2d(4, 8);
    const auto refined = refineOnEdges(picture, rough, 25);
    EXPECT_LE(worstCornerError(refined.quad, card), 1.5);
}

// A white card on squared paper, a dark frame printed just inside its edge: the frame's and the
// paper's thin lines are stronger steps than the card's edge, but the colour is the same on both
// sides of each. The sides settle on the card's edge.
TEST(EdgeRefinement, printedLinesDoNotPullTheSidesOffTheEdge) {
    const cv::Size size(1280, 720);
    const Quad card = tilted({640, 370}, 600, 380, 4);
    constexpr int kDraw = 4;
    cv::Mat big(size * kDraw, CV_8UC3, cv::Scalar(196, 212, 218));
    for (int x = 7 * kDraw; x < big.cols; x += 24 * kDraw)
        cv::line(big, {x, 0}, {x, big.rows}, cv::Scalar(150, 170, 178), kDraw);
    for (int y = 5 * kDraw; y < big.rows; y += 24 * kDraw)
        cv::line(big, {0, y}, {big.cols, y}, cv::Scalar(150, 170, 178), kDraw);
    const auto drawn = [&](const Quad& q) {
        Quad out;
        for (std::size_t i = 0; i < 4; ++i)
            out[i] = (q[i] + cv::Point2d(0.5, 0.5)) * kDraw - cv::Point2d(0.5, 0.5);
        return std::vector<std::vector<cv::Point>>{fixedPoint(out)};
    };
    cv::fillPoly(big, drawn(card), cv::Scalar(238, 242, 244), cv::LINE_AA, 4);
    cv::polylines(big, drawn(tilted({640, 370}, 580, 360, 4)), true, cv::Scalar(90, 90, 90), kDraw,
                  cv::LINE_AA, 4);
    cv::Mat bgr;
    cv::resize(big, bgr, size, 0, 0, cv::INTER_AREA);
    cv::Mat bgra;
    cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
    // The mask's outline, about a cell off: over the frame on two sides, out on the paper on
    // the others.
    for (const cv::Point2d shift : {cv::Point2d(10, 10), cv::Point2d(-10, -10)}) {
        Quad rough = card;
        for (auto& p : rough) p += shift;
        const auto refined = refineOnEdges(bgra, rough, 25);
        EXPECT_LE(worstCornerError(refined.quad, card), 1.0) << shift;
        for (const double s : refined.support) EXPECT_GE(s, 0.85) << shift;
    }
}

// A pale page over a newspaper: print runs up to the page's border outside, and the steps of its
// strokes are stronger than the border's. The mask's outline of such a page is rough: turned
// off the page's sides, or cut in at a corner it left out and out past one it ran on from. The
// sides settle on the page's border, where the page's own colour lies on the inner side.
TEST(EdgeRefinement, printBesideAPalePageDoesNotPullTheSidesOff) {
    const cv::Size size(1920, 1080);
    const Quad page = tilted({960, 500}, 470, 670, 4);
    cv::Mat bgr(size, CV_8UC3, cv::Scalar(208, 216, 220));
    const auto print = [&](cv::Mat& m, cv::Rect area, int seed) {
        static const char* const words[] = {"harbour", "17",   "market", "of",
                                            "council", "2026", "the",    "weather"};
        cv::RNG rng(static_cast<std::uint64_t>(seed));
        for (int y = area.y + 14; y < area.y + area.height; y += 13) {
            for (int x = area.x; x < area.x + area.width - 60;) {
                const char* word = words[rng.uniform(0, 8)];
                cv::putText(m, word, {x, y}, cv::FONT_HERSHEY_SIMPLEX, 0.45, cv::Scalar(50, 50, 50),
                            1, cv::LINE_AA);
                x += cv::getTextSize(word, cv::FONT_HERSHEY_SIMPLEX, 0.45, 1, nullptr).width + 5;
            }
        }
    };
    print(bgr, cv::Rect({0, 0}, size), 1);
    cv::fillPoly(bgr, std::vector<std::vector<cv::Point>>{fixedPoint(page)},
                 cv::Scalar(236, 240, 242), cv::LINE_AA, 4);
    // The page's own print, within a margin.
    cv::Mat inside(size, CV_8UC3, cv::Scalar(236, 240, 242));
    print(inside, cv::Rect(740, 200, 440, 600), 2);
    cv::Mat within = cv::Mat::zeros(size, CV_8UC1);
    cv::fillPoly(within,
                 std::vector<std::vector<cv::Point>>{fixedPoint(tilted({960, 500}, 390, 590, 4))},
                 255, cv::LINE_8, 4);
    inside.copyTo(bgr, within);
    const cv::Mat bgra = withSensorNoise(bgr, 3);

    Quad cutAndRunOn = page;
    cutAndRunOn[1] += cv::Point2d(-60, 60);
    cutAndRunOn[3] += cv::Point2d(-5, -70);
    const struct {
        const char* name;
        Quad rough;
    } cases[] = {
        {"offByACell", tilted({985, 470}, 470, 670, 4)},
        {"turned", tilted({965, 505}, 450, 650, 13)},
        {"cutAndRunOn", cutAndRunOn},
    };
    for (const auto& c : cases) {
        const auto refined = refineOnEdges(bgra, c.rough, 43);
        EXPECT_LE(worstCornerError(refined.quad, page), 2.5) << c.name;
        for (const double s : refined.support) EXPECT_GE(s, 0.75) << c.name;
    }
}

// Nothing to settle on: a flat picture leaves the outline where it was, and says so.
TEST(EdgeRefinement, aFlatPictureKeepsTheRoughOutlineWithoutSupport) {
    const cv::Mat flat(480, 640, CV_8UC4, cv::Scalar(128, 128, 128, 255));
    const Quad rough = box(100, 80, 400, 300);
    const auto refined = refineOnEdges(flat, rough, 20);
    EXPECT_LE(worstCornerError(refined.quad, rough), 1e-9);
    for (const double s : refined.support) EXPECT_EQ(s, 0.0);
}

TEST(OutlineScoring, theMasksAgreementFollowsTheOutline) {
    constexpr int W = 1280;
    constexpr int H = 720;
    const Quad card = box(300, 150, 680, 430);
    const Quad other = box(20, 20, 200, 150);
    const cv::Mat p = probabilityOf({card, other}, W, H);
    struct Case {
        const char* name;
        Quad quad;
        double insideAtLeast;
        double insideAtMost;
        double overlapAtLeast;
        double overlapAtMost;
    };
    const Case cases[] = {
        {"onTheRegion", card, 0.9, 1.0, 0.9, 1.0},
        // The other document, away from this outline, is no disagreement.
        {"otherDocumentAway", other, 0.85, 1.0, 0.85, 1.0},
        {"halfOfIt", box(300, 150, 340, 430), 0.9, 1.0, 0.45, 0.6},
        {"overTheTable", box(700, 620, 300, 90), 0.0, 0.1, 0.0, 0.1},
    };
    for (const auto& c : cases) {
        const auto a = maskAgreement(p, c.quad, W, H);
        EXPECT_GE(a.inside, c.insideAtLeast) << c.name;
        EXPECT_LE(a.inside, c.insideAtMost) << c.name;
        EXPECT_GE(a.overlap, c.overlapAtLeast) << c.name;
        EXPECT_LE(a.overlap, c.overlapAtMost) << c.name;
    }
}

TEST(OutlineScoring, confidenceNeedsTheMaskAndTheEdges) {
    struct Case {
        const char* name;
        MaskAgreement mask;
        std::array<double, 4> support;
        bool convincing;  // at or above the scanner's 0.8
    };
    const Case cases[] = {
        {"documentSeenWhole", {0.97, 0.95}, {1, 1, 0.95, 1}, true},
        {"fingerOverOneSide", {0.95, 0.93}, {1, 0.55, 1, 0.95}, true},
        {"paleOnPaleFaintEdges", {0.93, 0.92}, {0.6, 0.55, 0.7, 0.6}, true},
        {"unsureMask", {0.62, 0.8}, {1, 1, 1, 1}, false},
        {"maskWithoutEdges", {0.97, 0.95}, {0, 0, 0, 0}, false},
        {"outlineOffTheRegion", {0.97, 0.3}, {0.9, 0.9, 0.9, 0.9}, false},
    };
    for (const auto& c : cases) {
        const double confidence = outlineConfidence(c.mask, c.support);
        EXPECT_GE(confidence, 0.0) << c.name;
        EXPECT_LE(confidence, 1.0) << c.name;
        EXPECT_EQ(confidence >= 0.8, c.convincing) << c.name << " " << confidence;
    }
}

// Which of the line detector's outlines the mask takes for a document.
TEST(OutlineChoice, theMaskKeepsTheDocumentsOutlinesAndDropsOtherBoxes) {
    constexpr int W = 1280;
    constexpr int H = 720;
    const Quad card = tilted({640, 360}, 600, 380, 6);
    const Quad photoBox = tilted({520, 380}, 150, 190, 6);
    // A box of a printed grid around the card, and one on the table beside it.
    const Quad gridBox = tilted({640, 360}, 860, 560, 6);
    const Quad tableBox = box(40, 40, 200, 140);
    // The card with its dark header band left out of the mask, as a network may: the outline
    // below the band is the region's shape, the card's own has the better edges.
    const Quad belowTheBand = {card[0] + (card[3] - card[0]) * 0.3,
                               card[1] + (card[2] - card[1]) * 0.3, card[2], card[3]};
    const Quad printedFrame = tilted({640, 360}, 560, 345, 6);
    struct Case {
        const char* name;
        std::vector<Quad> mask;
        std::vector<ScoredQuad> lined;
        std::vector<std::size_t> kept;  // indices into lined
    };
    const Case cases[] = {
        {"cardAndItsPhotoBox", {card}, {{card, 0.95}, {photoBox, 0.99}}, {0}},
        {"boxOnTheTable", {card}, {{tableBox, 0.99}, {card, 0.9}}, {1}},
        {"gridBoxAroundTheCard", {card}, {{gridBox, 0.97}, {card, 0.93}}, {1}},
        {"nothingTheMaskSees", {}, {{card, 0.99}, {tableBox, 0.9}}, {}},
        {"headerBandTheMaskMissed", {belowTheBand}, {{card, 1.0}, {belowTheBand, 0.9}}, {0, 1}},
        // A frame printed just inside the card's edge, its lines of sharper contrast.
        {"framePrintedInsideTheEdge", {card}, {{printedFrame, 0.97}, {card, 0.88}}, {1}},
        // The band left out again, the card's own edges no better than the band's foot: the
        // band beyond the foot is no document to the mask.
        {"headerBandOnWeakerEdges", {belowTheBand}, {{card, 0.9}, {belowTheBand, 1.0}}, {1}},
    };
    for (const auto& c : cases) {
        const auto kept = documentsAmongLines(fineMask(probabilityOf(c.mask, W, H)), W, H, c.lined);
        ASSERT_EQ(kept.size(), c.kept.size()) << c.name;
        for (std::size_t i = 0; i < kept.size(); ++i) {
            EXPECT_LE(worstCornerError(kept[i].quad, c.lined[c.kept[i]].quad), 1e-9) << c.name;
            EXPECT_EQ(kept[i].confidence, c.lined[c.kept[i]].confidence) << c.name;
        }
    }
}

// A card in shade: the mask is not sure of most of it, sure of its photograph and of a block of
// print. Over noisy frames its belief in the photograph wavers; the card's outline and the box
// below its header band, both around the photograph, stay in every frame.
TEST(OutlineChoice, aCardTheMaskIsUnsureOfStaysAroundItsPhotograph) {
    constexpr int W = 1280;
    constexpr int H = 720;
    const Quad card = tilted({640, 360}, 600, 380, 6);
    const Quad belowTheBand = {card[0] + (card[3] - card[0]) * 0.25,
                               card[1] + (card[2] - card[1]) * 0.25, card[2], card[3]};
    const Quad photoBox = tilted({500, 400}, 150, 190, 6);
    const Quad printBlock = tilted({780, 400}, 260, 200, 6);
    for (const double photo : {0.8, 0.82, 0.84, 0.86, 0.88}) {
        cv::Mat p = probabilityOf({card}, W, H) * 0.45;
        p = cv::max(p, probabilityOf({printBlock}, W, H) * 0.6);
        p = cv::max(p, probabilityOf({photoBox}, W, H) * photo);
        const std::vector<ScoredQuad> lined = {
            {card, 0.985}, {belowTheBand, 0.99}, {photoBox, 1.0}};
        const auto kept = documentsAmongLines(fineMask(p), W, H, lined);
        const auto has = [&](const Quad& q) {
            return std::any_of(kept.begin(), kept.end(), [&](const ScoredQuad& k) {
                return worstCornerError(k.quad, q) < 1e-9;
            });
        };
        EXPECT_TRUE(has(card)) << photo;
        EXPECT_TRUE(has(belowTheBand)) << photo;
        EXPECT_TRUE(has(photoBox)) << photo;
    }
}

// A tilted page and a card beside it on a 1280 x 720 picture, as the mask sees them.
struct PageAndCard {
    Quad page = tilted({330, 360}, 300, 420, -7);
    Quad card = tilted({1000, 300}, 260, 170, 20);
    cv::Mat p = probabilityOf({page, card}, 1280, 720);
    std::vector<MaskRegion> regions = maskRegions(p, 1280, 720, 60.0 * 60.0);
};

TEST(OutlineChoice, regionsNoOutlineCoversAreLeftToSearch) {
    constexpr int W = 1280;
    constexpr int H = 720;
    const auto [page, card, p, regions] = PageAndCard{};
    ASSERT_EQ(regions.size(), 2u);
    EXPECT_EQ(uncoveredRegions(fineMask(p), W, H, regions, {}), (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(uncoveredRegions(fineMask(p), W, H, regions, {{page, 0.9}}),
              (std::vector<std::size_t>{1}));
    EXPECT_TRUE(uncoveredRegions(fineMask(p), W, H, regions, {{card, 0.9}, {page, 0.9}}).empty());
    // A box of a printed grid that takes in the card's lower part and much of the table around
    // it: the card's own outline may be missing, so its region is searched.
    const Quad gridBox = {cv::Point2d(850, 290), cv::Point2d(1170, 270), cv::Point2d(1170, 440),
                          cv::Point2d(850, 440)};
    ASSERT_GE(jaccardIndex(gridBox, regions[1].quad), 0.3);
    EXPECT_EQ(uncoveredRegions(fineMask(p), W, H, regions, {{page, 0.9}, {gridBox, 0.95}}),
              (std::vector<std::size_t>{1}));
}

// A page's sides carried on past its corners to a background edge: the outline holds the page's
// region and, beyond it, much the mask sees no document in. The page's own outline may be missing
// from the lines, and the region is searched as one no outline covers. An outline a little
// larger than the region, as the mask's border wobbles, still covers it, as does the page's own
// beside the box.
TEST(OutlineChoice, aBoxAroundARegionLeavesItToSearch) {
    constexpr int W = 1280;
    constexpr int H = 720;
    const auto [page, card, p, regions] = PageAndCard{};
    ASSERT_EQ(regions.size(), 2u);
    // One side carried on a third past its corner, and two sides half the page past theirs.
    const Quad oneCarried = {page[0], page[1], page[2] + (page[2] - page[1]) * 0.35, page[3]};
    const Quad twoCarried = {page[0], page[1], page[2] + (page[2] - page[1]) * 0.55,
                             page[3] + (page[3] - page[0]) * 0.55};
    const Quad wobble = tilted({330, 360}, 306, 428, -7);
    struct Case {
        const char* name;
        std::vector<ScoredQuad> outlines;
        std::vector<std::size_t> uncovered;
    };
    const Case cases[] = {
        {"oneSideCarried", {{oneCarried, 0.93}, {card, 0.9}}, {0}},
        {"twoSidesCarried", {{twoCarried, 0.85}, {card, 0.9}}, {0}},
        {"aLittleLarger", {{wobble, 0.9}, {card, 0.9}}, {}},
        {"carriedAndTheOwn", {{twoCarried, 0.85}, {page, 0.8}, {card, 0.9}}, {}},
    };
    for (const auto& c : cases) {
        const FineMask fine = fineMask(p);
        EXPECT_EQ(uncoveredRegions(fine, W, H, regions, c.outlines), c.uncovered) << c.name;
        EXPECT_TRUE(looselyCoveredRegions(fine, W, H, regions, c.outlines).empty()) << c.name;
    }
}

// Outlines the lines made of a part of a document only, each taking in much of its region: the
// box below a card's header band. The document's own outline may be missing from the lines: its
// region is searched again. (Sides carried on past the corners leave the region uncovered, above.)
TEST(OutlineChoice, regionsOutlinedOnlyInPartAreSearchedAgain) {
    constexpr int W = 1280;
    constexpr int H = 720;
    const auto [page, card, p, regions] = PageAndCard{};
    ASSERT_EQ(regions.size(), 2u);
    const Quad belowTheBand = {card[0] + (card[3] - card[0]) * 0.4,
                               card[1] + (card[2] - card[1]) * 0.4, card[2], card[3]};
    const Quad carried = {page[0], page[1], page[2] + (page[2] - page[1]) * 0.55,
                          page[3] + (page[3] - page[0]) * 0.55};
    const Quad tableBox = box(40, 40, 200, 140);
    struct Case {
        const char* name;
        std::vector<ScoredQuad> outlines;
        std::vector<std::size_t> loose;
    };
    const Case cases[] = {
        {"theDocumentsOwn", {{page, 0.9}, {card, 0.9}}, {}},
        {"belowTheBand", {{page, 0.9}, {belowTheBand, 0.95}}, {1}},
        {"carriedAndTheOwn", {{carried, 0.85}, {page, 0.9}, {belowTheBand, 0.95}, {card, 0.9}}, {}},
        // Uncovered regions are searched anyway.
        {"nothingNear", {{tableBox, 0.95}}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(looselyCoveredRegions(fineMask(p), W, H, regions, c.outlines), c.loose) << c.name;
}

// A box that takes in most of a document the region search outlined, and much around it that is
// no document, gives way, as does one that crosses the document and runs on over no document;
// the document's own outlines and other documents stay.
TEST(OutlineChoice, boxesAroundADocumentGiveWay) {
    constexpr int W = 1280;
    constexpr int H = 720;
    const Quad card = tilted({640, 380}, 560, 360, 3);
    const Quad page = tilted({200, 360}, 260, 380, -4);
    const cv::Mat p = probabilityOf({card, page}, W, H);
    // Along the foot of the card's header band and out over the grid beyond the card's sides.
    const Quad belowTheBand = {cv::Point2d(20, 290), cv::Point2d(1260, 260), cv::Point2d(1260, 620),
                               cv::Point2d(30, 620)};
    const Quad aroundBoth = box(40, 100, 1200, 560);
    const Quad printedFrame = tilted({640, 380}, 540, 345, 3);
    // The card's top and left side, carried on across the card and below it to a background
    // edge; and one running on from the card over the page beside it, another document.
    const Quad acrossTheCard = {card[0], card[0] + (card[1] - card[0]) * 0.65,
                                cv::Point2d(560, 710), cv::Point2d(card[3].x, 710)};
    const Quad ontoThePage = {cv::Point2d(110, card[0].y), card[0] + (card[1] - card[0]) * 0.5,
                              card[3] + (card[2] - card[3]) * 0.5, cv::Point2d(110, card[3].y)};
    const Quad closeBox = tilted({640, 380}, 700, 450, 3);
    struct Case {
        const char* name;
        std::vector<ScoredQuad> outlines;
        std::vector<std::size_t> kept;
    };
    const Case cases[] = {
        {"gridBoxBelowTheBand", {{belowTheBand, 0.95}, {page, 0.9}}, {1}},
        {"gridBoxAroundTheCard", {{aroundBoth, 0.9}}, {}},
        {"theCardsOwnOutlines", {{card, 0.9}, {printedFrame, 0.95}}, {0, 1}},
        {"sidesCarriedAcrossTheCard", {{acrossTheCard, 0.9}, {page, 0.9}}, {1}},
        {"acrossTheCardOntoThePage", {{ontoThePage, 0.9}}, {0}},
        // A box a little around the card: the mask is clearly surer of the card, but not so
        // much that the box is mostly something else. It gives way on edges no better than the
        // card's, and stays on better ones (a dark header band the mask left out).
        {"closeBoxWithWeakerEdges", {{closeBox, 0.8}}, {}},
        {"closeBoxWithBetterEdges", {{closeBox, 0.95}}, {0}},
    };
    for (const auto& c : cases) {
        const auto kept =
            withoutBoxesAroundDocuments(fineMask(p), W, H, c.outlines, {{card, 0.85}});
        ASSERT_EQ(kept.size(), c.kept.size()) << c.name;
        for (std::size_t i = 0; i < kept.size(); ++i)
            EXPECT_LE(worstCornerError(kept[i].quad, c.outlines[c.kept[i]].quad), 1e-9) << c.name;
    }
}

// A page the mask cuts in two across a dark band of print: sure of the part above it, less sure
// of the part below. The search of the upper part gives its own box, which the mask is clearly
// surer of than of the whole page; the page's outline is no box around it, as the mask sees a
// document below it too, whichever way the noise moves the mask from frame to frame.
TEST(OutlineChoice, aPageTheMaskCutsInTwoIsNoBoxAroundItsUpperPart) {
    constexpr int W = 1280;
    constexpr int H = 720;
    const Quad page = tilted({640, 360}, 440, 620, -8);
    const auto across = [&](double t) {
        return std::pair{page[0] + (page[3] - page[0]) * t, page[1] + (page[2] - page[1]) * t};
    };
    const auto [upperLeft, upperRight] = across(0.4);
    const auto [lowerLeft, lowerRight] = across(0.6);
    const Quad upper = {page[0], page[1], upperRight, upperLeft};
    const Quad lower = {lowerLeft, lowerRight, page[2], page[3]};
    for (const auto& [above, below] :
         {std::pair{0.93, 0.62}, {0.95, 0.6}, {0.97, 0.58}, {0.94, 0.57}, {0.96, 0.63}}) {
        cv::Mat p = probabilityOf({page}, W, H) * 0.2;
        p = cv::max(p, probabilityOf({upper}, W, H) * above);
        p = cv::max(p, probabilityOf({lower}, W, H) * below);
        const auto kept =
            withoutBoxesAroundDocuments(fineMask(p), W, H, {{page, 0.975}}, {{upper, 1.0}});
        ASSERT_EQ(kept.size(), 1u) << above << " " << below;
        EXPECT_LE(worstCornerError(kept[0].quad, page), 1e-9);
    }
}

// The outline below a card's dark header band, as a region the mask left the band out of gives
// it, takes the band on; a card's outline beside a strip of another surface does not take the
// strip on, whose ends lie on no edge.
TEST(OutlineChoice, anOutlineTakesOnTheHeaderBandTheMaskLeftOut) {
    const cv::Size size(1280, 720);
    constexpr int kDraw = 4;
    const Quad card = tilted({640, 370}, 600, 380, 4);
    const auto drawn = [&](const Quad& q) {
        Quad out;
        for (std::size_t i = 0; i < 4; ++i)
            out[i] = (q[i] + cv::Point2d(0.5, 0.5)) * kDraw - cv::Point2d(0.5, 0.5);
        return std::vector<std::vector<cv::Point>>{fixedPoint(out)};
    };
    const auto picture = [&](bool band) {
        cv::Mat big(size * kDraw, CV_8UC3, cv::Scalar(196, 212, 218));
        if (!band) {
            // A darker table runs along the card's top: its edge lies where a band's top would.
            const Quad table = {cv::Point2d(-10, -10), cv::Point2d(1290, -10),
                                card[1] + (card[2] - card[1]) * -0.2 + cv::Point2d(400, 0),
                                card[0] + (card[3] - card[0]) * -0.2 - cv::Point2d(400, 0)};
            cv::fillPoly(big, drawn(table), cv::Scalar(120, 130, 140), cv::LINE_AA, 4);
        }
        cv::fillPoly(big, drawn(card), cv::Scalar(238, 242, 244), cv::LINE_AA, 4);
        if (band) {
            const Quad header = {card[0], card[1], card[1] + (card[2] - card[1]) * 0.2,
                                 card[0] + (card[3] - card[0]) * 0.2};
            cv::fillPoly(big, drawn(header), cv::Scalar(120, 70, 30), cv::LINE_AA, 4);
        }
        cv::Mat bgr;
        cv::resize(big, bgr, size, 0, 0, cv::INTER_AREA);
        cv::Mat bgra;
        cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
        return bgra;
    };
    const Quad belowTheBand = {card[0] + (card[3] - card[0]) * 0.2,
                               card[1] + (card[2] - card[1]) * 0.2, card[2], card[3]};
    const auto whole = withBandLeftOut(picture(true), belowTheBand);
    ASSERT_TRUE(whole);
    EXPECT_LE(worstCornerError(*whole, card), 1.5);
    EXPECT_FALSE(withBandLeftOut(picture(false), card));
    // Nothing to take on: the card's own outline on the plain paper.
    EXPECT_FALSE(withBandLeftOut(picture(true), card));
}

// The lines' outline closed on the foot of a card's dark header band takes the band on, upright
// and turned a quarter, on every noisy frame alike; an outline with no band beyond it, or with a
// strip of darker table along it that runs on past its corners, stays as it is.
TEST(HeaderBand, anOutlineOnTheBandsFootTakesTheBandOn) {
    const cv::Size size(1280, 720);
    const Quad card = tilted({640, 380}, 700, 440, -5);
    const Quad foot = {card[0] + (card[3] - card[0]) * 0.18, card[1] + (card[2] - card[1]) * 0.18,
                       card[2], card[3]};
    // A quarter turn clockwise: the pixel (x, y) goes to (rows - 1 - y, x).
    const auto turned = [&](const Quad& q) {
        Quad out;
        for (std::size_t i = 0; i < 4; ++i)
            out[i] = cv::Point2d(size.height - 1 - q[i].y, q[i].x);
        return orderCorners(out);
    };
    std::vector<Quad> answers;
    for (const std::uint32_t seed : {11u, 12u, 13u, 14u, 15u}) {
        const cv::Mat picture = cardPicture(card, size, 3, seed, true);
        const auto whole = withHeaderBand(picture, foot);
        ASSERT_TRUE(whole) << seed;
        EXPECT_LE(worstCornerError(orderCorners(*whole), orderCorners(card)), 2.0) << seed;
        answers.push_back(orderCorners(*whole));
        cv::Mat quarter;
        cv::rotate(picture, quarter, cv::ROTATE_90_CLOCKWISE);
        const auto turnedWhole = withHeaderBand(quarter, turned(foot));
        ASSERT_TRUE(turnedWhole) << seed << " turned";
        EXPECT_LE(worstCornerError(orderCorners(*turnedWhole), turned(card)), 2.0) << seed;
        // The card's own outline has no band beyond it.
        EXPECT_FALSE(withHeaderBand(picture, card)) << seed;
        EXPECT_FALSE(withHeaderBand(cardPicture(card, size, 3, seed), card)) << seed;
    }
    for (const auto& a : answers) EXPECT_LE(worstCornerError(a, answers.front()), 1.0);
    // A darker table along the card's top, its edge where a band's top would lie: the card's
    // sides do not run on along it.
    constexpr int kDraw = 4;
    cv::Mat big(size * kDraw, CV_8UC3, cv::Scalar(196, 212, 218));
    const Quad table = {cv::Point2d(-10, -10), cv::Point2d(1290, -10),
                        card[1] + (card[2] - card[1]) * -0.2 + cv::Point2d(400, 0),
                        card[0] + (card[3] - card[0]) * -0.2 - cv::Point2d(400, 0)};
    for (const auto& [q, colour] : {std::pair{table, cv::Scalar(120, 130, 140)},
                                    std::pair{card, cv::Scalar(238, 242, 244)}}) {
        Quad drawn;
        for (std::size_t i = 0; i < 4; ++i)
            drawn[i] = (q[i] + cv::Point2d(0.5, 0.5)) * kDraw - cv::Point2d(0.5, 0.5);
        cv::fillPoly(big, std::vector<std::vector<cv::Point>>{fixedPoint(drawn)}, colour,
                     cv::LINE_AA, 4);
    }
    cv::Mat bgr;
    cv::resize(big, bgr, size, 0, 0, cv::INTER_AREA);
    EXPECT_FALSE(withHeaderBand(withSensorNoise(bgr, 3), card));
}

// A pale page whose lower part the mask misses: of the outlines searched for in its region,
// the page's own, not the part the mask saw nor a box around the page.
TEST(OutlineChoice, aRegionsOutlineHoldsTheRegionOnSolidEdges) {
    constexpr int W = 1280;
    constexpr int H = 720;
    const Quad page = box(400, 100, 400, 540);
    const Quad seen = box(400, 100, 400, 330);
    const Quad around = box(360, 60, 480, 620);
    const cv::Mat p = probabilityOf({seen}, W, H);
    struct Case {
        const char* name;
        std::vector<ScoredQuad> candidates;
        std::optional<std::size_t> chosen;
        double regionMean = 0.97;
    };
    const Case cases[] = {
        {"pageAmongOthers", {{seen, 0.6}, {around, 0.8}, {page, 0.78}}, 2},
        {"onlyWeakEdges", {{seen, 0.5}, {page, 0.55}}, std::nullopt},
        {"nothingOffered", {}, std::nullopt},
        // Fair edges hold a region the mask is sure of, but not one it half believes (a patch of
        // a court in a photograph).
        {"fairEdges", {{page, 0.7}}, 0},
        {"fairEdgesOnAHalfBelievedRegion", {{page, 0.7}}, std::nullopt, 0.78},
    };
    for (const auto& c : cases) {
        const auto chosen = regionOutline(fineMask(p), W, H, c.candidates, c.regionMean, 0.8);
        ASSERT_EQ(chosen.has_value(), c.chosen.has_value()) << c.name;
        if (!chosen)
            continue;
        EXPECT_LE(worstCornerError(chosen->quad, c.candidates[*c.chosen].quad), 1e-9) << c.name;
        EXPECT_GE(chosen->confidence, 0.8) << c.name;
        EXPECT_LE(chosen->confidence, 1.0) << c.name;
    }
}

// An outline the lines closed on a printed line across a card, where the card's own side is
// faint or hidden in part by a finger: the mask's region runs on past it, and the side moves out
// onto the card's edge. Where the mask sees no document beyond the side, or the region runs on
// over a plain table or over a light box wider than the card, the outline stays.
TEST(RegionSides, aSideTheRegionRunsOnPastMovesOutToTheEdge) {
    constexpr int W = 1280;
    constexpr int H = 720;
    const double cell = W / 64.0;
    const Quad card = tilted({640, 380}, 700, 420, 6, 0.04);
    const auto down = [&](double share) {
        return Quad{card[0] + (card[3] - card[0]) * share, card[1] + (card[2] - card[1]) * share,
                    card[2], card[3]};
    };
    // The printed line a fifth of the way down the card.
    const Quad belowTheLine = down(0.2);
    // The mask's border runs on over the table above the card.
    const Quad overTheTable = down(-0.25);
    struct Case {
        const char* name;
        Quad outline;
        Quad region;
        std::vector<Quad> maskSees;
        bool finger;
        Quad expected;
        bool lightBox = false;
    };
    const Case cases[] = {
        {"onAPrintedLine", belowTheLine, card, {card}, false, card},
        {"onAPrintedLineWithAFingerOverTheSide", belowTheLine, card, {card}, true, card},
        {"maskSeesNothingBeyond", belowTheLine, card, {belowTheLine}, false, belowTheLine},
        {"regionRunsOnOverAPlainTable", card, overTheTable, {overTheTable}, false, card},
        {"regionRunsOnOverALightBox", card, overTheTable, {overTheTable}, false, card, true},
    };
    for (const auto& c : cases) {
        cv::Mat picture = cardPicture(card, cv::Size(W, H), 3, 5);
        if (c.lightBox) {
            // Its edge above the card runs on past both of the card's corners.
            const cv::Point2d wider = (card[1] - card[0]) * 0.3;
            const Quad glow = {overTheTable[0] - wider, overTheTable[1] + wider, card[1] + wider,
                               card[0] - wider};
            cv::fillPoly(picture, std::vector<std::vector<cv::Point>>{fixedPoint(glow)},
                         cv::Scalar(236, 240, 238, 255), cv::LINE_AA, 4);
        }
        cv::line(picture, cv::Point(belowTheLine[0]), cv::Point(belowTheLine[1]),
                 cv::Scalar(60, 60, 60, 255), 3, cv::LINE_AA);
        if (c.finger) {
            const cv::Point2d onSide = (card[0] + card[1]) * 0.5;
            cv::ellipse(picture, cv::Point(onSide), cv::Size(35, 80), 96, 0, 360,
                        cv::Scalar(120, 150, 205, 255), cv::FILLED, cv::LINE_AA);
        }
        const auto carried = sidesOutToRegion(picture, fineMask(probabilityOf(c.maskSees, W, H)),
                                              W, H, c.outline, c.region, cell);
        EXPECT_LE(worstCornerError(orderCorners(carried), orderCorners(c.expected)), 1.5)
            << c.name;
    }
}

// A card with a coloured header band and a frame printed a little inside its sides below the
// band: the lines closed the outline on the frame's sides, the card's foot and the band's foot.
// The top moves out across the band onto the card's top, and the sides follow the band's own
// ends out to the card's sides; an outline already on the card's sides keeps them.
TEST(RegionSides, sidesOnAPrintedFrameFollowTheBandOutToTheCardsSides) {
    constexpr int W = 1280;
    constexpr int H = 720;
    const double cell = W / 64.0;
    const Quad card = tilted({640, 370}, 720, 440, -7);
    const auto at = [&](double across, double down) {
        const cv::Point2d top = card[0] + (card[1] - card[0]) * across;
        const cv::Point2d foot = card[3] + (card[2] - card[3]) * across;
        return top + (foot - top) * down;
    };
    constexpr double kFoot = 0.22;
    const double inset = 14.0 / cv::norm(card[1] - card[0]);
    const Quad framed = {at(inset, kFoot), at(1 - inset, kFoot), at(1 - inset, 1), at(inset, 1)};
    const Quad belowTheBand = {at(0, kFoot), at(1, kFoot), card[2], card[3]};
    struct Case {
        const char* name;
        Quad outline;
    };
    const Case cases[] = {
        {"sidesOnThePrintedFrame", framed},
        {"sidesOnTheCardsOwn", belowTheBand},
    };
    cv::Mat picture;
    cv::cvtColor(cardPicture(card, cv::Size(W, H), 0, 5), picture, cv::COLOR_BGRA2BGR);
    const Quad band = {card[0], card[1], at(1, kFoot), at(0, kFoot)};
    cv::fillPoly(picture, std::vector<std::vector<cv::Point>>{fixedPoint(band)},
                 cv::Scalar(150, 96, 40), cv::LINE_AA, 4);
    const Quad frame = {at(inset, kFoot + 0.02), at(1 - inset, kFoot + 0.02),
                        at(1 - inset, 0.96), at(inset, 0.96)};
    cv::polylines(picture, std::vector<std::vector<cv::Point>>{fixedPoint(frame)}, true,
                  cv::Scalar(70, 80, 90), 3, cv::LINE_AA, 4);
    picture = withSensorNoise(picture, 3);
    for (const auto& c : cases) {
        const auto carried = sidesOutToRegion(picture, fineMask(probabilityOf({card}, W, H)), W,
                                              H, c.outline, card, cell);
        EXPECT_LE(worstCornerError(orderCorners(carried), orderCorners(card)), 2.0) << c.name;
    }
}

// A page on a light box whose glow the mask takes for more of the page, beside a larger box of
// the background's lines: the page's own outline, with solid edges and the mask certain of its
// inside, holds only a part of the region.
TEST(OutlineChoice, anOutlineTheMaskIsCertainOfStandsWhereTheRegionRunsOn) {
    constexpr int W = 1280;
    constexpr int H = 720;
    const Quad page = tilted({700, 360}, 420, 520, 8);
    const Quad glow = box(250, 120, 400, 480);
    const Quad around = box(200, 40, 860, 640);
    const Quad printedBox = tilted({700, 330}, 260, 300, 8);
    const cv::Mat p = probabilityOf({page, glow}, W, H);
    ASSERT_FALSE(regionOutline(fineMask(p), W, H, {{page, 0.93}}, 0.97, 0.8))
        << "the region runs on";
    struct Case {
        const char* name;
        std::vector<ScoredQuad> candidates;
        std::optional<std::size_t> chosen;
    };
    const Case cases[] = {
        {"pageBesideABoxAroundIt", {{around, 0.9}, {page, 0.93}}, 1},
        {"pageWithWeakEdges", {{around, 0.9}, {page, 0.7}}, std::nullopt},
        // Better edges, but only a part of the region.
        {"boxPrintedOnThePage", {{printedBox, 0.97}, {page, 0.85}}, 1},
        {"onlyTheBoxAround", {{around, 0.95}}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto chosen = certainOutlineInRegion(fineMask(p), W, H, c.candidates, 0.8);
        ASSERT_EQ(chosen.has_value(), c.chosen.has_value()) << c.name;
        if (!chosen)
            continue;
        EXPECT_LE(worstCornerError(chosen->quad, c.candidates[*c.chosen].quad), 1e-9) << c.name;
        EXPECT_EQ(chosen->confidence, c.candidates[*c.chosen].confidence) << c.name;
    }
}

// Where the mask made nothing of a document, a line outline on strong edges all round stands
// if the mask sees a document over a part of it and holds a good share of what it sees there.
TEST(OutlineChoice, anOutlineTheMaskSawOnlyInPartStandsOnStrongEdges) {
    constexpr int W = 1280;
    constexpr int H = 720;
    const Quad page = box(260, 90, 400, 540);
    // Across the page from `from` to `to` of its height.
    const auto across = [&](double from, double to) {
        return Quad{page[0] + (page[3] - page[0]) * from, page[1] + (page[2] - page[1]) * from,
                    page[1] + (page[2] - page[1]) * to, page[0] + (page[3] - page[0]) * to};
    };
    const Quad belowTheBand = across(0.2, 1.0);
    const Quad tableBox = box(900, 120, 260, 180);
    const Quad photoBox = box(300, 250, 120, 150);
    // The page's bottom carried on down over the bare table.
    const Quad pastTheFoot = {page[0], page[1], page[2] + cv::Point2d(0, 70),
                              page[3] + cv::Point2d(0, 70)};
    cv::Mat picture(H, W, CV_8UC4, cv::Scalar(70, 70, 70, 255));
    const auto fill = [&](const Quad& q, cv::Scalar colour) {
        cv::fillPoly(picture, std::vector<std::vector<cv::Point>>{fixedPoint(q)}, colour,
                     cv::LINE_AA, 4);
    };
    fill(page, {235, 235, 235, 255});
    fill(across(0, 0.2), {150, 60, 40, 255});
    fill(photoBox, {120, 140, 160, 255});
    fill(tableBox, {170, 170, 170, 255});
    // The mask's bands over a blurred page, a region running on from the page over the table,
    // mostly on the page or mostly off it.
    const std::vector<Quad> bands = {across(0.3, 0.42), across(0.65, 0.77)};
    const Quad partlyOnThePage = box(560, 200, 300, 360);
    const Quad mostlyOffThePage = box(580, 200, 520, 360);
    const Quad speck = box(1000, 180, 40, 40);
    struct Case {
        const char* name;
        std::vector<Quad> mask;
        std::vector<ScoredQuad> lined;
        std::optional<std::size_t> chosen;
    };
    const Case cases[] = {
        {"pageTheMaskSplitInBands", bands, {{tableBox, 0.99}, {page, 0.98}}, 1},
        {"pageOnWeakerEdges", bands, {{page, 0.85}}, std::nullopt},
        {"onlyABoxBesideThePage", bands, {{tableBox, 0.99}}, std::nullopt},
        {"sideOnTheBareTable", bands, {{pastTheFoot, 0.97}}, std::nullopt},
        // About as convincing as the box below the header band's foot, the page is larger.
        {"pageAndTheBoxBelowItsBand", bands, {{belowTheBand, 0.99}, {page, 0.97}}, 1},
        {"regionRunningOnPastThePage", {partlyOnThePage}, {{page, 0.98}}, 0},
        {"regionMostlyOffThePage", {mostlyOffThePage}, {{page, 0.98}}, std::nullopt},
        // The mask sure of the whole page: boxes printed on it were judged by the mask already.
        {"boxOnAPageTheMaskSaw", {page}, {{photoBox, 1.0}}, std::nullopt},
        {"pageBelowTheBandTheMaskSawWhole", {page}, {{belowTheBand, 0.99}}, std::nullopt},
        // A speck the mask half believes in a box on the table is no part of a document.
        {"speckInABox", {speck}, {{tableBox, 0.99}}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto chosen =
            outlineTheMaskSawInPart(fineMask(probabilityOf(c.mask, W, H)), picture, W, H, c.lined);
        ASSERT_EQ(chosen.has_value(), c.chosen.has_value()) << c.name;
        if (!chosen)
            continue;
        EXPECT_LE(worstCornerError(chosen->quad, c.lined[*c.chosen].quad), 1e-9) << c.name;
        EXPECT_EQ(chosen->confidence, c.lined[*c.chosen].confidence) << c.name;
    }
}

}  // namespace
