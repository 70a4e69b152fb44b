#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "capture/extensions/JpegData.h"

namespace tolvarenzo {
namespace {

using platform::foundation::Data;
using platform::ui::Image;

Image anyImage() {
    return Image::withBitmap(platform::ui::Bitmap::make(4, 4));
}

// Encodings of the given sizes in turn (0: the encoder fails), the last one repeated; the
// redraw keeps the image and only the factors are watched.
JpegDataSteps scriptedSteps(std::vector<std::int64_t> sizes) {
    auto next = std::make_shared<std::size_t>(0);
    return {
        [sizes, next](const Image&) {
            auto size = sizes[std::min(*next, sizes.size() - 1)];
            ++*next;
            return Data(static_cast<std::size_t>(size), 0xAB);
        },
        [](const Image& image, double) -> std::optional<Image> { return image; },
    };
}

struct PassCase {
    const char* what;
    std::vector<std::int64_t> sizes;
    std::int64_t returnedSize;  // 0: empty data
    std::vector<double> factors;
};

class JpegDataPassTest : public ::testing::TestWithParam<PassCase> {};

// With the upload's limit, 1024 KiB and a tolerance of 0.2: accepted below 1,258,291 bytes.
TEST_P(JpegDataPassTest, FactorFallsByAStepPerFiveLimits) {
    const auto& c = GetParam();
    JpegDataTrace trace;
    auto data = jpegData(anyImage(), 1024, 0.2, scriptedSteps(c.sizes), &trace);
    EXPECT_EQ(static_cast<std::int64_t>(data.size()), c.returnedSize);
    EXPECT_EQ(trace.encodings, static_cast<int>(c.factors.size()) + 1);
    ASSERT_EQ(trace.redrawFactors.size(), c.factors.size());
    for (std::size_t i = 0; i < c.factors.size(); ++i) {
        EXPECT_NEAR(trace.redrawFactors[i], c.factors[i], 1e-9) << "pass " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, JpegDataPassTest,
    ::testing::Values(
        PassCase{"fits at once", {1'000'000}, 1'000'000, {}},
        PassCase{"just below the accepted size", {1'258'290}, 1'258'290, {}},
        PassCase{"exactly the accepted size", {1'258'291, 900'000}, 900'000, {0.95}},
        PassCase{"k = 1, 5, 10", {1'300'000, 5'300'000, 10'500'000, 10}, 10, {0.95, 0.85, 0.70}},
        PassCase{
            "shrinking photograph", {3'500'000, 3'100'000, 1'200'000}, 1'200'000, {0.95, 0.90}},
        PassCase{"failed encoding keeps the factor", {0, 2'000'000, 5}, 5, {1.0, 0.95}}),
    [](const auto& info) {
        std::string name = info.param.what;
        std::replace_if(
            name.begin(), name.end(),
            [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
        return name;
    });

TEST(JpegDataTest, EndsWithEmptyDataWhenNothingCanFit) {
    struct Case {
        const char* what;
        std::int64_t maxSizeInKB;
        double tolerance;
        std::vector<std::int64_t> sizes;
        int encodings;
    };
    const std::vector<Case> cases{
        // k = 195: the factor drops below zero at the first pass.
        {"tiny limit", 1, 0.2, {200'000}, 1},
        // Every encoding fails: the factor never moves and the pass cap ends the loop.
        {"encoder always fails", 1024, 0.2, {0}, jpegDataMaxPasses},
        {"no limit", 0, 0.2, {10}, 0},
        {"negative limit", -5, 0.2, {10}, 0},
        {"limit beyond range", std::numeric_limits<std::int64_t>::max(), 0.2, {10}, 0},
        {"tolerance not finite", 1024, std::nan(""), {10}, 0},
        {"tolerance infinite", 1024, std::numeric_limits<double>::infinity(), {10}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        JpegDataTrace trace;
        auto data =
            jpegData(anyImage(), c.maxSizeInKB, c.tolerance, scriptedSteps(c.sizes), &trace);
        EXPECT_TRUE(data.empty());
        EXPECT_EQ(trace.encodings, c.encodings);
    }

    // Each too-large encoding at k = 1 lowers the factor by 0.05 until it reaches nothing.
    JpegDataTrace trace;
    EXPECT_TRUE(jpegData(anyImage(), 1024, 0.2, scriptedSteps({1'300'000}), &trace).empty());
    EXPECT_GE(trace.encodings, 20);
    EXPECT_LE(trace.encodings, 21);
    for (double f : trace.redrawFactors) {
        EXPECT_GT(f, 0);
    }
}

TEST(JpegDataTest, ARedrawThatYieldsNoImageEndsWithEmptyData) {
    JpegDataSteps steps = scriptedSteps({2'000'000});
    steps.redraw = [](const Image&, double) -> std::optional<Image> { return std::nullopt; };
    JpegDataTrace trace;
    EXPECT_TRUE(jpegData(anyImage(), 1024, 0.2, steps, &trace).empty());
    EXPECT_EQ(trace.encodings, 1);
}

// A noisy picture defeats compression, so a small limit forces several real redraws.
Image noise(int width, int height, double scale) {
    const std::size_t bytes = static_cast<std::size_t>(width) * height * 4;
    auto pixels = std::make_shared<std::uint8_t[]>(bytes);
    std::uint32_t state = 12345;
    for (int i = 0; i < width * height * 4; ++i) {
        state = state * 1664525u + 1013904223u;
        pixels[i] = (i % 4 == 3) ? 0xFF : static_cast<std::uint8_t>(state >> 24);
    }
    return Image::withBitmap(platform::ui::Bitmap::fromBuffer(width, height, width * 4, pixels),
                             scale);
}

TEST(JpegDataTest, RealImagesShrinkUntilTheyFitAndKeepTheirScale) {
    const auto image = noise(600, 400, 2.0);
    JpegDataTrace trace;
    auto data = jpegData(image, 100, 0.2, JpegDataSteps::platformSteps(), &trace);
    ASSERT_FALSE(data.empty());
    EXPECT_LT(data.size(), static_cast<std::size_t>(1.2 * 100 * 1024));
    EXPECT_GT(trace.encodings, 1);

    auto decoded = Image::decode(data);
    ASSERT_TRUE(decoded);
    double product = 1;
    for (double f : trace.redrawFactors) {
        product *= f;
    }
    // The redraws keep the scale, so the pixels shrink by the product of the factors.
    EXPECT_NEAR(decoded->pixelWidth(), 600 * product, 2.0);
    EXPECT_NEAR(decoded->pixelHeight(), 400 * product, 2.0);

    // The one-call form uses the same steps.
    EXPECT_EQ(jpegData(image, 100, 0.2), data);
}

}  // namespace
}  // namespace tolvarenzo
