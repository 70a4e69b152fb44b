#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "platform/image/ImageCv.h"
#include "scanning/PreviewOutline.h"
#include "scanning/ShutterButton.h"
#include "scanning/SymbolImage.h"
#include "scanning/ThresholdedImage.h"
#include "support/PageUnderUnevenLight.h"
#include "tolvarenzo/platform/graphics/Animation.h"
#include "tolvarenzo/platform/ui/FeedbackGenerator.h"
#include "tolvarenzo/platform/ui/ImageNamed.h"
#include "tolvarenzo/platform/ui/SystemSymbols.h"

namespace tolvarenzo::testing {
namespace {

namespace ui = platform::ui;
namespace graphics = platform::graphics;

// On an evenly lit white page, luma at or below 0.25 is black, at or above 0.75 white, a smooth
// step between.
TEST(ThresholdedImageTest, MapsLumaThroughTheSmoothStep) {
    struct Case {
        cv::Scalar bgra;
        int expected;
    };
    const Case cases[] = {
        {{255, 255, 255, 255}, 255},  // white paper
        {{0, 0, 0, 255}, 0},          // black ink
        {{0, 0, 255, 255}, 0},        // red: luma 0.2126
        {{0, 255, 0, 255}, 251},      // green: luma 0.7152, step 0.986
        {{128, 128, 128, 255}, 129},  // mid grey, luma 0.502: step 0.506
        {{64, 64, 64, 128}, 0},       // luma 0.251, half transparent: opaque black
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // A patch of the colour on a white page.
        cv::Mat m(60, 80, CV_8UC4, cv::Scalar::all(255));
        m(cv::Rect(37, 27, 6, 6)).setTo(c.bgra);
        const auto out = thresholdedImage(ui::Image::withBitmap(ui::bitmapAdoptingMat(m)));
        ASSERT_TRUE(out);
        const auto* p = out->bitmap().pixel(40, 30);
        EXPECT_NEAR(p[0], c.expected, 1);
        EXPECT_EQ(p[0], p[1]);
        EXPECT_EQ(p[1], p[2]);
        EXPECT_EQ(p[3], 255);
    }
    EXPECT_FALSE(thresholdedImage(ui::Image::withBitmap(ui::Bitmap{})));
}

// A page photographed under a fall of light and a shadow: white paper and black print, where
// the step alone leaves most of the paper grey.
TEST(ThresholdedImageTest, EvensOutTheLightSoThePaperIsWhite) {
    const auto page = photographedPage(true);
    const auto out = thresholdedImage(ui::Image::withBitmap(page.picture));
    ASSERT_TRUE(out);
    const auto shares = inkAndPaper(out->bitmap(), page.print);
    EXPECT_GE(shares.whitePaper, 0.9);
    EXPECT_GE(shares.blackPrint, 0.9);
}

TEST(ThresholdedImageTest, WorksOnTheUprightPicture) {
    // Stored 4 × 2, white left half; tagged right it stands 2 × 4 with white on top.
    cv::Mat m(2, 4, CV_8UC4, cv::Scalar(0, 0, 0, 255));
    m(cv::Rect(0, 0, 2, 2)).setTo(cv::Scalar::all(255));
    const auto out = thresholdedImage(
        ui::Image::withBitmap(ui::bitmapAdoptingMat(m), 1.0, ui::ImageOrientation::right));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->pixelWidth(), 2);
    EXPECT_EQ(out->pixelHeight(), 4);
    EXPECT_EQ(out->bitmap().pixel(0, 0)[0], 255);
    EXPECT_EQ(out->bitmap().pixel(0, 3)[0], 0);
}

// A 1920 × 1080 frame under a 390 × 844 portrait preview: turned a quarter clockwise and
// scaled by max(390 / 1080, 844 / 1920) to fill it, so it overhangs the sides by 42.375.
TEST(PreviewOutlineTest, TheFrameFillsA390By844ViewTurnedAndCentred) {
    const Quadrilateral frame{{0, 0}, {1920, 0}, {1920, 1080}, {0, 1080}};
    const auto shown =
        previewOutline(frame, graphics::Size{1920, 1080}, graphics::Rect{0, 0, 390, 844});
    const std::pair<graphics::Point, graphics::Point> corners[] = {
        {shown.topLeft, {432.375, 0}},
        {shown.topRight, {432.375, 844}},
        {shown.bottomRight, {-42.375, 844}},
        {shown.bottomLeft, {-42.375, 0}},
    };
    for (const auto& [got, want] : corners) {
        EXPECT_NEAR(got.x, want.x, 1e-9);
        EXPECT_NEAR(got.y, want.y, 1e-9);
    }
}

// Where the platform offers system symbols they are used and the bundle is never read;
// elsewhere the bundle's own drawing is.
TEST(SymbolImageTest, SystemSymbolsWhereOfferedElseTheBundlesIcons) {
    const auto bundle = platform::foundation::Bundle::framework();
    const auto fromBundle = symbolImage("rotate.right", "rotate", bundle);
    ASSERT_TRUE(fromBundle);
    EXPECT_FALSE(symbolImage("rotate.right", "no-such-icon", bundle));

    std::vector<std::string> asked;
    const auto symbol = ui::Image::withBitmap(ui::Bitmap::make(3, 3), 3.0);
    ui::setSystemSymbolProvider([&](std::string_view name) -> std::optional<ui::Image> {
        asked.emplace_back(name);
        return name == "rotate.right" ? std::optional<ui::Image>(symbol) : std::nullopt;
    });
    const platform::foundation::Bundle nowhere(std::filesystem::path("/nonexistent"));
    const auto fromSystem = symbolImage("rotate.right", "rotate", nowhere);
    ASSERT_TRUE(fromSystem);
    EXPECT_TRUE(fromSystem->identical(symbol));
    EXPECT_FALSE(symbolImage("wand.and.rays.inverse", "enhance", bundle));
    ui::setSystemSymbolProvider(nullptr);
    EXPECT_EQ(asked, (std::vector<std::string>{"rotate.right", "wand.and.rays.inverse"}));
}

// The four fallback icons are drawn for both densities: a 25-point icon at 1x and 2x, with
// something opaque in it.
TEST(SymbolImageTest, EveryFallbackIconHasBothDensities) {
    const auto bundle = platform::foundation::Bundle::framework();
    for (const char* name : {"flash", "flashUnavailable", "enhance", "rotate"}) {
        SCOPED_TRACE(name);
        for (const double scale : {1.0, 2.0}) {
            const auto icon = ui::imageNamed(name, bundle, scale);
            ASSERT_TRUE(icon);
            EXPECT_EQ(icon->scale(), scale);
            EXPECT_EQ(icon->size(), (ui::ImageSize{25, 25}));
            const cv::Mat alpha = [&] {
                std::vector<cv::Mat> channels;
                cv::split(ui::matFromBitmap(icon->bitmap()), channels);
                return channels[3];
            }();
            EXPECT_GT(cv::countNonZero(alpha), 25 * scale * scale);
        }
    }
}

TEST(ShutterButtonTest, ARingAndADiscWithAGapBetween) {
    auto button = ShutterButton::make({0, 0, 65, 65});
    button->layoutSubviews();
    const auto ring = button->outterRingLayer()->path()->bounds();
    const auto disc = button->innerCircleLayer()->path()->bounds();
    EXPECT_EQ(ring, graphics::Rect(0, 0, 65, 65));
    EXPECT_NEAR(disc.minX(), 8.125, 1e-9);
    EXPECT_NEAR(disc.width(), 48.75, 1e-9);
    // The ring's hole: its second subpath, 52 wide from 6.5.
    std::vector<graphics::BezierPath> subpaths;
    for (const auto& e : button->outterRingLayer()->path()->elements()) {
        using Type = graphics::BezierPath::ElementType;
        if (e.type == Type::moveTo) {
            subpaths.emplace_back();
            subpaths.back().moveTo(e.points[0]);
        } else if (e.type == Type::lineTo) {
            subpaths.back().addLineTo(e.points[0]);
        } else if (e.type == Type::curveTo) {
            subpaths.back().addCurveTo(e.points[2], e.points[0], e.points[1]);
        }
    }
    ASSERT_EQ(subpaths.size(), 2u);
    const auto& hole = subpaths[1];
    EXPECT_NEAR(hole.bounds().minX(), 6.5, 1e-9);
    EXPECT_NEAR(hole.bounds().width(), 52, 1e-9);
    EXPECT_EQ(button->outterRingLayer()->fillColor(), graphics::Color::white());
    EXPECT_TRUE(button->isAccessibilityElement());
}

// Pressing shrinks only the disc, in a keyframe run that stays; releasing grows it back. Each
// change fires one light impact; setting the same value does nothing.
TEST(ShutterButtonTest, PressAndReleaseAnimateTheDiscAndFireOneImpactEach) {
    auto button = ShutterButton::make({0, 0, 65, 65});
    auto& feedback = ui::FeedbackRecorder::shared();
    feedback.clear();
    const auto impacts = [&] {
        int n = 0;
        for (const auto& e : feedback.events()) {
            n += e.kind == ui::FeedbackEvent::Kind::impact ? 1 : 0;
        }
        return n;
    };
    struct Step {
        bool highlighted;
        std::vector<double> factors;
        double duration;
    };
    const Step steps[] = {{true, {1.0, 0.9, 0.93, 0.9}, 0.35}, {false, {0.9, 1.0}, 0.1}};
    int expectedImpacts = 0;
    for (const auto& s : steps) {
        button->setHighlighted(s.highlighted);
        ++expectedImpacts;
        const auto animation = button->innerCircleLayer()->animation("transform");
        ASSERT_TRUE(animation);
        ASSERT_EQ(animation->values.size(), s.factors.size());
        for (std::size_t i = 0; i < s.factors.size(); ++i) {
            const auto t = std::get<graphics::AffineTransform>(animation->values[i]);
            EXPECT_EQ(t, graphics::AffineTransform::makeScale(s.factors[i], s.factors[i]));
        }
        EXPECT_EQ(animation->duration, s.duration);
        EXPECT_FALSE(animation->isRemovedOnCompletion);
        EXPECT_EQ(animation->fillMode, graphics::FillMode::forwards);
        EXPECT_FALSE(button->outterRingLayer()->animation("transform"));
        EXPECT_EQ(impacts(), expectedImpacts);
        button->setHighlighted(s.highlighted);
        EXPECT_EQ(impacts(), expectedImpacts);
    }
}

}  // namespace
}  // namespace tolvarenzo::testing
