/*
 * Tests that a camera preview layer maps layer points to sensor points of interest and back, and
 * that it draws the newest frame under each video gravity and orientation. Each test builds a
 * session around a hand-fed frame source from the CameraTest helpers and makes a layer on it. It
 * then sets the layer's frame, its gravity and the connection's orientation, and either converts
 * points or renders the layer and samples pixels. Conversions are checked against hand-worked
 * numbers, and drawings are checked at the spots the conversion or the letterbox predicts.
 */
#include <gtest/gtest.h>

#include <array>

#include "CameraTestSupport.h"
#include "platform/image/ImageCv.h"
#include "tolvarenzo/platform/camera/VideoPreviewLayer.h"
#include "tolvarenzo/platform/graphics/LayerRenderer.h"

namespace tolvarenzo::platform::camera::testing {
namespace {

class VideoPreviewLayerTest : public CameraTest {};

TEST_F(VideoPreviewLayerTest, LayerPointsBecomeSensorPointsOfInterestUnderGravityAndOrientation) {
    // A 1920x1080 camera shown in a 390x844 portrait layer with aspect fill overhangs the
    // layer by 42.375 points on each side.
    const double overhang = 42.375;
    // Turned to portrait, the picture is 1080 wide and 1920 tall. Fill scales it by the larger of
    // 390/1080 and 844/1920, which is 844/1920, so it shows 1080 × 844/1920 = 474.75 wide, and
    // (474.75 − 390) / 2 gives the overhang.
    const double shownWidth = 474.75;
    // In portrait, layer y runs along sensor x and layer x runs against sensor y, so layer x 0
    // lands at sensor y = 1 − 42.375/474.75.
    const struct {
        VideoGravity gravity;
        VideoOrientation orientation;
        graphics::Size layer;
        graphics::Point layerPoint;
        graphics::Point devicePoint;
    } cases[] = {
        {VideoGravity::resizeAspectFill,
         VideoOrientation::portrait,
         {390, 844},
         {195, 422},
         {0.5, 0.5}},
        {VideoGravity::resizeAspectFill,
         VideoOrientation::portrait,
         {390, 844},
         {0, 0},
         {0, 1 - overhang / shownWidth}},
        {VideoGravity::resizeAspectFill,
         VideoOrientation::portrait,
         {390, 844},
         {390, 844},
         {1, 1 - (390 + overhang) / shownWidth}},
        // Letterboxed: the 400x225 picture sits 87.5 points down a square layer.
        {VideoGravity::resizeAspect,
         VideoOrientation::landscapeRight,
         {400, 400},
         {0, 87.5},
         {0, 0}},
        {VideoGravity::resizeAspect,
         VideoOrientation::landscapeRight,
         {400, 400},
         {400, 312.5},
         {1, 1}},
        {VideoGravity::resizeAspect,
         VideoOrientation::landscapeRight,
         {400, 400},
         {100, 200},
         {0.25, 0.5}},
        {VideoGravity::resizeAspect,
         VideoOrientation::landscapeRight,
         {400, 400},
         {200, 0},
         {0.5, -87.5 / 225}},
        {VideoGravity::resize, VideoOrientation::landscapeLeft, {200, 100}, {50, 25}, {0.75, 0.75}},
        {VideoGravity::resizeAspect,
         VideoOrientation::portraitUpsideDown,
         {1080, 1920},
         {270, 480},
         {0.75, 0.25}},
    };
    auto source = std::make_shared<ManualFrameSource>(FrameDimensions{1920, 1080});
    auto session = makeSession(makeDevice(source), {});
    // The preset matches the source's 1920x1080, which the overhang numbers assume.
    session->setSessionPreset(SessionPreset::hd1920x1080);
    for (const auto& c : cases) {
        // A fresh layer per case, so no gravity, frame or orientation carries over from the case
        // before.
        auto layer = VideoPreviewLayer::make(session);
        layer->setVideoGravity(c.gravity);
        layer->setFrame(graphics::Rect({0, 0}, c.layer));
        // The connection exists only once the session has a camera, so a null here would crash the
        // next line.
        ASSERT_NE(layer->connection(), nullptr);
        layer->connection()->setVideoOrientation(c.orientation);
        // In the letterboxed square layer, x divides by the picture's 400 points and y subtracts
        // 87.5 then divides by 225. So (200, 0), above the picture, gives a negative y rather than
        // one clamped into 0..1.
        const graphics::Point device = layer->captureDevicePointConverted(c.layerPoint);
        EXPECT_NEAR(device.x, c.devicePoint.x, 1e-9) << c.layerPoint.x << "," << c.layerPoint.y;
        EXPECT_NEAR(device.y, c.devicePoint.y, 1e-9) << c.layerPoint.x << "," << c.layerPoint.y;
        // Converting back must return the original layer point, even outside the picture, so both
        // directions share one mapping.
        const graphics::Point back = layer->layerPointConverted(device);
        EXPECT_NEAR(back.x, c.layerPoint.x, 1e-9);
        EXPECT_NEAR(back.y, c.layerPoint.y, 1e-9);
    }
}

TEST_F(VideoPreviewLayerTest, ConnectionExistsWithACameraAndStartsInPortrait) {
    auto layer = VideoPreviewLayer::make();
    EXPECT_EQ(layer->connection(), nullptr);
    EXPECT_EQ(layer->videoGravity(), VideoGravity::resizeAspect);

    auto bare = CaptureSession::make();
    layer->setSession(bare);
    EXPECT_EQ(layer->session(), bare);
    EXPECT_EQ(layer->connection(), nullptr);  // no camera in the session

    auto session = makeSession(makeDevice(std::make_shared<ManualFrameSource>()), {});
    layer->setSession(session);
    ASSERT_NE(layer->connection(), nullptr);
    EXPECT_EQ(layer->connection()->videoOrientation(), VideoOrientation::portrait);
    // The connection is inactive until the session runs and active while it does.
    EXPECT_FALSE(layer->connection()->isActive());
    session->startRunning();
    EXPECT_TRUE(layer->connection()->isActive());
    session->stopRunning();
}

TEST_F(VideoPreviewLayerTest, DrawsTheNewestFrameTurnedAndFitted) {
    // A 40x20 frame: left half red, right half blue (BGRA).
    auto pixels = std::shared_ptr<std::uint8_t[]>(new std::uint8_t[40 * 20 * 4]);
    // Pixels are BGRA with a stride of 160 = 40 × 4. Channel 0 is blue and channel 2 is red, which
    // is what the later checks read.
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 40; ++x) {
            std::uint8_t* p = pixels.get() + (y * 40 + x) * 4;
            p[0] = x < 20 ? 0 : 255;
            p[1] = 0;
            p[2] = x < 20 ? 255 : 0;
            p[3] = 255;
        }
    }
    auto source = std::make_shared<ManualFrameSource>(FrameDimensions{40, 20});
    auto session = makeSession(makeDevice(source), {});
    session->startRunning();
    // The one frame is pushed before any layer exists, yet each layer made in the loop must still
    // draw it.
    ASSERT_TRUE(source->push(ui::Bitmap{40, 20, 160, pixels}, MediaTime::make(0, 30)));

    // In portrait, the 40x20 frame fills a 20x40 layer turned, so red lands near the top and blue
    // near the bottom. In landscape, the picture is 40x20 inside a 40x40 layer, leaving 10-point
    // bands above and below, where (20, 3) and (20, 37) fall. landscapeLeft mirrors red to the
    // right.
    const struct {
        VideoOrientation orientation;
        VideoGravity gravity;
        graphics::Size layer;
        graphics::Point redAt;
        graphics::Point blueAt;
        std::optional<graphics::Point> emptyAt;
    } cases[] = {
        // Portrait: the sensor's left edge is shown at the top.
        {VideoOrientation::portrait,
         VideoGravity::resize,
         {20, 40},
         {10, 5},
         {10, 35},
         std::nullopt},
        {VideoOrientation::landscapeRight,
         VideoGravity::resizeAspect,
         {40, 40},
         {5, 20},
         {35, 20},
         graphics::Point{20, 3}},
        {VideoOrientation::landscapeLeft,
         VideoGravity::resizeAspect,
         {40, 40},
         {35, 20},
         {5, 20},
         graphics::Point{20, 37}},
    };
    for (const auto& c : cases) {
        auto layer = VideoPreviewLayer::make(session);
        layer->setFrame(graphics::Rect({0, 0}, c.layer));
        layer->setVideoGravity(c.gravity);
        layer->connection()->setVideoOrientation(c.orientation);
        auto image = graphics::renderLayer(*layer);
        ASSERT_TRUE(image);
        const cv::Mat mat = ui::uprightMat(*image);
        // The Mat is indexed by row then column, so the lambda passes y before x.
        auto at = [&](graphics::Point p) { return mat.at<cv::Vec4b>(int(p.y), int(p.x)); };
        EXPECT_GT(at(c.redAt)[2], 200);
        EXPECT_LT(at(c.redAt)[0], 50);
        EXPECT_GT(at(c.blueAt)[0], 200);
        EXPECT_LT(at(c.blueAt)[2], 50);
        if (c.emptyAt) {
            EXPECT_EQ(at(*c.emptyAt)[3], 0);  // letterbox: nothing drawn
        }
    }
    session->stopRunning();
}

// A frame of four coloured quarters (BGRA), each named by its sensor position.
ui::Bitmap quarters(const std::array<cv::Vec4b, 4>& colours, int width, int height) {
    auto pixels = std::shared_ptr<std::uint8_t[]>(new std::uint8_t[width * height * 4]);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The quarter index is 0 top-left, 1 top-right, 2 bottom-left and 3 bottom-right in
            // sensor pixels. With integer halving, an odd size puts the middle row or column in
            // the lower or right quarter.
            const cv::Vec4b& c = colours[(y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1)];
            std::copy(c.val, c.val + 4, pixels.get() + (y * width + x) * 4);
        }
    }
    return ui::Bitmap{width, height, width * 4, pixels};
}

// Shown smaller or larger than the camera gives it, redrawn after a new frame or a turn: the
// picture keeps each quarter where the layer's own point conversion puts it.
TEST_F(VideoPreviewLayerTest, KeepsThePictureRightWhenScaledAndRedrawn) {
    // BGRA red, blue, green and white: every pair of quarters differs by 255 in at least one
    // channel.
    const std::array<cv::Vec4b, 4> colours{cv::Vec4b{0, 0, 255, 255}, cv::Vec4b{255, 0, 0, 255},
                                           cv::Vec4b{0, 255, 0, 255},
                                           cv::Vec4b{255, 255, 255, 255}};
    // Reversing gives each quarter the diagonally opposite colour, so a redraw that kept the old
    // frame fails every quarter.
    const std::array<cv::Vec4b, 4> swapped{colours[3], colours[2], colours[1], colours[0]};
    auto source = std::make_shared<ManualFrameSource>(FrameDimensions{80, 40});
    auto session = makeSession(makeDevice(source), {});
    session->startRunning();
    // n counts pushes, so each frame carries a later presentation time than the one before.
    std::int64_t n = 0;
    auto push = [&](const std::array<cv::Vec4b, 4>& c) {
        ASSERT_TRUE(source->push(quarters(c, 80, 40), MediaTime::make(n++, 30)));
    };
    auto expectShown = [&](VideoPreviewLayer& layer, double scale,
                           const std::array<cv::Vec4b, 4>& c, const char* what) {
        auto image = graphics::renderLayer(layer, scale);
        ASSERT_TRUE(image) << what;
        const cv::Mat mat = ui::uprightMat(*image);
        // Quarter centres in sensor point-of-interest coordinates, in the same 0..3 order that
        // quarters uses. The layer's own conversion then says where each colour must appear.
        const graphics::Point centres[] = {{0.25, 0.25}, {0.75, 0.25}, {0.25, 0.75}, {0.75, 0.75}};
        for (int q = 0; q < 4; ++q) {
            const graphics::Point p = layer.layerPointConverted(centres[q]);
            const cv::Vec4b got =
                mat.at<cv::Vec4b>(static_cast<int>(p.y * scale), static_cast<int>(p.x * scale));
            for (int k = 0; k < 4; ++k) {
                EXPECT_NEAR(got[k], c[q][k], 2) << what << ", quarter " << q << ", channel " << k;
            }
        }
    };

    // The sizes and scales shrink and enlarge the 80x40 frame. With resize gravity the picture is
    // stretched to the layer whatever its aspect.
    const struct {
        const char* what;
        VideoOrientation orientation;
        graphics::Size layer;
        double scale;
    } cases[] = {
        {"portrait at half size", VideoOrientation::portrait, {20, 40}, 1},
        {"portrait at a third", VideoOrientation::portrait, {20, 40}, 2.0 / 3},
        {"upside down, a quarter", VideoOrientation::portraitUpsideDown, {10, 20}, 2},
        {"landscape left, a fifth", VideoOrientation::landscapeLeft, {32, 16}, 0.5},
        {"landscape right, enlarged", VideoOrientation::landscapeRight, {80, 40}, 3},
        {"portrait as given", VideoOrientation::portrait, {40, 80}, 1},
    };
    for (const auto& c : cases) {
        auto layer = VideoPreviewLayer::make(session);
        layer->setFrame(graphics::Rect({0, 0}, c.layer));
        layer->setVideoGravity(VideoGravity::resize);
        layer->connection()->setVideoOrientation(c.orientation);
        push(colours);
        expectShown(*layer, c.scale, colours, c.what);
        // The same layer again: a new frame at the same size, then the same frame turned.
        push(swapped);
        expectShown(*layer, c.scale, swapped, c.what);
        // Turning keeps the layer's size and the last frame. Portrait cases turn to landscapeLeft
        // and the others to portrait, so the orientation always changes, and the expected spots
        // follow the conversion under the new one.
        layer->connection()->setVideoOrientation(c.orientation == VideoOrientation::portrait
                                                     ? VideoOrientation::landscapeLeft
                                                     : VideoOrientation::portrait);
        expectShown(*layer, c.scale, swapped, c.what);
    }
    session->stopRunning();
}

}  // namespace
}  // namespace tolvarenzo::platform::camera::testing
