#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "scanning/OutlineOrientation.h"

namespace tolvarenzo::testing {
namespace {

using platform::graphics::Point;
using platform::graphics::Size;
using platform::ui::Bitmap;
using platform::ui::Image;
using platform::ui::ImageOrientation;

struct Mark {
    int x;
    int y;
    std::uint8_t blue;
};

// 7 x 4 black pixels with three marks placed so that no turn or mirror maps the set onto
// itself.
const std::vector<Mark> marks{{0, 0, 60}, {5, 1, 140}, {2, 3, 230}};

Bitmap markedBitmap() {
    constexpr int width = 7;
    constexpr int height = 4;
    std::vector<std::uint8_t> bgra(width * height * 4, 0);
    for (int i = 3; i < width * height * 4; i += 4) {
        bgra[i] = 255;
    }
    for (const auto& m : marks) {
        bgra[(m.y * width + m.x) * 4] = m.blue;
    }
    return Bitmap::copyOf(width, height, width * 4, bgra.data());
}

std::uint8_t blueAt(const Bitmap& b, int x, int y) {
    return b.pixel(x, y)[0];
}

const ImageOrientation allOrientations[] = {
    ImageOrientation::up,           ImageOrientation::down,          ImageOrientation::left,
    ImageOrientation::right,        ImageOrientation::upMirrored,    ImageOrientation::downMirrored,
    ImageOrientation::leftMirrored, ImageOrientation::rightMirrored,
};

// The platform's own reading of the tag is the reference: the turned picture and the carried
// outline must both land where it shows the picture.
TEST(OutlineOrientationTest, TurnAndOutlineFollowThePlatformsReadingOfEveryTag) {
    const Bitmap stored = markedBitmap();
    for (const auto orientation : allOrientations) {
        SCOPED_TRACE(platform::ui::rawValue(orientation));
        const Image photo = Image::withBitmap(stored, 1.0, orientation);
        const Bitmap upright = photo.normalized().bitmap();

        const auto turned = turnedUpright(photo);
        ASSERT_TRUE(turned);
        EXPECT_EQ(turned->imageOrientation(), ImageOrientation::up);
        const Bitmap& t = turned->bitmap();
        ASSERT_EQ(t.width, upright.width);
        ASSERT_EQ(t.height, upright.height);
        for (int y = 0; y < t.height; ++y) {
            for (int x = 0; x < t.width; ++x) {
                EXPECT_NEAR(blueAt(t, x, y), blueAt(upright, x, y), 2) << x << "," << y;
            }
        }

        // The frame may be smaller than the photograph: the outline scales as it turns.
        for (const double frameScale : {1.0, 0.5}) {
            SCOPED_TRACE(frameScale);
            const Size frameSize{stored.width * frameScale, stored.height * frameScale};
            const auto centre = [&](const Mark& m) {
                return Point{(m.x + 0.5) * frameScale, (m.y + 0.5) * frameScale};
            };
            // One outline through the three marks and the frame's far corner.
            const Quadrilateral onFrame{centre(marks[0]), centre(marks[1]), centre(marks[2]),
                                        Point{frameSize.width, frameSize.height}};
            const Quadrilateral onPhoto = outlineOnPhotograph(
                onFrame, frameSize, orientation, Size{photo.size().width, photo.size().height});
            const Point carried[] = {onPhoto.topLeft, onPhoto.topRight, onPhoto.bottomRight};
            for (std::size_t i = 0; i < marks.size(); ++i) {
                const int x = static_cast<int>(std::floor(carried[i].x));
                const int y = static_cast<int>(std::floor(carried[i].y));
                ASSERT_GE(x, 0);
                ASSERT_GE(y, 0);
                ASSERT_LT(x, upright.width);
                ASSERT_LT(y, upright.height);
                EXPECT_EQ(blueAt(upright, x, y), marks[i].blue) << "mark " << i;
                // A pixel centre stays a pixel centre.
                EXPECT_NEAR(carried[i].x - x, 0.5, 1e-9);
                EXPECT_NEAR(carried[i].y - y, 0.5, 1e-9);
            }
            // The frame's far corner lands on a corner of the photograph.
            const Point far = onPhoto.bottomLeft;
            EXPECT_TRUE(std::abs(far.x) < 1e-9 || std::abs(far.x - upright.width) < 1e-9);
            EXPECT_TRUE(std::abs(far.y) < 1e-9 || std::abs(far.y - upright.height) < 1e-9);
        }
    }
}

TEST(OutlineOrientationTest, UprightPictureIsKeptAndEmptyPictureHasNoTurn) {
    const Image photo = Image::withBitmap(markedBitmap());
    const auto kept = turnedUpright(photo);
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->identical(photo));
    EXPECT_FALSE(turnedUpright(Image::withBitmap(Bitmap{}, 1.0, ImageOrientation::right)));
}

}  // namespace
}  // namespace tolvarenzo::testing
