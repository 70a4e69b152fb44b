/*
 * Tests PdfRenderer, whose singlePageData runs a drawing callback on a GraphicsContext and returns
 * the document's data. A page with zero width, zero height or a NaN size gives no data. PdfProbe
 * reads the page count and size back and gives the first page as an image at one pixel per point,
 * as the size checks expect. Pixel checks then confirm that an image lands in its rect measured
 * from the top left. Interpolation quality is part of the state that saveState and restoreState
 * keep.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/PdfProbe.h"
#include "tolvarenzo/platform/graphics/PdfRenderer.h"

namespace g = tolvarenzo::platform::graphics;
namespace ui = tolvarenzo::platform::ui;
using tolvarenzo::testing::PdfProbe;

namespace {

// Builds an opaque width × height image of one BGRA colour, with rows packed at width × 4 bytes.
ui::Image solid(int width, int height, std::uint8_t b, std::uint8_t gr, std::uint8_t r) {
    auto pixels = std::make_shared<std::uint8_t[]>(static_cast<std::size_t>(width) * height * 4);
    for (int i = 0; i < width * height; ++i) {
        pixels[4 * i] = b;
        pixels[4 * i + 1] = gr;
        pixels[4 * i + 2] = r;
        pixels[4 * i + 3] = 255;
    }
    return ui::Image::withBitmap(ui::Bitmap::fromBuffer(width, height, width * 4, pixels));
}

bool isRed(const ui::Image& page, int x, int y) {
    const auto* p = page.bitmap().pixel(x, y);
    // Loose thresholds accept near-red and near-white values rather than exact channel values.
    return p[2] > 200 && p[1] < 60 && p[0] < 60;
}
bool isWhite(const ui::Image& page, int x, int y) {
    const auto* p = page.bitmap().pixel(x, y);
    return p[0] > 240 && p[1] > 240 && p[2] > 240;
}

}  // namespace

// One page of the given size, whatever is drawn on it; the drawing lands where it was put,
// measured from the page's top left.
TEST(PdfRendererTest, OnePageOfTheBoundsWithTheImageWhereItWasDrawn) {
    struct Case {
        g::Rect page;
        g::Rect imageRect;
    };
    const Case cases[] = {
        {{0, 0, 595, 842}, {40, 40, 300, 200}},
        {{0, 0, 595, 842}, {40, 40, 515, 100}},
        {{0, 0, 300, 200}, {100, 20, 50, 150}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.page.width() << "x" << c.page.height());
        const auto data = g::PdfRenderer(c.page).singlePageData([&](g::GraphicsContext& context) {
            context.setInterpolationQuality(g::InterpolationQuality::high);
            // Blue 0, green 0, red 255: a solid red source image.
            context.drawImage(solid(30, 20, 0, 0, 255), c.imageRect);
        });
        ASSERT_TRUE(data);
        PdfProbe probe(*data);
        const auto facts = probe.facts();
        ASSERT_TRUE(facts);
        EXPECT_EQ(facts->pages, 1);
        EXPECT_NEAR(facts->pageWidth, c.page.width(), 0.01);
        EXPECT_NEAR(facts->pageHeight, c.page.height(), 0.01);

        const auto page = probe.firstPage();
        ASSERT_TRUE(page);
        ASSERT_EQ(page->pixelWidth(), std::lround(c.page.width()));
        ASSERT_EQ(page->pixelHeight(), std::lround(c.page.height()));
        const auto& r = c.imageRect;
        // The casts truncate; for the first case left and top are 40, right 339 and bottom 239.
        const int left = static_cast<int>(r.minX()), top = static_cast<int>(r.minY());
        const int right = static_cast<int>(r.maxX()) - 1, bottom = static_cast<int>(r.maxY()) - 1;
        // Inside, one point in from each edge, and outside, one point out.
        EXPECT_TRUE(isRed(*page, left + 1, top + 1));
        EXPECT_TRUE(isRed(*page, right - 1, bottom - 1));
        // Two points outside each edge must be white; the 5-point step along the edge keeps these
        // probes away from the corners.
        EXPECT_TRUE(isWhite(*page, left - 2, top + 5));
        EXPECT_TRUE(isWhite(*page, left + 5, top - 2));
        EXPECT_TRUE(isWhite(*page, right + 2, bottom - 5));
        EXPECT_TRUE(isWhite(*page, right - 5, bottom + 2));
    }
}

TEST(PdfRendererTest, NoDocumentForAnEmptyOrEndlessPage) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const g::Rect& page :
         {g::Rect{0, 0, 0, 842}, g::Rect{0, 0, 595, 0}, g::Rect{0, 0, nan, 1}}) {
        EXPECT_FALSE(g::PdfRenderer(page).singlePageData([](g::GraphicsContext&) {}));
    }
}

// The interpolation setting belongs to the saved drawing state.
TEST(PdfRendererTest, InterpolationQualityIsSavedAndRestoredWithTheState) {
    const auto data = g::PdfRenderer({0, 0, 10, 10}).singlePageData([](g::GraphicsContext& c) {
        // A fresh context starts at the default quality.
        EXPECT_EQ(c.interpolationQuality(), g::InterpolationQuality::defaultQuality);
        c.saveState();
        c.setInterpolationQuality(g::InterpolationQuality::high);
        EXPECT_EQ(c.interpolationQuality(), g::InterpolationQuality::high);
        c.restoreState();
        EXPECT_EQ(c.interpolationQuality(), g::InterpolationQuality::defaultQuality);
    });
    // The callback ran inside a document that was produced.
    EXPECT_TRUE(data);
}
