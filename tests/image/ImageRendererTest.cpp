/*
 * Checks ImageRenderer, which makes a canvas of a point size at a format's scale, runs a drawing
 * closure on a RendererContext and returns the result as an Image. The tests draw small pictures
 * of solid blocks built by blocks() and sample single pixels with at() and expectNear. Each
 * sampled pixel sits well inside one block, so blended edges do not matter. The cases cover
 * stretching into a rect, all eight orientations, opaque and clear canvases, rotation about the
 * centre, composed transforms with alpha fills, degenerate transforms, and pixel-size rounding
 * with the sizes it rejects.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <opencv2/core.hpp>
#include <vector>

#include "platform/image/ImageCv.h"
#include "tolvarenzo/platform/ui/ImageRenderer.h"

namespace tolvarenzo::platform::ui {
namespace {

// Colours are in BGRA order, as the bitmaps store them; kClear is the untouched state of a canvas
// that is not opaque.
const cv::Vec4b kRed(0, 0, 255, 255);
const cv::Vec4b kGreen(0, 255, 0, 255);
const cv::Vec4b kBlue(255, 0, 0, 255);
const cv::Vec4b kWhite(255, 255, 255, 255);
const cv::Vec4b kClear(0, 0, 0, 0);

// Solid blocks of `block` pixels: colours[row][column].
Image blocks(const std::vector<std::vector<cv::Vec4b>>& colours, int block, double scale = 1.0,
             ImageOrientation orientation = ImageOrientation::up) {
    // colours must hold at least one row, and each row as many entries as the first. Each entry
    // fills block x block pixels, so 2 x 2 colours at block 2 give a 4 x 4 bitmap.
    const int rows = static_cast<int>(colours.size());
    const int cols = static_cast<int>(colours[0].size());
    cv::Mat mat(rows * block, cols * block, CV_8UC4);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c)
            mat(cv::Rect(c * block, r * block, block, block)).setTo(colours[r][c]);
    }
    return Image::withBitmap(bitmapFromMat(mat), scale, orientation);
}

cv::Vec4b at(const Image& image, int x, int y) {
    // Mats index row first, so x and y are swapped here.
    return matFromBitmap(image.bitmap()).at<cv::Vec4b>(y, x);
}

void expectNear(const cv::Vec4b& actual, const cv::Vec4b& expected, int tolerance,
                const char* what) {
    // Every channel, alpha included, must lie within the tolerance; failures name the sample and
    // the channel.
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(actual[c], expected[c], tolerance) << what << " channel " << c;
}

TEST(ImageRenderer, DrawStretchesThePictureIntoTheRect) {
    const Image quadrants = blocks({{kRed, kGreen}, {kBlue, kWhite}}, 2);  // 4 x 4 pixels
    // 10 x 8 points at scale 2: a 20 x 16 pixel canvas; the picture goes into (2, 2, 6, 4).
    auto drawn = ImageRenderer({10, 8}, {2.0, false}).image([&](RendererContext& ctx) {
        ctx.draw(quadrants, {2, 2, 6, 4});
    });
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->pixelWidth(), 20);
    EXPECT_EQ(drawn->pixelHeight(), 16);
    EXPECT_EQ(drawn->scale(), 2.0);
    EXPECT_EQ(drawn->size(), (ImageSize{10, 8}));
    EXPECT_EQ(drawn->imageOrientation(), ImageOrientation::up);
    // The rect covers pixels x 4..16, y 4..12; the quadrants are 6 x 4 pixels each.
    expectNear(at(*drawn, 6, 5), kRed, 2, "top left");
    expectNear(at(*drawn, 14, 5), kGreen, 2, "top right");
    expectNear(at(*drawn, 6, 10), kBlue, 2, "bottom left");
    expectNear(at(*drawn, 14, 10), kWhite, 2, "bottom right");
    // Pixels outside the rect must stay exactly clear, because the canvas starts transparent and
    // draw touches only its rect.
    expectNear(at(*drawn, 1, 1), kClear, 0, "outside");
    expectNear(at(*drawn, 18, 14), kClear, 0, "outside");
}

TEST(ImageRenderer, DrawHonoursOrientationForAllEight) {
    // A 3 x 2 picture of distinct colours, one pixel each, drawn 1:1 must equal the pixels
    // turned upright.
    cv::Mat stored(2, 3, CV_8UC4);
    // Each of the six pixels gets its own colour; pixel 4 (row 1, column 1), for example, is (160,
    // 130, 28, 255), so any misplaced pixel shows.
    for (int i = 0; i < 6; ++i)
        stored.at<cv::Vec4b>(i / 3, i % 3) = cv::Vec4b(i * 40, 250 - i * 30, i * 7, 255);
    // Each raw value 0..7 names an orientation, so the optional is filled for every pass.
    for (int raw = 0; raw < 8; ++raw) {
        const auto orientation = *fromRawValue<ImageOrientation>(raw);
        const Image image = Image::withBitmap(bitmapFromMat(stored), 1.0, orientation);
        const ImageSize size = image.size();
        // The canvas takes the oriented size, so sideways orientations give a 2 x 3 canvas.
        // Drawing over the whole canvas maps the picture 1:1, which allows an exact match.
        auto drawn = ImageRenderer(size).image([&](RendererContext& ctx) {
            ctx.draw(image, {0, 0, size.width, size.height});
        });
        ASSERT_TRUE(drawn);
        EXPECT_EQ(cv::norm(matFromBitmap(drawn->bitmap()), uprightMat(image), cv::NORM_INF), 0.0)
            << "orientation " << raw;
    }
}

TEST(ImageRenderer, OpaqueCanvasStartsBlackAndFlattensAlpha) {
    // A single 4 x 4 block of white at alpha 128.
    const Image halfWhite = blocks({{cv::Vec4b(255, 255, 255, 128)}}, 4);
    struct Case {
        bool opaque;
        cv::Vec4b drawn;
        cv::Vec4b untouched;
    };
    // On the opaque canvas the half-white lies over black, giving about 255 * 128 / 255 = 128 grey
    // at alpha 255, and untouched pixels are opaque black. On the clear canvas the drawn pixel
    // keeps full white at alpha 128, so colours are not stored premultiplied, and untouched pixels
    // stay clear.
    for (const Case& c : {Case{true, {128, 128, 128, 255}, {0, 0, 0, 255}},
                          Case{false, {255, 255, 255, 128}, kClear}}) {
        // With the 8 x 4 point canvas the block covers x 0..4, and pixel (6, 2) lies in the
        // untouched right half.
        auto image = ImageRenderer({8, 4}, {1.0, c.opaque}).image([&](RendererContext& ctx) {
            ctx.draw(halfWhite, {0, 0, 4, 4});
        });
        ASSERT_TRUE(image);
        expectNear(at(*image, 2, 2), c.drawn, 2, c.opaque ? "opaque drawn" : "clear drawn");
        expectNear(at(*image, 6, 2), c.untouched, 0,
                   c.opaque ? "opaque untouched" : "clear untouched");
    }
}

TEST(ImageRenderer, QuarterTurnAboutTheCentreSwapsAxes) {
    // 40 x 20 points at scale 2: red left half, blue right half.
    const Image wide = blocks({{kRed, kBlue}}, 40, 2.0);
    ASSERT_EQ(wide.size(), (ImageSize{40, 20}));
    // A float near a quarter turn, widened to double, so its cosine is tiny but not zero.
    const double angle = static_cast<double>(1.5707963f);
    const double w = wide.size().width;
    const double h = wide.size().height;
    // These are the sides of the turned rectangle's bounding box. The tiny cosine term lands the
    // sums just above 20 and 40, and floor brings them back to whole points.
    const double turnedWidth =
        std::floor(std::abs(w * std::cos(angle)) + std::abs(h * std::sin(angle)));
    const double turnedHeight =
        std::floor(std::abs(w * std::sin(angle)) + std::abs(h * std::cos(angle)));
    ASSERT_EQ(turnedWidth, 20);
    ASSERT_EQ(turnedHeight, 40);

    auto turned = ImageRenderer({turnedWidth, turnedHeight}, wide.rendererFormat())
                      .image([&](RendererContext& ctx) {
                          // The order matters: moving the origin to the canvas centre, rotating,
                          // then drawing a rect centred on that origin turns the picture about its
                          // own centre.
                          ctx.translate(turnedWidth / 2, turnedHeight / 2);
                          ctx.rotate(angle);
                          ctx.draw(wide, {-w / 2, -h / 2, w, h});
                      });
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->size(), (ImageSize{20, 40}));
    EXPECT_EQ(turned->scale(), 2.0);
    // A clockwise quarter turn brings the left half to the top.
    expectNear(at(*turned, 20, 10), kRed, 2, "top");
    expectNear(at(*turned, 20, 70), kBlue, 2, "bottom");
    expectNear(at(*turned, 4, 30), kRed, 2, "near the left edge, upper half");
}

TEST(ImageRenderer, TransformsComposeAndFillBlends) {
    auto image = ImageRenderer({10, 10}).image([](RendererContext& ctx) {
        // Colours are red, green, blue and alpha fractions, so this fills the whole 10 x 10 canvas
        // opaque blue.
        ctx.fill({0, 0, 10, 10}, 0, 0, 1, 1);
        ctx.translate(5, 0);
        // The scale composes with the earlier translation and applies to the later fill only: x
        // maps to 5 + 0.5 * x, so 0..10 becomes 5..10.
        ctx.scale(0.5, 1);
        ctx.fill({0, 0, 10, 5}, 1, 0, 0, 0.5);  // covers x 5..10, y 0..5
    });
    ASSERT_TRUE(image);
    // Half red over blue gives about 128 red and 127 blue at full alpha, in BGRA order. The left
    // half and the rows below 5 keep the plain blue exactly.
    expectNear(at(*image, 7, 2), cv::Vec4b(127, 0, 128, 255), 2, "blended");
    expectNear(at(*image, 2, 2), cv::Vec4b(255, 0, 0, 255), 0, "blue only");
    expectNear(at(*image, 7, 7), cv::Vec4b(255, 0, 0, 255), 0, "blue below");
}

TEST(ImageRenderer, DegenerateTransformsDrawNothingButStillGiveAnImage) {
    const Image red = blocks({{kRed}}, 2);
    auto image = ImageRenderer({4, 4}).image([&](RendererContext& ctx) {
        ctx.fill({0, 0, 2, 4}, 0, 1, 0, 1);
        ctx.translate(std::numeric_limits<double>::quiet_NaN(), 0);  // ignored
        ctx.scale(0, 1);  // collapses everything drawn from now on
        ctx.draw(red, {0, 0, 4, 4});
        ctx.fill({0, 0, 4, 4}, 0, 0, 1, 1);
    });
    ASSERT_TRUE(image);
    // Pixel (1, 1) lies in the green fill made before the collapse. Pixel (3, 1) stays clear, so
    // neither the red draw nor the blue fill changed anything after the zero scale.
    expectNear(at(*image, 1, 1), kGreen, 0, "drawn before");
    expectNear(at(*image, 3, 1), kClear, 0, "after the collapse");
}

TEST(ImageRenderer, PixelSizeIsRoundedAndNothingWhenNoPixelsRemain) {
    struct Case {
        ImageSize size;
        ImageRendererFormat format;
        int width;  // 0: no image
        int height;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Pixel sizes round to the nearest whole number: 600.00008 gives 600, 0.5 gives 1 while 0.4
    // gives 0, and 3.3 points at scale 3 give 9.9, rounded to 10. Zero, negative and NaN sizes, a
    // zero scale and a 40000-point width give no image.
    const Case cases[] = {
        {{600.00008, 1000.00005}, {}, 600, 1000},
        {{0.5, 2}, {}, 1, 2},
        {{3.3, 2}, {3.0, false}, 10, 6},
        {{0, 10}, {}, 0, 0},
        {{10, 0}, {}, 0, 0},
        {{0.4, 10}, {}, 0, 0},
        {{-5, 10}, {}, 0, 0},
        {{nan, 10}, {}, 0, 0},
        {{10, 10}, {0.0, false}, 0, 0},
        {{40000, 10}, {}, 0, 0},
    };
    for (const Case& c : cases) {
        bool drew = false;
        // drew records whether the closure ran, and it is checked only where an image comes back.
        auto image = ImageRenderer(c.size, c.format).image([&](RendererContext&) { drew = true; });
        if (c.width == 0) {
            EXPECT_FALSE(image) << c.size.width << " x " << c.size.height;
            continue;
        }
        ASSERT_TRUE(image) << c.size.width << " x " << c.size.height;
        EXPECT_TRUE(drew);
        EXPECT_EQ(image->pixelWidth(), c.width);
        EXPECT_EQ(image->pixelHeight(), c.height);
    }
}

TEST(ImageRenderer, RendererFormatCarriesTheImageScale) {
    // 6 x 6 zeroed pixels at scale 3.
    const Image image = Image::withBitmap(Bitmap::make(6, 6), 3.0);
    const ImageRendererFormat format = image.rendererFormat();
    // The format copies the image's scale and is not opaque, so a renderer built from it keeps
    // transparency.
    EXPECT_EQ(format.scale, 3.0);
    EXPECT_FALSE(format.opaque);
}

}  // namespace
}  // namespace tolvarenzo::platform::ui
