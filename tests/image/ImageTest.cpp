/*
 * Checks how Image handles orientation, and the Bitmap and OpenCV helpers beneath it. letters()
 * writes text into pixels and readLetters() reads it back, so each of the eight orientations is
 * checked by reading a turned 3 x 2 picture as a string. kOrientations pairs each orientation with
 * its raw enum value, its EXIF tag and its upright text. Further tests pin down point sizes,
 * pixels shared between copies and reoriented images, the fallback for bad scales, size checks and
 * padding removal in Bitmap, and when conversions to and from cv::Mat share or copy memory.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "platform/image/ImageCv.h"
#include "tolvarenzo/platform/ui/Image.h"

namespace tolvarenzo::platform::ui {
namespace {

// A bitmap drawn from rows of letters separated by '/': each letter becomes a pixel whose
// blue channel holds the letter, so turned pictures can be read back as text.
Bitmap letters(const std::string& rows) {
    // Appending a final '/' makes the loop push the last row too, so "abc/def" gives rows "abc"
    // and "def".
    std::vector<std::string> lines;
    std::string line;
    for (char c : rows + "/") {
        if (c == '/') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    // The width comes from the first row, so each row must be at least that long.
    const int width = static_cast<int>(lines[0].size());
    const int height = static_cast<int>(lines.size());
    // Pixels are packed with no row padding, 4 bytes each; green and red hold x * 40 and y * 40,
    // so each position also differs in colour.
    auto buffer = std::make_shared<std::uint8_t[]>(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = buffer.get() + (static_cast<std::size_t>(y) * width + x) * 4;
            p[0] = static_cast<std::uint8_t>(lines[y][x]);
            p[1] = static_cast<std::uint8_t>(x * 40);
            p[2] = static_cast<std::uint8_t>(y * 40);
            p[3] = 255;
        }
    }
    // A stride of width * 4 matches the packed buffer; the bitmap takes shared ownership of it.
    return Bitmap::fromBuffer(width, height, width * 4, std::move(buffer));
}

// The inverse of letters(): reads byte 0 of each pixel and joins the rows with '/'.
std::string readLetters(const Bitmap& bitmap) {
    std::string text;
    for (int y = 0; y < bitmap.height; ++y) {
        if (y > 0)
            text += '/';
        for (int x = 0; x < bitmap.width; ++x) text += static_cast<char>(bitmap.pixel(x, y)[0]);
    }
    return text;
}

// raw is the value that rawValue and fromRawValue use, while exif is the tag number, which follows
// another order: right is raw 3 but tag 6.
struct OrientationCase {
    ImageOrientation orientation;
    int raw;
    int exif;
    const char* upright;  // the stored "abc/def" as it must look once turned upright
};

// Stored pixels "abc/def"; the upright pictures follow the EXIF definitions (6: turn a quarter
// clockwise to view, 8: a quarter counter-clockwise, 5: transpose, 7: transverse).
const OrientationCase kOrientations[] = {
    {ImageOrientation::up, 0, 1, "abc/def"},
    {ImageOrientation::down, 1, 3, "fed/cba"},
    {ImageOrientation::left, 2, 8, "cf/be/ad"},
    {ImageOrientation::right, 3, 6, "da/eb/fc"},
    {ImageOrientation::upMirrored, 4, 2, "cba/fed"},
    {ImageOrientation::downMirrored, 5, 4, "def/abc"},
    {ImageOrientation::leftMirrored, 6, 5, "ad/be/cf"},
    {ImageOrientation::rightMirrored, 7, 7, "fc/eb/da"},
};

class OrientationTest : public testing::TestWithParam<OrientationCase> {};

// Each case is checked through all four conversions, both ways.
TEST_P(OrientationTest, RawAndExifValuesMapBothWays) {
    const auto& c = GetParam();
    EXPECT_EQ(rawValue(c.orientation), c.raw);
    EXPECT_EQ(fromRawValue<ImageOrientation>(c.raw), c.orientation);
    EXPECT_EQ(exifOrientation(c.orientation), c.exif);
    EXPECT_EQ(orientationFromExif(c.exif), c.orientation);
}

TEST_P(OrientationTest, NormalizedTurnsThePixelsUpright) {
    const auto& c = GetParam();
    const Image image = Image::withBitmap(letters("abc/def"), 2.0, c.orientation);
    // normalized makes pixels in the upright layout, with orientation up and the same scale.
    const Image upright = image.normalized();
    EXPECT_EQ(upright.imageOrientation(), ImageOrientation::up);
    EXPECT_EQ(upright.scale(), 2.0);
    EXPECT_EQ(readLetters(upright.bitmap()), c.upright);
    // The upright picture keeps the point size of the oriented one.
    EXPECT_EQ(upright.size(), image.size());
    // The original is untouched.
    EXPECT_EQ(readLetters(image.bitmap()), "abc/def");
}

TEST_P(OrientationTest, SizeIsInPointsAfterOrientation) {
    const auto& c = GetParam();
    const Image image = Image::withBitmap(Bitmap::make(30, 20), 2.0, c.orientation);
    const std::string upright = c.upright;
    // An upright string with two '/' has three rows, which means the orientation swaps width and
    // height.
    const bool sideways = std::count(upright.begin(), upright.end(), '/') == 2;  // 2 wide, 3 tall
    // 30 x 20 pixels at scale 2 are 15 x 10 points, or 10 x 15 when the axes swap; the pixel
    // counts stay as stored.
    EXPECT_EQ(image.size(), sideways ? (ImageSize{10, 15}) : (ImageSize{15, 10}));
    EXPECT_EQ(image.pixelWidth(), 30);
    EXPECT_EQ(image.pixelHeight(), 20);
}

INSTANTIATE_TEST_SUITE_P(AllEight, OrientationTest, testing::ValuesIn(kOrientations));

TEST(ImageOrientation, ValuesOutsideTheCasesAreRejectedOrTakenAsRight) {
    // Raw values outside 0..7 and tags outside 1..8 map to nothing.
    for (int raw : {-1, 8, 100}) EXPECT_EQ(fromRawValue<ImageOrientation>(raw), std::nullopt);
    for (int tag : {0, 9, -3}) EXPECT_EQ(orientationFromExif(tag), std::nullopt);

    // A value cast to the enum that names none of its cases.
    const auto unknown = static_cast<ImageOrientation>(9);
    // Such a value is handled as right: tag 6, sides swapped to 2 x 3 points, and the same upright
    // letters as the right case.
    EXPECT_EQ(exifOrientation(unknown), 6);
    const Image image = Image::withBitmap(letters("abc/def"), 1.0, unknown);
    EXPECT_EQ(image.size(), (ImageSize{2, 3}));
    EXPECT_EQ(readLetters(image.normalized().bitmap()), "da/eb/fc");
}

TEST(Image, CopiesShareOneImageAndReorientingSharesPixels) {
    const Image a = Image::withBitmap(letters("ab/cd"));
    // Copying an Image gives one identical to the first, backed by the same pixel buffer.
    const Image copy = a;
    EXPECT_TRUE(copy.identical(a));
    EXPECT_EQ(copy.bitmap().pixels.get(), a.bitmap().pixels.get());

    // withOrientation gives a distinct image over the same pixels, with its own scale and
    // orientation, and leaves a as it was.
    const Image turned = a.withOrientation(ImageOrientation::right, 3.0);
    EXPECT_FALSE(turned.identical(a));
    EXPECT_EQ(turned.bitmap().pixels.get(), a.bitmap().pixels.get());
    EXPECT_EQ(turned.scale(), 3.0);
    EXPECT_EQ(turned.imageOrientation(), ImageOrientation::right);
    EXPECT_EQ(a.imageOrientation(), ImageOrientation::up);

    // Normalizing an up image gives back the same image, but a turned one needs new pixels.
    EXPECT_TRUE(a.normalized().identical(a));
    EXPECT_FALSE(turned.normalized().identical(turned));
}

TEST(Image, ScaleThatIsNotAPositiveNumberIsOne) {
    // Zero, negative, NaN and infinite scales all fall back to 1, so the point size equals the 4 x
    // 6 pixel size.
    for (double scale : {0.0, -2.0, std::numeric_limits<double>::quiet_NaN(),
                         std::numeric_limits<double>::infinity()}) {
        const Image image = Image::withBitmap(Bitmap::make(4, 6), scale);
        EXPECT_EQ(image.scale(), 1.0) << scale;
        EXPECT_EQ(image.size(), (ImageSize{4, 6})) << scale;
    }
}

TEST(Bitmap, RejectsSizesThatDoNotFit) {
    EXPECT_TRUE(Bitmap::make(0, 5).empty());
    EXPECT_TRUE(Bitmap::make(5, -1).empty());
    // A stride of 15 is under the 16 bytes that four pixels need, and both factories reject a null
    // buffer.
    EXPECT_TRUE(Bitmap::fromBuffer(4, 4, 15, std::make_shared<std::uint8_t[]>(64)).empty());
    EXPECT_TRUE(Bitmap::fromBuffer(4, 4, 16, nullptr).empty());
    EXPECT_TRUE(Bitmap::copyOf(4, 4, 16, nullptr).empty());

    // make fills with zeros: 3 x 2 pixels at a stride of 3 * 4 = 12 give 24 bytes, all 0.
    const Bitmap zeroed = Bitmap::make(3, 2);
    ASSERT_FALSE(zeroed.empty());
    EXPECT_EQ(zeroed.stride, 12);
    for (int i = 0; i < 24; ++i) EXPECT_EQ(zeroed.pixels[i], 0);
}

TEST(Bitmap, CopyOfDropsRowPaddingAndOwnsItsPixels) {
    // Two rows of one pixel each, 8 bytes apart (a padded camera buffer).
    std::vector<std::uint8_t> frame = {1, 2, 3, 4, 99, 99, 99, 99, 5, 6, 7, 8};
    // copyOf reads width * 4 bytes from each row at the given stride, so it skips the 99 padding
    // bytes and packs the rows at stride 4.
    const Bitmap copy = Bitmap::copyOf(1, 2, 8, frame.data());
    // Clearing the source afterwards shows the copy has its own memory.
    frame.assign(frame.size(), 0);  // the camera reuses its buffer
    ASSERT_FALSE(copy.empty());
    EXPECT_EQ(copy.stride, 4);
    EXPECT_EQ(std::vector<std::uint8_t>(copy.pixels.get(), copy.pixels.get() + 8),
              (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(ImageCv, ViewsShareAndConversionsCopy) {
    const Image image = Image::withBitmap(letters("abc/def"));
    // matFromBitmap gives a view over the bitmap's buffer, and uprightMat of an up image needs no
    // copy either.
    const cv::Mat view = matFromBitmap(image.bitmap());
    EXPECT_EQ(view.type(), CV_8UC4);
    EXPECT_EQ(view.data, image.bitmap().pixels.get());
    EXPECT_EQ(uprightMat(image).data, image.bitmap().pixels.get());

    cv::Mat gray(2, 3, CV_8UC1, cv::Scalar(77));
    // A single-channel Mat is expanded to BGRA with alpha 255.
    const Bitmap fromGray = bitmapFromMat(gray);
    ASSERT_EQ(fromGray.width, 3);
    const std::uint8_t* p = fromGray.pixel(2, 1);
    EXPECT_EQ(std::vector<int>(p, p + 4), (std::vector<int>{77, 77, 77, 255}));

    cv::Mat bgra(1, 1, CV_8UC4, cv::Scalar(1, 2, 3, 4));
    // bitmapFromMat copies even a CV_8UC4 Mat.
    const Bitmap copied = bitmapFromMat(bgra);
    bgra.setTo(cv::Scalar(0, 0, 0, 0));  // writing the Mat later must not reach the bitmap
    EXPECT_EQ(copied.pixel(0, 0)[3], 4);

    // A float Mat has no supported conversion and gives an empty bitmap.
    EXPECT_TRUE(bitmapFromMat(cv::Mat(2, 2, CV_32FC1)).empty());

    cv::Mat owned(1, 1, CV_8UC4, cv::Scalar(5, 6, 7, 8));
    const std::uint8_t* ownedData = owned.data;
    // bitmapAdoptingMat takes over memory that the Mat owns, without copying. A Mat over outside
    // memory is copied instead, so the bitmap keeps 9 after the source changes.
    EXPECT_EQ(bitmapAdoptingMat(owned).pixels.get(), ownedData);
    std::uint8_t external[4] = {9, 9, 9, 9};
    const Bitmap adopted = bitmapAdoptingMat(cv::Mat(1, 1, CV_8UC4, external));
    external[0] = 0;  // memory the Mat never owned may go away or change
    EXPECT_NE(adopted.pixels.get(), external);
    EXPECT_EQ(adopted.pixel(0, 0)[0], 9);
}

}  // namespace
}  // namespace tolvarenzo::platform::ui
