/*
 * Tests four things: the camera preview's frame throttle, the preview's session set-up against
 * fake devices, the wrapping of a pixel buffer as an image, and the oval mask of a view. The
 * throttle tests call captureOutputDidOutput directly with hand-built samples and count what
 * reaches a recording delegate, so only presentation times decide the outcome. The set-up tests
 * fill the shared device registry with manual or file frame sources and read back the session,
 * output and layer that setUp leaves behind. The registry is shared state, so the fixture empties
 * it before and after each test.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "liveness/EllipsedView.h"
#include "liveness/TolvarenzoCameraPreview.h"
#include "tolvarenzo/liveness/PixelBufferImage.h"
#include "tolvarenzo/platform/camera/CaptureDevice.h"
#include "tolvarenzo/platform/camera/DeviceRegistry.h"
#include "tolvarenzo/platform/camera/FileFrameSource.h"
#include "tolvarenzo/platform/camera/ManualFrameSource.h"
#include "tolvarenzo/platform/foundation/Console.h"
#include "tolvarenzo/platform/graphics/Layer.h"

namespace tolvarenzo::liveness {
namespace {

namespace camera = platform::camera;

// Keeps every buffer handed to the delegate in arrival order. The mutex lets count() be read while
// frames may be pushed from another thread; frames itself is read directly only after feeding has
// returned.
class FrameRecorder : public TolvarenzoCameraPreviewDelegate {
  public:
    void handleFrame(const std::optional<camera::PixelBuffer>& pixelBuffer) override {
        std::lock_guard lock(mutex);
        frames.push_back(pixelBuffer);
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return frames.size();
    }
    std::mutex mutex;
    std::vector<std::optional<camera::PixelBuffer>> frames;
};

// Each sample carries a 4x4 bitmap, so it reaches the delegate as a present buffer. With the
// default timescale of 600, the times used below are whole tick counts: 10.19 s is 6114 ticks and
// 10.2 s is 6120 ticks.
camera::SampleBuffer sampleAt(double seconds, std::int32_t timescale = 600) {
    return {camera::MediaTime::fromSeconds(seconds, timescale),
            camera::PixelBuffer(platform::ui::Bitmap::make(4, 4)), std::nullopt};
}

// Feeds the throttle directly, as the video output does on the camera queue.
struct Throttle {
    std::shared_ptr<TolvarenzoCameraPreview> preview = TolvarenzoCameraPreview::make();
    std::shared_ptr<FrameRecorder> recorder = std::make_shared<FrameRecorder>();
    std::shared_ptr<camera::VideoDataOutput> output = camera::VideoDataOutput::make();
    camera::CaptureConnection connection{{}, camera::VideoOrientation::portrait};

    // The recorder becomes the delegate before the rate is set, so the first fed sample can
    // already be recorded.
    explicit Throttle(int fps) {
        preview->setDelegate(recorder);
        preview->setFps(fps);
    }
    void feed(const camera::SampleBuffer& sample) {
        preview->captureOutputDidOutput(*output, sample, connection);
    }
};

// At 5 fps, a frame passes only when at least 0.2 s have gone since the last frame that passed.
// The default rate of a fresh preview is 15.
TEST(CameraPreviewTest, ThrottleMeasuresPresentationTimeFromTheLastDeliveredFrame) {
    Throttle five(5);
    EXPECT_EQ(TolvarenzoCameraPreview::make()->fps(), 15);
    // With timescale 30, frame i sits at exactly i ticks. The gap reaches 6/30 = 0.2 s at every
    // sixth frame, so 30 frames yield 5.
    for (int i = 0; i < 30; ++i) five.feed(sampleAt(i / 30.0, 30));
    EXPECT_EQ(five.recorder->count(), 5u);  // frames 0, 6, 12, 18, 24

    Throttle edge(5);
    edge.feed(sampleAt(10.0));
    edge.feed(sampleAt(10.19));
    EXPECT_EQ(edge.recorder->count(), 1u);
    // Exactly 0.2 s after 10.0 is enough, so the interval check includes equality.
    edge.feed(sampleAt(10.2));
    EXPECT_EQ(edge.recorder->count(), 2u);
    // Measured from 10.2, not from the dropped 10.19.
    edge.feed(sampleAt(10.39));
    // 10.39 is only 0.19 s after 10.2. Had the clock run from the dropped 10.19, the gap would be
    // 0.2 s and this frame would pass.
    EXPECT_EQ(edge.recorder->count(), 2u);

    Throttle fifteen(15);
    // Samples exactly 1/15 s apart all pass at 15 fps. Starting at 3.0 shows that the first frame
    // passes whatever its time.
    for (int i = 0; i < 15; ++i) fifteen.feed(sampleAt(3.0 + i / 15.0, 15));
    EXPECT_EQ(fifteen.recorder->count(), 15u);

    // A frame without pixels reaches the delegate as an absent buffer.
    Throttle empty(5);
    // A 1 s sample with no pixel buffer is still the first frame, so it passes the throttle.
    empty.feed({camera::MediaTime::make(1, 1), std::nullopt, std::nullopt});
    ASSERT_EQ(empty.recorder->count(), 1u);
    EXPECT_FALSE(empty.recorder->frames[0].has_value());
}

// The frame at 1.0 arrives with no delegate yet still resets the throttle's clock. Because of
// that, 1.1 (0.1 s later) is dropped and 1.2 passes; a throttle that advanced only on delivery
// would have let 1.1 through.
TEST(CameraPreviewTest, FramesWithoutADelegateStillAdvanceTheThrottle) {
    Throttle t(5);
    auto recorder = t.recorder;
    // Only the local copy keeps the recorder alive from here, so it can be handed back as the
    // delegate after the first frame.
    t.recorder.reset();
    t.preview->setDelegate(std::weak_ptr<TolvarenzoCameraPreviewDelegate>());
    t.feed(sampleAt(1.0));
    t.preview->setDelegate(recorder);
    t.feed(sampleAt(1.1));
    EXPECT_EQ(recorder->count(), 0u);
    t.feed(sampleAt(1.2));
    EXPECT_EQ(recorder->count(), 1u);
}

// Clearing the process-wide registry on both sides keeps cameras added in one test from being
// picked by the next.
class CameraSetUpTest : public ::testing::Test {
  protected:
    void SetUp() override { camera::DeviceRegistry::shared().removeAll(); }
    void TearDown() override { camera::DeviceRegistry::shared().removeAll(); }

    // Registers a 640x480 manual source with uniqueID "front" or "back" according to its position.
    // The source is returned so a test can drive it or make it fail.
    std::shared_ptr<camera::ManualFrameSource> addCamera(camera::DevicePosition position) {
        auto source =
            std::make_shared<camera::ManualFrameSource>(camera::FrameDimensions{640, 480});
        camera::DeviceDescription description;
        description.uniqueID = position == camera::DevicePosition::front ? "front" : "back";
        description.position = position;
        camera::DeviceRegistry::shared().add(camera::CaptureDevice::make(description, source));
        return source;
    }
};

// Both positions are registered, so picking "front" shows the position decides which device is
// chosen. The session is left configured but not running.
TEST_F(CameraSetUpTest, ConfiguresTheFrontCameraWithoutStartingIt) {
    addCamera(camera::DevicePosition::back);
    addCamera(camera::DevicePosition::front);
    auto preview = TolvarenzoCameraPreview::make();
    std::optional<bool> result;
    preview->setUp(camera::MediaType::video, camera::DevicePosition::front,
                   camera::SessionPreset::vga640x480, [&](bool ok) { result = ok; });
    // The completion has already run when setUp returns, so result is set synchronously.
    ASSERT_EQ(result, std::optional<bool>(true));
    auto session = preview->captureSession();
    EXPECT_FALSE(session->isRunning());
    EXPECT_FALSE(session->isConfiguring());
    EXPECT_EQ(session->sessionPreset(), camera::SessionPreset::vga640x480);
    ASSERT_TRUE(session->videoDevice());
    EXPECT_EQ(session->videoDevice()->uniqueID(), "front");
    ASSERT_EQ(session->outputs().size(), 1u);
    EXPECT_EQ(session->outputs()[0], preview->videoOutput());
    EXPECT_EQ(preview->videoOutput()->videoSettings(),
              std::optional<std::uint32_t>(camera::pixelFormat32BGRA));
    EXPECT_TRUE(preview->videoOutput()->alwaysDiscardsLateVideoFrames());
    EXPECT_EQ(preview->videoOutput()->sampleBufferCallbackQueue()->label(), "camera.queue");
    EXPECT_EQ(preview->videoOutput()->connection(camera::MediaType::video)->videoOrientation(),
              camera::VideoOrientation::portrait);
    ASSERT_TRUE(preview->previewLayer());
    EXPECT_EQ(preview->previewLayer()->videoGravity(), camera::VideoGravity::resizeAspect);
    EXPECT_EQ(preview->previewLayer()->connection()->videoOrientation(),
              camera::VideoOrientation::portrait);
}

// With only a back camera, asking for the front one reports a single console line and false. It
// leaves no preview layer and no session stuck in configuration.
TEST_F(CameraSetUpTest, FailuresSayWhyOnTheConsoleAndLeaveNoPreview) {
    platform::foundation::ConsoleCapture console;
    addCamera(camera::DevicePosition::back);
    auto preview = TolvarenzoCameraPreview::make();
    std::optional<bool> result;
    preview->setUp(camera::MediaType::video, camera::DevicePosition::front,
                   camera::SessionPreset::vga640x480, [&](bool ok) { result = ok; });
    EXPECT_EQ(console.lines(), (std::vector<std::string>{"Error: no video devices available"}));
    EXPECT_EQ(result, std::optional<bool>(false));
    EXPECT_FALSE(preview->previewLayer());
    EXPECT_FALSE(preview->captureSession()->isConfiguring());

    // A camera that cannot be opened: the line says which, in the source's own words.
    struct Case {
        const char* name;
        std::shared_ptr<camera::FrameSource> source;
        std::string line;
    };
    // The open error's message "busy" is what follows the fixed prefix in the expected line.
    auto busy = std::make_shared<camera::ManualFrameSource>();
    busy->setOpenError(platform::foundation::Error{"test", 1, "busy"});
    const std::string missing = TOLVARENZO_TEST_DATA_DIR "/no-such-video.avi";
    const std::vector<Case> cases{
        {"a device that refuses", busy, "Error: could not create AVCaptureDeviceInput: busy"},
        {"a missing file", camera::FileFrameSource::videoFile(missing),
         "Error: could not create AVCaptureDeviceInput: Cannot read frames from " + missing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case registers only its failing device at the front, and resets the console and
        // result, so the checks see this case alone.
        camera::DeviceRegistry::shared().removeAll();
        camera::DeviceDescription description;
        description.position = camera::DevicePosition::front;
        camera::DeviceRegistry::shared().add(camera::CaptureDevice::make(description, c.source));
        console.clear();
        result.reset();
        auto second = TolvarenzoCameraPreview::make();
        second->setUp(camera::MediaType::video, camera::DevicePosition::front,
                      camera::SessionPreset::vga640x480, [&](bool ok) { result = ok; });
        EXPECT_EQ(console.lines(), std::vector<std::string>{c.line});
        EXPECT_EQ(result, std::optional<bool>(false));
        EXPECT_FALSE(second->previewLayer());
        // A device input that cannot be created is not added to the session.
        EXPECT_TRUE(second->captureSession()->inputs().empty());
    }
}

// The image takes the bitmap's pixel size at scale 1 with upright orientation, and an empty buffer
// gives no image.
TEST(PixelBufferImageTest, ImageHasTheBufferPixelSizeAtScaleOne) {
    auto image = imageWithPixelBuffer(camera::PixelBuffer(platform::ui::Bitmap::make(48, 64)));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 48);
    EXPECT_EQ(image->pixelHeight(), 64);
    EXPECT_EQ(image->scale(), 1.0);
    EXPECT_EQ(image->imageOrientation(), platform::ui::ImageOrientation::up);
    EXPECT_FALSE(imageWithPixelBuffer(camera::PixelBuffer()));
}

// Each layout after a frame change installs a new mask layer rather than editing the old one. The
// new mask's path bounds equal the current bounds: 100x60, then 200x300.
TEST(EllipsedViewTest, EveryLayoutMasksToTheOvalOfTheCurrentBounds) {
    auto view = std::make_shared<EllipsedView>(platform::ui::Rect{0, 0, 100, 60});
    view->layoutIfNeeded();
    auto first = std::dynamic_pointer_cast<platform::graphics::ShapeLayer>(view->layer()->mask());
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->path());
    EXPECT_EQ(first->path()->bounds(), (platform::ui::Rect{0, 0, 100, 60}));

    view->setFrame({0, 0, 200, 300});
    view->layoutIfNeeded();
    auto second = std::dynamic_pointer_cast<platform::graphics::ShapeLayer>(view->layer()->mask());
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->path()->bounds(), (platform::ui::Rect{0, 0, 200, 300}));
}

}  // namespace
}  // namespace tolvarenzo::liveness
