#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <opencv2/imgproc.hpp>

#include "platform/image/ImageCv.h"
#include "support/PageUnderUnevenLight.h"
#include "tolvarenzo/platform/imaging/Image.h"

namespace {

using namespace tolvarenzo::platform;
using imaging::ImagePropertyOrientation;

// A bitmap whose every pixel is unique: blue = x, green = y, red = 7.
ui::Bitmap numbered(int width, int height) {
    cv::Mat m(height, width, CV_8UC4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) m.at<cv::Vec4b>(y, x) = cv::Vec4b(x, y, 7, 255);
    return ui::bitmapAdoptingMat(m);
}

cv::Vec4b pixel(const ui::Bitmap& b, int x, int y) {
    const auto* p = b.row(y) + static_cast<std::size_t>(x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

struct OrientationCase {
    std::uint32_t raw;
    int width, height;         // upright size of a 3×2 stored image
    cv::Point storedTopLeft;   // where stored (0, 0) shows upright
    cv::Point storedTopRight;  // where stored (2, 0) shows upright
};

TEST(ImagingOrientation, turnsStoredPixelsUprightForAllEightOrientations) {
    const OrientationCase cases[] = {
        {1, 3, 2, {0, 0}, {2, 0}},  // up
        {2, 3, 2, {2, 0}, {0, 0}},  // up mirrored: left and right exchanged
        {3, 3, 2, {2, 1}, {0, 1}},  // down: half turn
        {4, 3, 2, {0, 1}, {2, 1}},  // down mirrored: top and bottom exchanged
        {5, 2, 3, {0, 0}, {0, 2}},  // left mirrored: transposed
        {6, 2, 3, {1, 0}, {1, 2}},  // right: turned a quarter clockwise
        {7, 2, 3, {1, 2}, {1, 0}},  // right mirrored: transverse
        {8, 2, 3, {0, 2}, {0, 0}},  // left: turned a quarter anticlockwise
    };
    const auto stored = imaging::Image::withBitmap(numbered(3, 2));
    for (const auto& c : cases) {
        const auto upright =
            stored.oriented(*imaging::fromRawValue<ImagePropertyOrientation>(c.raw));
        ASSERT_EQ(upright.width(), c.width) << c.raw;
        ASSERT_EQ(upright.height(), c.height) << c.raw;
        EXPECT_EQ(upright.extent(), graphics::Rect(0, 0, c.width, c.height)) << c.raw;
        EXPECT_EQ(pixel(upright.bitmap(), c.storedTopLeft.x, c.storedTopLeft.y),
                  cv::Vec4b(0, 0, 7, 255))
            << c.raw;
        EXPECT_EQ(pixel(upright.bitmap(), c.storedTopRight.x, c.storedTopRight.y),
                  cv::Vec4b(2, 0, 7, 255))
            << c.raw;
    }
    EXPECT_FALSE(imaging::fromRawValue<ImagePropertyOrientation>(0));
    EXPECT_FALSE(imaging::fromRawValue<ImagePropertyOrientation>(9));
}

TEST(ImagingImage, aPlatformImageGivesItsStoredPixelsWithoutItsOrientation) {
    const auto image = ui::Image::withBitmap(numbered(3, 2), 2.0, ui::ImageOrientation::right);
    const auto processed = imaging::Image::withImage(image);
    ASSERT_TRUE(processed);
    EXPECT_EQ(processed->extent(), graphics::Rect(0, 0, 3, 2));
    EXPECT_FALSE(imaging::Image::withImage(ui::Image::withBitmap(ui::Bitmap{})));
}

TEST(ImagingContext, rendersRectanglesCountedFromTheBottom) {
    const auto image = imaging::Image::withBitmap(numbered(4, 3));
    const imaging::Context context;
    const auto whole = context.createBitmap(image, image.extent());
    ASSERT_TRUE(whole);
    EXPECT_EQ(std::memcmp(whole->row(2), image.bitmap().row(2), 16), 0);
    // y 0...1 is the bottom row, which is the last row in memory.
    const auto bottom = context.createBitmap(image, graphics::Rect(1, 0, 2, 1));
    ASSERT_TRUE(bottom);
    EXPECT_EQ(bottom->width, 2);
    EXPECT_EQ(bottom->height, 1);
    EXPECT_EQ(pixel(*bottom, 0, 0), cv::Vec4b(1, 2, 7, 255));
    EXPECT_FALSE(context.createBitmap(image, graphics::Rect(10, 10, 2, 2)));
}

// The document as it lies flat: a pattern every pixel of which can be recognised.
cv::Mat documentPattern(int width, int height) {
    cv::Mat m(height, width, CV_8UC4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            m.at<cv::Vec4b>(y, x) =
                cv::Vec4b(static_cast<uchar>(x * 255 / width), static_cast<uchar>(y * 255 / height),
                          ((x / 16 + y / 16) % 2) ? 230 : 30, 255);
    return m;
}

TEST(ImagingPerspective, anAxisAlignedQuadrilateralIsExactlyTheCrop) {
    const auto image = imaging::Image::withBitmap(numbered(40, 30));
    // Top-left-origin crop x 5..25, y 4..14 is bottom-left-origin y 16..26.
    const auto out = imaging::perspectiveCorrected(image, {5, 26}, {25, 26}, {5, 16}, {25, 16});
    ASSERT_TRUE(out);
    ASSERT_EQ(out->width(), 20);
    ASSERT_EQ(out->height(), 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(pixel(out->bitmap(), x, y), pixel(image.bitmap(), x + 5, y + 4));
}

TEST(ImagingPerspective, straightensAKnownQuadrilateral) {
    const int docW = 300;
    const int docH = 200;
    const cv::Mat doc = documentPattern(docW, docH);
    // Lay the document into a larger photograph with a keystone (top-left-origin pixels).
    const std::array<cv::Point2f, 4> placed = {cv::Point2f(140, 60), cv::Point2f(420, 90),
                                               cv::Point2f(400, 330), cv::Point2f(120, 290)};
    const std::array<cv::Point2f, 4> flat = {
        cv::Point2f(-0.5f, -0.5f), cv::Point2f(docW - 0.5f, -0.5f),
        cv::Point2f(docW - 0.5f, docH - 0.5f), cv::Point2f(-0.5f, docH - 0.5f)};
    std::array<cv::Point2f, 4> placedCv;
    for (int i = 0; i < 4; ++i) placedCv[i] = placed[i] - cv::Point2f(0.5f, 0.5f);
    cv::Mat photo(400, 560, CV_8UC4, cv::Scalar(90, 60, 40, 255));
    cv::warpPerspective(doc, photo, cv::getPerspectiveTransform(flat.data(), placedCv.data()),
                        photo.size(), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
    const auto image = imaging::Image::withBitmap(ui::bitmapAdoptingMat(photo));

    const double h = 400;
    const auto bl = [h](cv::Point2f p) { return graphics::Point{p.x, h - p.y}; };
    const auto out = imaging::perspectiveCorrected(image, bl(placed[0]), bl(placed[1]),
                                                   bl(placed[3]), bl(placed[2]));
    ASSERT_TRUE(out);
    // The longer of each pair of opposite sides.
    EXPECT_EQ(out->width(),
              static_cast<int>(std::round(
                  std::max(cv::norm(placed[1] - placed[0]), cv::norm(placed[2] - placed[3])))));
    EXPECT_EQ(out->height(),
              static_cast<int>(std::round(
                  std::max(cv::norm(placed[3] - placed[0]), cv::norm(placed[2] - placed[1])))));
    cv::Mat expected;
    cv::resize(doc, expected, cv::Size(out->width(), out->height()), 0, 0, cv::INTER_LINEAR);
    const cv::Mat got = ui::matFromBitmap(out->bitmap());
    // Compare away from the pattern's hard checker edges, where resampling differs most.
    const cv::Rect inner(4, 4, got.cols - 8, got.rows - 8);
    cv::Mat diff;
    cv::absdiff(got(inner), expected(inner), diff);
    const cv::Scalar mean = cv::mean(diff);
    EXPECT_LT(mean[0], 3.0);   // blue: x ramp
    EXPECT_LT(mean[1], 3.0);   // green: y ramp
    EXPECT_LT(mean[2], 20.0);  // red: checkers
}

TEST(ImagingPerspective, rejectsQuadrilateralsThatCannotBeStraightened) {
    const auto image = imaging::Image::withBitmap(numbered(40, 30));
    const double nan = std::nan("");
    EXPECT_FALSE(imaging::perspectiveCorrected(image, {5, 5}, {5, 5}, {5, 5}, {5, 5}));
    EXPECT_FALSE(imaging::perspectiveCorrected(image, {nan, 26}, {25, 26}, {5, 16}, {25, 16}));
    EXPECT_FALSE(imaging::perspectiveCorrected(image, {0, 1e9}, {1e9, 1e9}, {0, 0}, {1e9, 0}));
    EXPECT_FALSE(imaging::perspectiveCorrected(imaging::Image::withBitmap(ui::Bitmap{}), {5, 26},
                                               {25, 26}, {5, 16}, {25, 16}));
}

TEST(ImagingThreshold, mapsLumaThroughASmoothStepBetweenTheEdges) {
    // Colours whose luma lies below, at, between and above the edges 0.25 and 0.75.
    const cv::Vec4b colours[] = {
        {0, 0, 0, 255},       {255, 255, 255, 0},   {64, 64, 64, 255}, {128, 128, 128, 255},
        {0, 255, 0, 255},     {0, 0, 255, 255},     {255, 0, 0, 255},  {150, 160, 170, 255},
        {191, 191, 191, 255}, {100, 110, 120, 128},
    };
    const int n = static_cast<int>(std::size(colours));
    cv::Mat m(1, n, CV_8UC4);
    for (int i = 0; i < n; ++i) m.at<cv::Vec4b>(0, i) = colours[i];
    const auto out =
        imaging::lumaThreshold(imaging::Image::withBitmap(ui::bitmapAdoptingMat(m)), 0.25, 0.75);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->width(), n);
    for (int i = 0; i < n; ++i) {
        const auto c = colours[i];
        const double luma = (0.2126 * c[2] + 0.7152 * c[1] + 0.0722 * c[0]) / 255.0;
        const double t = std::clamp((luma - 0.25) / 0.5, 0.0, 1.0);
        const double expected = t * t * (3 - 2 * t) * 255.0;
        const auto got = pixel(out->bitmap(), i, 0);
        EXPECT_NEAR(got[0], expected, 0.51) << i;
        EXPECT_EQ(got[0], got[1]) << i;
        EXPECT_EQ(got[0], got[2]) << i;
        EXPECT_EQ(got[3], 255) << i;  // opaque whatever came in
    }
    // The ends and the middle, exactly.
    EXPECT_EQ(pixel(out->bitmap(), 0, 0)[0], 0);
    EXPECT_EQ(pixel(out->bitmap(), 1, 0)[0], 255);
    EXPECT_EQ(pixel(out->bitmap(), 2, 0)[0], 0);  // luma 0.251 is just above the lower edge
    EXPECT_FALSE(imaging::lumaThreshold(imaging::Image::withBitmap(ui::Bitmap{}), 0.25, 0.75));
}

// Under a fall of light and a shadow the paper still comes out white and the print black; the
// plain step leaves most of that paper grey.
TEST(ImagingLevelledThreshold, evensOutTheLightBeforeTheStep) {
    const auto page = tolvarenzo::testing::photographedPage(true);
    const auto picture = imaging::Image::withBitmap(page.picture);
    const auto levelled = imaging::levelledLumaThreshold(picture, 0.25, 0.75);
    ASSERT_TRUE(levelled);
    const auto shares = tolvarenzo::testing::inkAndPaper(levelled->bitmap(), page.print);
    EXPECT_GE(shares.whitePaper, 0.9);
    EXPECT_GE(shares.blackPrint, 0.9);
    const auto plain = imaging::lumaThreshold(picture, 0.25, 0.75);
    ASSERT_TRUE(plain);
    EXPECT_LT(tolvarenzo::testing::inkAndPaper(plain->bitmap(), page.print).whitePaper, 0.5);
}

// Pictures with nothing to even out come out exactly as the plain step gives them: a page lit
// evenly, grey patches on white paper (each maps through the step on its own), a large grey
// photograph on a card, and dark pictures with no paper at all, which must not be brightened
// into white.
TEST(ImagingLevelledThreshold, leavesEvenlyLitPagesAndDarkPicturesAsThePlainStep) {
    const auto patches = [] {
        cv::Mat m(120, 160, CV_8UC4, cv::Scalar::all(255));
        const cv::Scalar greys[] = {cv::Scalar(128, 128, 128, 255), cv::Scalar(0, 255, 0, 255),
                                    cv::Scalar(64, 64, 64, 255), cv::Scalar(0, 0, 255, 255)};
        for (int i = 0; i < 4; ++i) m(cv::Rect(10 + 36 * i, 50, 12, 12)).setTo(greys[i]);
        return ui::bitmapAdoptingMat(m);
    }();
    const auto darkCard = [] {
        cv::Mat m(80, 100, CV_8UC4, cv::Scalar(0, 0, 255, 255));  // red over blue
        m(cv::Rect(0, 40, 100, 40)).setTo(cv::Scalar(255, 0, 0, 255));
        return ui::bitmapAdoptingMat(m);
    }();
    const auto dimGrey = [] {
        cv::Mat m(60, 60, CV_8UC4, cv::Scalar(60, 60, 60, 255));  // luma 0.24
        m(cv::Rect(20, 20, 20, 20)).setTo(cv::Scalar(10, 10, 10, 255));
        return ui::bitmapAdoptingMat(m);
    }();
    // A card with a grey photograph far wider than any print: content behind sharp edges, not
    // a shadow.
    const auto card = [] {
        cv::Mat m(300, 400, CV_8UC4, cv::Scalar::all(245));
        m(cv::Rect(30, 40, 150, 200)).setTo(cv::Scalar(120, 140, 150, 255));
        cv::circle(m, cv::Point(105, 120), 40, cv::Scalar(110, 150, 210, 255), cv::FILLED);
        return ui::bitmapAdoptingMat(m);
    }();
    const struct {
        const char* name;
        ui::Bitmap picture;
    } cases[] = {
        {"page lit evenly", tolvarenzo::testing::photographedPage(false).picture},
        {"card with a photograph", card},
        {"grey patches on white", patches},
        {"red over blue", darkCard},
        {"dim grey", dimGrey},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto picture = imaging::Image::withBitmap(c.picture);
        const auto levelled = imaging::levelledLumaThreshold(picture, 0.25, 0.75);
        const auto plain = imaging::lumaThreshold(picture, 0.25, 0.75);
        ASSERT_TRUE(levelled && plain);
        const cv::Mat a = ui::matFromBitmap(levelled->bitmap());
        const cv::Mat b = ui::matFromBitmap(plain->bitmap());
        ASSERT_EQ(a.size(), b.size());
        EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0);
    }
    EXPECT_FALSE(
        imaging::levelledLumaThreshold(imaging::Image::withBitmap(ui::Bitmap{}), 0.25, 0.75));
    EXPECT_FALSE(
        imaging::levelledLumaThreshold(imaging::Image::withBitmap(darkCard), std::nan(""), 0.75));
}

}  // namespace

namespace {

// The correction of a turned image reads the stored pixels through the turn: it must give what
// correcting the pixels turned beforehand gives, for every turn.
TEST(ImagingPerspective, aTurnedImageCorrectsAsIfItsPixelsHadBeenTurnedFirst) {
    const auto stored = imaging::Image::withBitmap(ui::bitmapAdoptingMat(documentPattern(60, 40)));
    for (std::uint32_t raw = 1; raw <= 8; ++raw) {
        SCOPED_TRACE(raw);
        const auto lazy = stored.oriented(*imaging::fromRawValue<ImagePropertyOrientation>(raw));
        // The same turn made eagerly: a bitmap that is upright already.
        const auto eager = imaging::Image::withBitmap(lazy.bitmap());
        ASSERT_EQ(eager.width(), lazy.width());
        // A skewed outline well inside either shape (bottom-left origin).
        const graphics::Point tl{4, lazy.height() - 3.0},
            tr{lazy.width() - 5.0, lazy.height() - 6.0}, bl{6, 5}, br{lazy.width() - 3.0, 3};
        const auto fromLazy = imaging::perspectiveCorrected(lazy, tl, tr, bl, br);
        const auto fromEager = imaging::perspectiveCorrected(eager, tl, tr, bl, br);
        ASSERT_TRUE(fromLazy && fromEager);
        ASSERT_EQ(fromLazy->width(), fromEager->width());
        ASSERT_EQ(fromLazy->height(), fromEager->height());
        const cv::Mat a = ui::matFromBitmap(fromLazy->bitmap());
        const cv::Mat b = ui::matFromBitmap(fromEager->bitmap());
        EXPECT_LE(cv::norm(a, b, cv::NORM_INF), 2.0);
    }
}

TEST(ImagingContext, theWholeExtentSharesThePixels) {
    const auto image = imaging::Image::withBitmap(numbered(4, 3));
    const auto whole = imaging::Context().createBitmap(image, image.extent());
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->pixels.get(), image.bitmap().pixels.get());
}

TEST(ImagingResize, shrinksByAveragingAndRefusesEmptySizes) {
    // Two-pixel-wide stripes of 0 and 200: halving averages each pair to 100.
    cv::Mat m(4, 8, CV_8UC4);
    for (int x = 0; x < 8; ++x) m.col(x).setTo(cv::Scalar::all(x % 2 ? 200 : 0));
    m.reshape(1, 4 * 8).col(3).setTo(255);
    const auto image = imaging::Image::withBitmap(ui::bitmapAdoptingMat(m));
    const auto half = imaging::resized(image, 4, 2);
    ASSERT_TRUE(half);
    EXPECT_EQ(half->width(), 4);
    EXPECT_EQ(half->height(), 2);
    EXPECT_EQ(pixel(half->bitmap(), 1, 1), cv::Vec4b(100, 100, 100, 255));
    for (const auto& size : {cv::Size(0, 2), cv::Size(4, 0), cv::Size(-1, 5)}) {
        EXPECT_FALSE(imaging::resized(image, size.width, size.height));
    }
    EXPECT_FALSE(imaging::resized(imaging::Image::withBitmap(ui::Bitmap{}), 2, 2));
}

}  // namespace
