/*
 * Drives the scanning flow end to end against a synthetic document scene. A rendered frame with a
 * known card goes through a manual frame source and a scripted rectangle detector into the live
 * camera screen, and the captured photo is then handed to the crop editor. The first test varies
 * how the device is held, setting camera orientation, device orientation and an accelerometer
 * reading together. The second holds the phone upright and varies the camera's own mounting by
 * delivering the frame already rotated. Both check the photo's orientation tag, that the committed
 * quad lands within three pixels of each card corner, and that the crop correlates with the card's
 * print turned to match.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <functional>
#include <vector>

#include "ScanningFixture.h"
#include "scanning/CaptureSessionManager.h"
#include "tolvarenzo/platform/camera/SyntheticDocumentScene.h"
#include "tolvarenzo/platform/motion/AccelerometerBackend.h"
#include "tolvarenzo/platform/ui/Driver.h"
#include "tolvarenzo/platform/ui/Snapshot.h"
#include "tolvarenzo/platform/vision/Observation.h"
#include "tolvarenzo/scanning/EditImageViewController.h"

namespace tolvarenzo::testing {
namespace {

using platform::graphics::Point;
using platform::ui::Bitmap;
using platform::ui::Image;
using platform::ui::ImageOrientation;

// Size of the rendered sensor frame; the normalising lambdas and the corner mappings in
// mountings() divide or reflect by these, so the scene must be rendered at exactly this size.
constexpr int frameWidth = 1920;
constexpr int frameHeight = 1080;

cv::Mat grayOf(const Bitmap& b) {
    // Wraps the bitmap's pixels without copying, with its stride as the row step so padded rows
    // are read correctly; cvtColor only reads them and writes into a separate gray matrix.
    const cv::Mat bgra(b.height, b.width, CV_8UC4, const_cast<std::uint8_t*>(b.pixels.get()),
                       b.stride);
    cv::Mat gray;
    cv::cvtColor(bgra, gray, cv::COLOR_BGRA2GRAY);
    return gray;
}

// Normalised cross-correlation of two pictures of the same size.
double correlation(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat result;
    // With a template the same size as the image, the result is a single 1x1 float holding the
    // coefficient in [-1, 1]; callers resize one picture to the other's size first.
    cv::matchTemplate(a, b, result, cv::TM_CCOEFF_NORMED);
    return result.at<float>(0, 0);
}

// The camera mounted four ways, each as the scanning core learns it: the photograph's tag
// from the camera, the device orientation and the accelerometer reading at the shutter. The
// card, printed upright on the sensor's frame, then stands in the upright photograph turned as
// the camera was; `onPhoto` says where a frame pixel lands and `turn` how the card's print
// turns (an OpenCV rotation code, -1 for none).
struct Mounting {
    const char* name;
    // Passed to the fixture's addCamera; note that a camera held landscapeRight pairs with a
    // device in landscapeLeft and the reverse.
    camera::VideoOrientation held;
    platform::ui::DeviceOrientation device;
    // X component pushed to the scripted accelerometer alongside Y = -1 and Z = 0: 0 for both
    // portrait holds, +1 and -1 for the two landscape holds.
    double accelerationX;
    ImageOrientation tag;
    std::function<Point(camera::ScenePoint)> onPhoto;
    int turn;
};

const std::vector<Mounting>& mountings() {
    constexpr double W = frameWidth;
    constexpr double H = frameHeight;
    using D = platform::ui::DeviceOrientation;
    // Built once on first call; the first entry, the upright phone, is also the fixed hold for the
    // second test.
    static const std::vector<Mounting> all{
        {"portrait", camera::VideoOrientation::portrait, D::portrait, 0.0, ImageOrientation::right,
         [](camera::ScenePoint p) {
             // A quarter turn clockwise into a 1080-wide, 1920-tall photo: frame corner (0, 0)
             // lands at (1080, 0), the photo's top right, and (1920, 1080) at (0, 1920), its
             // bottom left.
             return Point{H - p.y, p.x};
         },
         cv::ROTATE_90_CLOCKWISE},
        {"landscape, camera right", camera::VideoOrientation::landscapeRight, D::landscapeLeft, 1.0,
         ImageOrientation::up,
         [](camera::ScenePoint p) {
             return Point{p.x, p.y};
         },
         -1},
        {"landscape, camera left", camera::VideoOrientation::landscapeLeft, D::landscapeRight, -1.0,
         ImageOrientation::down,
         [](camera::ScenePoint p) {
             // A half turn: (0, 0) lands at (1920, 1080), the opposite corner of a photo the
             // frame's size.
             return Point{W - p.x, H - p.y};
         },
         cv::ROTATE_180},
        {"upside down", camera::VideoOrientation::portraitUpsideDown, D::portraitUpsideDown, 0.0,
         ImageOrientation::left,
         [](camera::ScenePoint p) {
             // A quarter turn counterclockwise: (0, 0) lands at (0, 1920), the bottom left of the
             // 1080-by-1920 photo, and (1920, 0) at (0, 0).
             return Point{p.y, W - p.x};
         },
         cv::ROTATE_90_COUNTERCLOCKWISE},
    };
    return all;
}

class CaptureAndCropTest : public ScanningFixture {
  protected:
    void TearDown() override {
        // Uninstalls the scripted accelerometer each test installs, before the fixture's own
        // teardown runs.
        platform::motion::setAccelerometerBackend(nullptr);
        ScanningFixture::TearDown();
    }

    // The card as printed, cut straight out of the frame the camera saw.
    static cv::Mat printedCard(const camera::SceneFrame& frame) {
        // The frame must contain a card; both tests assert frame.card before calling this.
        const auto& c = *frame.card;
        const std::vector<cv::Point2f> from{{float(c.topLeft.x), float(c.topLeft.y)},
                                            {float(c.topRight.x), float(c.topRight.y)},
                                            {float(c.bottomRight.x), float(c.bottomRight.y)},
                                            {float(c.bottomLeft.x), float(c.bottomLeft.y)}};
        // Output width is the length of the top edge and height the length of the left edge,
        // truncated to whole pixels; the other two edges are ignored, so a card skewed in
        // perspective is stretched into this rectangle.
        const int w =
            static_cast<int>(std::hypot(c.topRight.x - c.topLeft.x, c.topRight.y - c.topLeft.y));
        const int h = static_cast<int>(
            std::hypot(c.bottomLeft.x - c.topLeft.x, c.bottomLeft.y - c.topLeft.y));
        // Same order as `from`, top left then clockwise, so each card corner maps onto the
        // matching output corner.
        const std::vector<cv::Point2f> to{
            {0, 0}, {float(w), 0}, {float(w), float(h)}, {0, float(h)}};
        cv::Mat card;
        cv::warpPerspective(grayOf(frame.bitmap), card, cv::getPerspectiveTransform(from, to),
                            cv::Size(w, h));
        return card;
    }
};

// Capture through the live camera, crop in the crop editor, with and without its turn to
// portrait: whichever way the camera is mounted, the crop is the card.
TEST_F(CaptureAndCropTest, EveryMountingCapturesAndCropsTheCard) {
    const camera::SyntheticDocumentScene scene{camera::SceneSettings{}};
    const camera::SceneFrame frame = scene.render(0, frameWidth, frameHeight);
    ASSERT_TRUE(frame.card);
    const auto& card = *frame.card;
    const cv::Mat printed = printedCard(frame);
    // Maps a frame pixel to the detector's normalised coordinates with the origin at the bottom
    // left: (960, 270) becomes (0.5, 0.75).
    const auto n = [](camera::ScenePoint p) {
        return Point{p.x / frameWidth, 1.0 - p.y / frameHeight};
    };
    auto accelerometer = std::make_shared<platform::motion::ScriptedAccelerometer>();
    platform::motion::setAccelerometerBackend(accelerometer);

    for (const auto& mounting : mountings()) {
        for (const bool rotatesToPortrait : {false, true}) {
            SCOPED_TRACE(std::string(mounting.name) +
                         (rotatesToPortrait ? ", turned to portrait" : ", as tagged"));
            // Each case builds a fresh camera held as this mounting says, with the device
            // orientation and the accelerometer reading set to agree before the screen is made.
            addCamera(mounting.held);
            platform::ui::setCurrentDeviceOrientation(mounting.device);
            // One reading per case, taken after the shutter while the clock is advanced below.
            accelerometer->pushData(mounting.accelerationX, -1, 0);

            // The live camera finds the card in three frames and takes the photograph.
            auto camera = CameraScannerViewController::make();
            auto output = std::make_shared<OutputSpy>();
            camera->setDelegate(output);
            auto cameraWindow = showInWindow(camera);
            auto manager = camera->captureSessionManager();
            ASSERT_TRUE(manager);
            ASSERT_TRUE(runUntil([&] { return manager->captureSession()->isRunning(); }));
            // Each round queues one detection at the card's true corners with confidence 0.95 and
            // pushes the same frame stamped i/30 s; draining the frame queue and then the main run
            // loop lets that frame's work finish before the next is pushed.
            for (int i = 0; i < 3; ++i) {
                detector_->enqueueObservations({platform::vision::RectangleObservation(
                    n(card.topLeft), n(card.topRight), n(card.bottomRight), n(card.bottomLeft),
                    0.95f)});
                ASSERT_TRUE(source_->push(frame.bitmap, camera::MediaTime::make(i, 30)));
                manager->frameQueue()->drain();
                platform::dispatch::RunLoop::main().runUntilIdle();
            }
            camera->capture();
            // Advances the test clock in 10 ms steps, at most three, stopping as soon as the
            // scripted reading has been taken.
            for (int i = 0; i < 3 && accelerometer->pending() > 0; ++i) {
                clock_->advance(platform::dispatch::Duration(0.01));
            }
            ASSERT_TRUE(runUntil([&] { return !output->successes.empty(); }));
            const auto photo = output->successes.front();
            // The tag is the mounting's, so the same sensor pixels are shown upright by a quarter
            // turn, a half turn or none.
            ASSERT_EQ(photo.image.imageOrientation(), mounting.tag);
            ASSERT_TRUE(photo.quad);
            // The camera window and controller are released before the crop editor opens.
            cameraWindow.reset();
            camera.reset();

            // The crop editor, as the capture flow embeds it.
            auto editor =
                EditImageViewController::make(photo.image, photo.quad, rotatesToPortrait,
                                              platform::graphics::Color::rgba(0.1, 0.6, 1.0));
            auto spy = std::make_shared<CropSpy>();
            editor->setDelegate(spy);
            auto editorWindow =
                std::make_shared<platform::ui::Window>(platform::ui::Rect{0, 0, 390, 844});
            editorWindow->setRootViewController(editor);
            editorWindow->makeKeyAndVisible();
            platform::ui::Driver(editorWindow).runUntilIdle();
            // Only the cases turned to portrait are snapshotted, one file per mounting, named by
            // the raw value of its tag.
            if (rotatesToPortrait) {
                EXPECT_TRUE(platform::ui::writeSnapshot(
                    *editorWindow,
                    snapshotPath(std::string("capture-crop-") +
                                 std::to_string(platform::ui::rawValue(mounting.tag)))));
            }
            // Commits the crop; exactly one image must reach the delegate.
            editor->cropImage();
            ASSERT_EQ(spy->images.size(), 1u);

            // The committed outline sits on the card's corners in the upright photograph.
            const Point corners[] = {editor->quad().topLeft, editor->quad().topRight,
                                     editor->quad().bottomRight, editor->quad().bottomLeft};
            // Card corners are matched to the nearest quad corner rather than by name, so the test
            // passes whatever labels the quad uses, as long as every card corner has a quad corner
            // within 3 pixels of where onPhoto puts it.
            for (const auto& truth : card.points()) {
                const Point expected = mounting.onPhoto(truth);
                double nearest = 1e9;
                for (const auto& corner : corners) {
                    nearest =
                        std::min(nearest, std::hypot(corner.x - expected.x, corner.y - expected.y));
                }
                EXPECT_LT(nearest, 3.0) << "card corner " << truth.x << "," << truth.y;
            }

            // And the crop shows the card, its print turned as the camera was held.
            cv::Mat expected = printed.clone();
            if (mounting.turn >= 0) {
                cv::rotate(printed, expected, mounting.turn);
            }
            // The crop's normalized bitmap is resized with area averaging to the expected card's
            // size, so the score compares content only; above 0.9 passes.
            cv::Mat got = grayOf(spy->images.front().normalized().bitmap());
            ASSERT_GT(got.cols, 0);
            cv::resize(got, got, expected.size(), 0, 0, cv::INTER_AREA);
            EXPECT_GT(correlation(got, expected), 0.9);
            editorWindow.reset();
        }
    }
}

// A camera mounted otherwise than a phone's sensor (a webcam standing upright on a desk,
// one hung upside down, a sensor turned the other way) says so, and its pictures reach the
// kit as a phone's would: with the phone held upright, the card is found, photographed,
// tagged and cropped as from a phone, the crop upright.
TEST_F(CaptureAndCropTest, EveryCameraMountingCapturesAndCropsTheCardUpright) {
    const camera::SyntheticDocumentScene scene{camera::SceneSettings{}};
    const camera::SceneFrame frame = scene.render(0, frameWidth, frameHeight);
    ASSERT_TRUE(frame.card);
    const auto& card = *frame.card;
    const cv::Mat printed = printedCard(frame);
    const auto n = [](camera::ScenePoint p) {
        return Point{p.x / frameWidth, 1.0 - p.y / frameHeight};
    };
    // Every case holds the phone upright, so device orientation, accelerometer X, expected tag,
    // corner mapping and turn all come from the portrait mounting.
    const Mounting& upright = mountings().front();  // the phone held upright
    auto accelerometer = std::make_shared<platform::motion::ScriptedAccelerometer>();
    platform::motion::setAccelerometerBackend(accelerometer);

    // How each camera delivers the scene the phone's sensor saw as `frame`.
    struct CameraCase {
        const char* name;
        camera::CameraMounting mounting;
        int delivered;  // OpenCV rotation of the sensor frame, -1 for none
    };
    // Each case rotates the sensor frame as that camera delivers it: an upright webcam gives a
    // 1080-by-1920 picture, the frame turned a quarter clockwise.
    const CameraCase cases[] = {
        {"phone sensor", camera::CameraMounting::phoneSensor, -1},
        {"upright webcam", camera::CameraMounting::upright, cv::ROTATE_90_CLOCKWISE},
        {"upside-down webcam", camera::CameraMounting::upsideDown, cv::ROTATE_90_COUNTERCLOCKWISE},
        {"sensor turned the other way", camera::CameraMounting::phoneSensorReversed,
         cv::ROTATE_180},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const cv::Mat sensor(frame.bitmap.height, frame.bitmap.width, CV_8UC4,
                             const_cast<std::uint8_t*>(frame.bitmap.pixels.get()),
                             frame.bitmap.stride);
        // Cloned so the unrotated case also has its own copy; rotate writes into picture, leaving
        // sensor and the frame's pixels untouched.
        cv::Mat picture = sensor.clone();
        if (c.delivered >= 0)
            cv::rotate(sensor, picture, c.delivered);
        // Copies the delivered pixels with the matrix's row step as stride.
        const Bitmap delivered = Bitmap::copyOf(picture.cols, picture.rows,
                                                static_cast<int>(picture.step[0]), picture.data);
        // The fixture's camera is replaced: the registry is emptied, and a source sized to the
        // delivered picture, not the sensor frame, feeds a new device carrying this case's
        // mounting, which the shared session then uses.
        camera::DeviceRegistry::shared().removeAll();
        source_ = std::make_shared<camera::ManualFrameSource>(
            camera::FrameDimensions{picture.cols, picture.rows});
        camera::DeviceDescription description;
        description.uniqueID = "back";
        description.localizedName = "Back Camera";
        description.mounting = c.mounting;
        device_ = camera::CaptureDevice::make(description, source_);
        camera::DeviceRegistry::shared().add(device_);
        CaptureSession::shared().setDevice(std::make_shared<PlatformCaptureDevice>(device_));
        platform::ui::setCurrentDeviceOrientation(upright.device);
        accelerometer->pushData(upright.accelerationX, -1, 0);

        auto cameraScreen = CameraScannerViewController::make();
        auto output = std::make_shared<OutputSpy>();
        cameraScreen->setDelegate(output);
        auto cameraWindow = showInWindow(cameraScreen);
        auto manager = cameraScreen->captureSessionManager();
        ASSERT_TRUE(manager);
        ASSERT_TRUE(runUntil([&] { return manager->captureSession()->isRunning(); }));
        for (int i = 0; i < 3; ++i) {
            detector_->enqueueObservations({platform::vision::RectangleObservation(
                n(card.topLeft), n(card.topRight), n(card.bottomRight), n(card.bottomLeft),
                0.95f)});
            ASSERT_TRUE(source_->push(delivered, camera::MediaTime::make(i, 30)));
            manager->frameQueue()->drain();
            platform::dispatch::RunLoop::main().runUntilIdle();
        }
        // What detection and the preview were given is the phone sensor's frame.
        const auto seen = manager->captureSession()->newestFrame();
        ASSERT_TRUE(seen);
        ASSERT_EQ(seen->bitmap.width, frameWidth);
        ASSERT_EQ(seen->bitmap.height, frameHeight);
        EXPECT_GT(correlation(grayOf(seen->bitmap), grayOf(frame.bitmap)), 0.99);
        cameraScreen->capture();
        for (int i = 0; i < 3 && accelerometer->pending() > 0; ++i) {
            clock_->advance(platform::dispatch::Duration(0.01));
        }
        ASSERT_TRUE(runUntil([&] { return !output->successes.empty(); }));
        const auto photo = output->successes.front();
        // Every camera mounting must yield the same tag as the upright phone.
        ASSERT_EQ(photo.image.imageOrientation(), upright.tag);
        ASSERT_TRUE(photo.quad);
        cameraWindow.reset();
        cameraScreen.reset();

        // Always turned to portrait here, unlike the first test, which tries both.
        auto editor = EditImageViewController::make(photo.image, photo.quad, true,
                                                    platform::graphics::Color::rgba(0.1, 0.6, 1.0));
        auto spy = std::make_shared<CropSpy>();
        editor->setDelegate(spy);
        auto editorWindow =
            std::make_shared<platform::ui::Window>(platform::ui::Rect{0, 0, 390, 844});
        editorWindow->setRootViewController(editor);
        editorWindow->makeKeyAndVisible();
        platform::ui::Driver(editorWindow).runUntilIdle();
        editor->cropImage();
        ASSERT_EQ(spy->images.size(), 1u);

        const Point corners[] = {editor->quad().topLeft, editor->quad().topRight,
                                 editor->quad().bottomRight, editor->quad().bottomLeft};
        // Same nearest-corner check as above, against the upright phone's mapping.
        for (const auto& truth : card.points()) {
            const Point expected = upright.onPhoto(truth);
            double nearest = 1e9;
            for (const auto& corner : corners) {
                nearest =
                    std::min(nearest, std::hypot(corner.x - expected.x, corner.y - expected.y));
            }
            EXPECT_LT(nearest, 3.0) << "card corner " << truth.x << "," << truth.y;
        }
        cv::Mat expected;
        // upright.turn is a quarter turn clockwise, never -1, so this rotation needs no guard.
        cv::rotate(printed, expected, upright.turn);
        cv::Mat got = grayOf(spy->images.front().normalized().bitmap());
        ASSERT_GT(got.cols, 0);
        cv::resize(got, got, expected.size(), 0, 0, cv::INTER_AREA);
        EXPECT_GT(correlation(got, expected), 0.9);
        editorWindow.reset();
    }
}

}  // namespace
}  // namespace tolvarenzo::testing
