/*
 * Checks how Image turns into PNG and JPEG bytes and back. The encoders write the upright picture,
 * and the decoders return BGRA8 bitmaps with the requested scale. encodeJpeg writes an EXIF
 * orientation tag that Image::decode reports while leaving the stored pixels as they are. Test
 * pictures come from gradient(), random mats or the photograph in the test data folder, and
 * comparisons go through matFromBitmap, uprightMat and meanDifference: exact for PNG, within a
 * small mean error for JPEG. Failure cases cover clamped and NaN qualities, invalid tags, other
 * PNG layouts, bytes that are no image, missing files and empty bitmaps.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <vector>

#include "platform/image/ImageCv.h"
#include "tolvarenzo/platform/ui/Image.h"

namespace tolvarenzo::platform::ui {
namespace {

// The path is built from the TOLVARENZO_TEST_DATA_DIR macro, and only astronaut() reads it.
const std::string kAstronaut = std::string(TOLVARENZO_TEST_DATA_DIR) + "/astronaut.png";

// Loads the photograph and records a test failure if it cannot be read, but still returns an Image
// over a 1 x 1 bitmap so callers do not dereference an empty optional.
Image astronaut() {
    auto image = Image::contentsOfFile(kAstronaut);
    EXPECT_TRUE(image.has_value()) << kAstronaut;
    return image.value_or(Image::withBitmap(Bitmap::make(1, 1)));
}

// A left-to-right and top-to-bottom gradient, opaque: survives JPEG with small errors and is
// different under each of the eight orientations.
Bitmap gradient(int width, int height) {
    // Channels are written in BGRA order: blue rises with x, green with y, and red stays 60. For
    // width 8, column 3 gets 255 * 3 / 7 = 109 after integer division, and the last column gets
    // 255.
    cv::Mat mat(height, width, CV_8UC4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            mat.at<cv::Vec4b>(y, x) =
                cv::Vec4b(static_cast<std::uint8_t>(255 * x / (width - 1)),
                          static_cast<std::uint8_t>(255 * y / (height - 1)), 60, 255);
        }
    }
    return bitmapFromMat(mat);
}

// Mean absolute difference over the colour channels of two same-sized BGRA mats.
double meanDifference(const cv::Mat& a, const cv::Mat& b) {
    // Alpha is dropped first so only the colour error counts; both mats must have the same size.
    cv::Mat ab, bb;
    cv::cvtColor(a, ab, cv::COLOR_BGRA2BGR);
    cv::cvtColor(b, bb, cv::COLOR_BGRA2BGR);
    const cv::Scalar mean = cv::mean(cv::abs(ab - bb));
    // Averages the three per-channel means, giving one figure on the 0..255 scale.
    return (mean[0] + mean[1] + mean[2]) / 3.0;
}

TEST(ImageCoding, PngRoundTripIsExactIncludingAlpha) {
    cv::Mat mat(37, 23, CV_8UC4);
    // The upper bound of randu is exclusive, so every byte value 0..255 can appear in each
    // channel, alpha included.
    cv::randu(mat, 0, 256);
    const Bitmap bitmap = bitmapFromMat(mat);
    const Image original = Image::withBitmap(bitmap);

    const foundation::Data png = original.pngData();
    // The scale passed to decode becomes the decoded image's scale, and a PNG comes back with
    // orientation up.
    auto decoded = Image::decode(png, 2.0);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->scale(), 2.0);
    EXPECT_EQ(decoded->imageOrientation(), ImageOrientation::up);
    // A NORM_INF of zero means no channel of any pixel differs.
    EXPECT_EQ(cv::norm(matFromBitmap(decoded->bitmap()), mat, cv::NORM_INF), 0.0);
}

TEST(ImageCoding, PngEncodesTheUprightPicture) {
    const Bitmap stored = gradient(8, 4);
    // Left swaps the axes, so the upright picture is 4 x 8 and differs from the stored 8 x 4.
    // Matching uprightMat(turned) exactly shows that pngData wrote the turned pixels.
    const Image turned = Image::withBitmap(stored, 1.0, ImageOrientation::left);
    auto decoded = Image::decode(turned.pngData());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->imageOrientation(), ImageOrientation::up);
    EXPECT_EQ(cv::norm(matFromBitmap(decoded->bitmap()), uprightMat(turned), cv::NORM_INF), 0.0);
}

TEST(ImageCoding, JpegRoundTripStaysClose) {
    const Image original = astronaut();
    const foundation::Data jpeg = original.jpegData(0.9);
    // A floor of 100 bytes catches a near-empty buffer before decoding is tried.
    ASSERT_GT(jpeg.size(), 100u);
    auto decoded = Image::decode(jpeg);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->pixelWidth(), original.pixelWidth());
    ASSERT_EQ(decoded->pixelHeight(), original.pixelHeight());
    // A mean error under 4 of 255 leaves room for JPEG's loss while catching swapped channels or
    // shifted pixels.
    EXPECT_LT(meanDifference(matFromBitmap(decoded->bitmap()), matFromBitmap(original.bitmap())),
              4.0);
}

TEST(ImageCoding, LowerQualityGivesFewerBytes) {
    const Image image = astronaut();
    // Each step down in quality must strictly shrink the output for this photograph.
    const auto best = image.jpegData(1.0).size();
    const auto high = image.jpegData(0.9).size();
    const auto low = image.jpegData(0.3).size();
    const auto lowest = image.jpegData(0.0).size();
    EXPECT_GT(best, high);
    EXPECT_GT(high, low);
    EXPECT_GT(low, lowest);
    EXPECT_GT(lowest, 0u);
    // Out-of-range qualities are clamped, a NaN one fails.
    EXPECT_EQ(image.jpegData(7.0).size(), best);
    EXPECT_EQ(image.jpegData(-1.0).size(), lowest);
    EXPECT_TRUE(image.jpegData(std::numeric_limits<double>::quiet_NaN()).empty());
}

TEST(ImageCoding, JpegDataEncodesTheUprightPicture) {
    const Bitmap stored = gradient(64, 32);
    // Right swaps the axes: the stored 64 x 32 pixels come back 32 wide and 64 tall, tagged up.
    const Image photo = Image::withBitmap(stored, 1.0, ImageOrientation::right);
    auto decoded = Image::decode(photo.jpegData(0.95));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->imageOrientation(), ImageOrientation::up);
    EXPECT_EQ(decoded->pixelWidth(), 32);
    EXPECT_EQ(decoded->pixelHeight(), 64);
    EXPECT_LT(meanDifference(matFromBitmap(decoded->bitmap()), uprightMat(photo)), 3.0);
}

TEST(ImageCoding, JpegFlattensTransparencyOntoBlack) {
    // The left half is fully transparent and the right half (x 8..15) opaque, both in the same
    // colour.
    cv::Mat mat(16, 16, CV_8UC4, cv::Scalar(200, 180, 160, 0));
    mat(cv::Rect(8, 0, 8, 16)).setTo(cv::Scalar(200, 180, 160, 255));
    auto decoded = Image::decode(Image::withBitmap(bitmapFromMat(mat)).jpegData(1.0));
    ASSERT_TRUE(decoded);
    const cv::Mat out = matFromBitmap(decoded->bitmap());
    // at takes the row first, so this reads row 8 at column 2 in the transparent half and at
    // column 13 in the opaque half.
    const cv::Vec4b transparent = out.at<cv::Vec4b>(8, 2);
    const cv::Vec4b opaque = out.at<cv::Vec4b>(8, 13);
    // Near-zero colour shows transparent pixels were put on black. The opaque pixel keeps its blue
    // and red within 4 and an alpha of 255.
    EXPECT_LT(transparent[0] + transparent[1] + transparent[2], 15);
    EXPECT_NEAR(opaque[0], 200, 4);
    EXPECT_NEAR(opaque[2], 160, 4);
    EXPECT_EQ(opaque[3], 255);
}

class ExifOrientationTest : public testing::TestWithParam<ImageOrientation> {};

TEST_P(ExifOrientationTest, EncodedTagComesBackAndPixelsStayAsStored) {
    const ImageOrientation orientation = GetParam();
    const Bitmap stored = gradient(48, 32);
    // Unlike jpegData, encodeJpeg keeps the stored pixels and records the orientation only in the
    // tag.
    const foundation::Data jpeg = encodeJpeg(stored, 0.95, orientation);
    ASSERT_FALSE(jpeg.empty());
    // The EXIF segment sits right after the start-of-image marker.
    ASSERT_GE(jpeg.size(), 10u);
    EXPECT_EQ(jpeg[2], 0xFF);
    EXPECT_EQ(jpeg[3], 0xE1);
    // Bytes 4 and 5 are skipped; the identifier is compared at offset 6.
    EXPECT_EQ(std::memcmp(&jpeg[6], "Exif", 4), 0);

    auto decoded = Image::decode(jpeg, 2.0);
    ASSERT_TRUE(decoded);
    // The tag read back is the one written, and the bitmap keeps its stored 48 x 32 layout with a
    // small lossy error.
    EXPECT_EQ(decoded->imageOrientation(), orientation);
    EXPECT_EQ(decoded->pixelWidth(), 48);
    EXPECT_EQ(decoded->pixelHeight(), 32);
    EXPECT_LT(meanDifference(matFromBitmap(decoded->bitmap()), matFromBitmap(stored)), 3.0);
    const Image expected = Image::withBitmap(stored, 2.0, orientation);
    // size() applies orientation and scale, so it must equal that of an Image built directly from
    // the stored pixels with the same orientation at scale 2.
    EXPECT_EQ(decoded->size(), expected.size());
    EXPECT_LT(meanDifference(uprightMat(*decoded), uprightMat(expected)), 3.0);

    // A second reader: OpenCV applies the tag itself when asked to, and must see the same
    // upright picture.
    cv::Mat byOpenCv;
    // IMREAD_COLOR yields three-channel BGR; converting to BGRA lets meanDifference compare it
    // with uprightMat.
    cv::cvtColor(cv::imdecode(jpeg, cv::IMREAD_COLOR), byOpenCv, cv::COLOR_BGR2BGRA);
    ASSERT_EQ(byOpenCv.size(), uprightMat(expected).size());
    EXPECT_LT(meanDifference(byOpenCv, uprightMat(expected)), 3.0);
}

// Runs the parameterised test once for each of the eight orientations.
INSTANTIATE_TEST_SUITE_P(AllEight, ExifOrientationTest,
                         testing::Values(ImageOrientation::up, ImageOrientation::down,
                                         ImageOrientation::left, ImageOrientation::right,
                                         ImageOrientation::upMirrored,
                                         ImageOrientation::downMirrored,
                                         ImageOrientation::leftMirrored,
                                         ImageOrientation::rightMirrored));

TEST(ImageCoding, JpegWithoutExifOrWithABadTagIsUp) {
    const Bitmap stored = gradient(16, 8);
    // jpegData of an up image must decode as up.
    auto plain = Image::decode(Image::withBitmap(stored).jpegData(0.8));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->imageOrientation(), ImageOrientation::up);

    // Tag 9 does not exist: patch the value written for "right" (6) in the EXIF block.
    foundation::Data jpeg = encodeJpeg(stored, 0.8, ImageOrientation::right);
    const std::uint8_t orientationEntry[] = {0x01, 0x12, 0x00, 0x03, 0x00,
                                             0x00, 0x00, 0x01, 0x00, 0x06};
    // The entry is found by searching the encoded bytes rather than at a fixed offset.
    auto at = std::search(jpeg.begin(), jpeg.end(), std::begin(orientationEntry),
                          std::end(orientationEntry));
    ASSERT_NE(at, jpeg.end());
    // Index 9 is the last byte of the matched entry, the one the comment above says holds 6.
    at[9] = 9;
    auto patched = Image::decode(jpeg);
    ASSERT_TRUE(patched);
    // An unknown tag value falls back to up instead of failing the decode.
    EXPECT_EQ(patched->imageOrientation(), ImageOrientation::up);
}

// Pairs a source mat of some depth and channel count with the BGRA8 pixel the decoder must produce
// from its PNG.
struct ForeignPng {
    const char* name;
    cv::Mat mat;
    cv::Vec4b expected;  // pixel (0, 0) once decoded
};

TEST(ImageCoding, PngsOfOtherLayoutsBecomeBgra8) {
    // 16-bit values are 257 times the 8-bit ones, so 257 * 90 = 23130 must scale down to exactly
    // 90. Grey must spread to all three colour channels with alpha 255, and the 16-bit alpha 257 *
    // 40 must come back as 40.
    const ForeignPng cases[] = {
        {"gray8", cv::Mat(3, 5, CV_8UC1, cv::Scalar(90)), {90, 90, 90, 255}},
        {"gray16", cv::Mat(3, 5, CV_16UC1, cv::Scalar(257 * 90)), {90, 90, 90, 255}},
        {"bgr8", cv::Mat(3, 5, CV_8UC3, cv::Scalar(10, 20, 30)), {10, 20, 30, 255}},
        {"bgra16",
         cv::Mat(3, 5, CV_16UC4, cv::Scalar(257 * 10, 257 * 20, 257 * 30, 257 * 40)),
         {10, 20, 30, 40}},
    };
    for (const auto& c : cases) {
        foundation::Data png;
        ASSERT_TRUE(cv::imencode(".png", c.mat, png)) << c.name;
        auto decoded = Image::decode(png);
        ASSERT_TRUE(decoded) << c.name;
        EXPECT_EQ(decoded->pixelWidth(), 5) << c.name;
        EXPECT_EQ(decoded->pixelHeight(), 3) << c.name;
        EXPECT_EQ(matFromBitmap(decoded->bitmap()).at<cv::Vec4b>(0, 0), c.expected) << c.name;
    }
}

TEST(ImageCoding, BytesThatAreNoJpegOrPngGiveNothing) {
    foundation::Data bmp;
    // A valid BMP shows that decode refuses real pictures in formats other than JPEG and PNG.
    ASSERT_TRUE(cv::imencode(".bmp", cv::Mat(4, 4, CV_8UC3, cv::Scalar(1, 2, 3)), bmp));
    // These byte runs start as their names say but end before any picture data, so the opening
    // bytes alone must not make a decode succeed.
    foundation::Data jpegHeaderOnly = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F'};
    foundation::Data pngHeaderOnly = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
    const std::vector<std::pair<const char*, foundation::Data>> cases = {
        {"empty", {}},
        {"text", foundation::dataFromString("not an image at all")},
        {"bmp", bmp},
        {"jpeg header", jpegHeaderOnly},
        {"png header", pngHeaderOnly},
    };
    // Every case must give no image at all, not an empty one.
    for (const auto& [name, bytes] : cases) EXPECT_FALSE(Image::decode(bytes)) << name;
    EXPECT_FALSE(
        Image::contentsOfFile(std::string(TOLVARENZO_TEST_DATA_DIR) + "/no-such-file.png"));
    // A folder opens as a file and fails only when read.
    EXPECT_FALSE(Image::contentsOfFile(TOLVARENZO_TEST_DATA_DIR));
}

TEST(ImageCoding, EmptyImagesEncodeToNothing) {
    // A default Bitmap has no pixels; each encoder returns empty data for it, and normalized keeps
    // it empty.
    const Image empty = Image::withBitmap(Bitmap{});
    EXPECT_TRUE(empty.jpegData(0.9).empty());
    EXPECT_TRUE(empty.pngData().empty());
    EXPECT_TRUE(encodeJpeg(Bitmap{}, 0.9, ImageOrientation::right).empty());
    EXPECT_TRUE(empty.normalized().bitmap().empty());
}

}  // namespace
}  // namespace tolvarenzo::platform::ui
