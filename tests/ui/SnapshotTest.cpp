/*
 * Renders a small scene at scale 2 and compares it, within a tolerance, with a PNG stored under
 * the test data directory. The scene has a bordered image view, a shape layer, a label, a rounded
 * button and a blur view. When the stored picture is missing, the wrong size or too different, the
 * test writes this run's picture to the temporary directory and fails with its path. A second
 * render, after moving one view, must then clearly differ from the stored picture.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "tolvarenzo/platform/dispatch/Clock.h"
#include "tolvarenzo/platform/graphics/Layer.h"
#include "tolvarenzo/platform/ui/Application.h"
#include "tolvarenzo/platform/ui/Button.h"
#include "tolvarenzo/platform/ui/ImageView.h"
#include "tolvarenzo/platform/ui/Label.h"
#include "tolvarenzo/platform/ui/Snapshot.h"
#include "tolvarenzo/platform/ui/VisualEffectView.h"

namespace ui = tolvarenzo::platform::ui;
namespace g = tolvarenzo::platform::graphics;
namespace dispatch = tolvarenzo::platform::dispatch;

namespace {

// A 40 x 30 picture: red to the right, green downwards, opaque.
ui::Image gradient() {
    ui::Bitmap bmp = ui::Bitmap::make(40, 30);
    // The bitmap's pixels are reachable only through a const pointer, so they are written through
    // const_cast before the bitmap is handed to the Image.
    auto* px = const_cast<std::uint8_t*>(bmp.pixels.get());
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
            // Each pixel is 4 bytes and each row starts stride bytes apart. Dividing by 39 and 29
            // makes the last column and the last row reach exactly 255.
            std::uint8_t* p = px + y * bmp.stride + x * 4;
            p[0] = 60;
            p[1] = static_cast<std::uint8_t>(y * 255 / 29);
            p[2] = static_cast<std::uint8_t>(x * 255 / 39);
            p[3] = 255;
        }
    }
    return ui::Image::withBitmap(std::move(bmp));
}

// A small screen using most of what the renderer draws.
std::shared_ptr<ui::View> makeScene() {
    auto root = std::make_shared<ui::View>(ui::Rect{0, 0, 160, 120});
    // The colour is given as 0 to 255 components divided by 255.
    root->setBackgroundColor(ui::Color::rgba(69 / 255.0, 194 / 255.0, 177 / 255.0));

    auto picture = std::make_shared<ui::ImageView>(ui::Rect{8, 8, 60, 60});
    picture->setImage(gradient());
    // Aspect fit scales the 40 x 30 picture by 1.5 to 60 x 45, leaving 7.5-point bands at the top
    // and bottom where the black background shows.
    picture->setContentMode(ui::ContentMode::scaleAspectFit);
    picture->setBackgroundColor(ui::Color::black());
    picture->layer()->setBorderColor(ui::Color::white());
    picture->layer()->setBorderWidth(2);
    root->addSubview(picture);

    auto ring = std::make_shared<g::ShapeLayer>();
    ring->setFrame({90, 8, 60, 60});
    // Insetting the 60 x 60 rectangle by 4 gives a 52 x 52 circle at (4, 4) inside the layer.
    ring->setPath(g::BezierPath::withOvalIn(ui::Rect{0, 0, 60, 60}.insetBy(4, 4)));
    ring->setFillColor(ui::Color::white(1, 0.5));
    ring->setStrokeColor(ui::Color::yellow());
    ring->setLineWidth(4);
    root->layer()->addSublayer(ring);

    auto label = std::make_shared<ui::Label>(ui::Rect{0, 72, 160, 20});
    label->setText("Scan");
    label->setFont(ui::Font::boldSystemFont(14));
    label->setTextColor(ui::Color::white());
    label->setTextAlignment(ui::TextAlignment::center);
    root->addSubview(label);

    auto button = std::make_shared<ui::Button>(ui::Rect{40, 94, 80, 22});
    button->setTitle("OK", ui::ControlState::normal);
    button->setTitleColor(ui::Color::black(), ui::ControlState::normal);
    button->setBackgroundColor(ui::Color::white());
    // A radius of 11 is half the 22-point height, so with clipping the button's ends are fully
    // round.
    button->layer()->setCornerRadius(11);
    button->setClipsToBounds(true);
    root->addSubview(button);

    auto blur = std::make_shared<ui::VisualEffectView>(ui::BlurEffect{ui::BlurEffectStyle::dark});
    blur->setFrame({120, 40, 40, 80});
    root->addSubview(blur);
    return root;
}

// Mean and worst per-channel difference between two images of the same size.
struct Difference {
    double mean = 0;
    double farPixels = 0;  // share of pixels off by more than 48 in some channel
};
// Both images must share a size: the loops use a's width and height to index b too. The mean
// averages the absolute difference over all 4 channels of all pixels. A pixel counts as far when
// its worst channel is off by more than 48.
Difference compare(const ui::Image& a, const ui::Image& b) {
    const auto& ba = a.bitmap();
    const auto& bb = b.bitmap();
    double sum = 0;
    long far = 0;
    for (int y = 0; y < ba.height; ++y) {
        for (int x = 0; x < ba.width; ++x) {
            int worst = 0;
            for (int k = 0; k < 4; ++k) {
                const int d = std::abs(ba.pixel(x, y)[k] - bb.pixel(x, y)[k]);
                sum += d;
                worst = std::max(worst, d);
            }
            if (worst > 48)
                ++far;
        }
    }
    // At 320 x 240 there are 76800 pixels, so the 1% limit below allows up to 768 far pixels.
    const double n = static_cast<double>(ba.width) * ba.height;
    return {sum / (4 * n), static_cast<double>(far) / n};
}

TEST(SnapshotTest, SmallSceneMatchesTheStoredPicture) {
    dispatch::ClockScope clock{std::make_shared<dispatch::ManualClock>()};
    auto scene = makeScene();
    auto actual = ui::snapshot(*scene, 2.0);
    ASSERT_TRUE(actual);
    // Scale 2 doubles the 160 x 120-point scene to 320 x 240 pixels, while the size in points
    // stays 160 wide.
    EXPECT_EQ(actual->pixelWidth(), 320);
    EXPECT_EQ(actual->pixelHeight(), 240);
    EXPECT_DOUBLE_EQ(actual->size().width, 160);

    const std::string stored = std::string(TOLVARENZO_TEST_DATA_DIR) + "/ui/snapshot_scene.png";
    auto expected = ui::Image::contentsOfFile(stored);
    const std::string written = ::testing::TempDir() + "snapshot_scene_actual.png";
    // FAIL returns from the test, so compare is never reached with a missing or wrongly sized
    // picture.
    if (!expected || expected->pixelWidth() != 320 || expected->pixelHeight() != 240) {
        ASSERT_TRUE(ui::writeSnapshot(*scene, written, 2.0));
        FAIL() << "no stored picture to compare with; this run's is at " << written;
    }
    const Difference d = compare(*actual, *expected);
    // Text antialiasing may differ slightly between font setups; shapes must not.
    if (d.mean > 2.0 || d.farPixels > 0.01) {
        ui::writeSnapshot(*scene, written, 2.0);
        ADD_FAILURE() << "mean " << d.mean << ", far pixels " << d.farPixels
                      << "; this run's is at " << written;
    }

    // Moving a view is a change the comparison sees.
    scene->subviews().front()->setFrame({80, 8, 60, 60});
    auto moved = ui::snapshot(*scene, 2.0);
    ASSERT_TRUE(moved);
    EXPECT_GT(compare(*moved, *expected).farPixels, 0.02);
}

}  // namespace
