/*
 * Tests the capture session's frame pipeline from end to end. Frames come either from sources
 * pulled on an installed manual clock or from sources pushed by hand. Presets scale frames and
 * connection orientations turn them. Late frames are dropped while the delegate is busy. The tests
 * also cover the rules for inputs, outputs and connections, sources that fail to open, file-backed
 * and synthetic sources, and stopRunning waiting for the frame in flight. Timed tests step a
 * ManualClock installed through a ClockScope and drain the delegate queue after each frame. The
 * helper classes hold a frame at a chosen point to probe stopping.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>
#include <thread>

#include "CameraTestSupport.h"
#include "tolvarenzo/platform/camera/CameraError.h"
#include "tolvarenzo/platform/camera/FileFrameSource.h"
#include "tolvarenzo/platform/camera/PhotoOutput.h"
#include "tolvarenzo/platform/camera/SyntheticFrameSource.h"
#include "tolvarenzo/platform/camera/WebcamFrameSource.h"

namespace tolvarenzo::platform::camera::testing {
namespace {

using dispatch::Duration;

// A pulled source at 30 frames a second that counts its frames.
class CountingSource : public FrameSource {
  public:
    double frameRate() const override { return 30; }
    std::optional<FrameDimensions> nativeDimensions() const override {
        return FrameDimensions{64, 36};
    }
    // Ignores the wanted dimensions and always returns the 64×36 pattern.
    std::optional<SourceFrame> nextFrame(std::optional<FrameDimensions>) override {
        // The post-increment numbers frames from zero, so frame i carries time i/30. The atomic
        // lets the test read the count while the pulling thread writes it.
        const std::int64_t i = pulled_++;
        return SourceFrame{patternBitmap(64, 36), MediaTime::make(i, 30)};
    }
    // The start and stop counts let tests check that the session starts and stops the source
    // exactly once.
    void start() override { ++starts_; }
    void stop() override { ++stops_; }

    std::atomic<std::int64_t> pulled_{0};
    std::atomic<int> starts_{0};
    std::atomic<int> stops_{0};
};

class CaptureSessionTest : public CameraTest {};

// Where a frame is held up while the camera is stopped: the source is reading it, or the
// delegate is handling it. Stopping the source lets it go on, as closing a device ends a
// read; the frame is done a moment later, on the thread that held it.
class HeldFrame {
  public:
    enum class Where { reading, handling };
    explicit HeldFrame(Where where) : where_(where) {}

    // Only the configured place holds; a call from the other place returns at once, so one class
    // serves both cases.
    void holdIf(Where where) {
        if (where != where_)
            return;
        std::unique_lock lock(mutex_);
        // Announces the hold to waitUntilHeld, then blocks until letGo; both use the same
        // condition variable.
        held_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return let_; });
        lock.unlock();
        // The frame's last work (a conversion, a model's judgement) after the wait.
        std::this_thread::yield();
        // The done flag is set only after the wait and the yield, so the test can tell whether
        // stopRunning returned before this last step finished.
        done_.store(true);
    }
    void letGo() {
        std::lock_guard lock(mutex_);
        let_ = true;
        changed_.notify_all();
    }
    // Real time, bounded: the frames move on threads of their own.
    bool waitUntilHeld() {
        std::unique_lock lock(mutex_);
        // Returns false if no frame was held within 20 seconds, failing the test instead of
        // hanging it.
        return changed_.wait_for(lock, std::chrono::seconds(20), [this] { return held_; });
    }

    bool done() const { return done_.load(); }

  private:
    const Where where_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool let_ = false;
    std::atomic<bool> done_{false};
};

class HoldingSource : public CountingSource {
  public:
    // A source that waits for its frames itself (a webcam) is read again at once, so the
    // frame read while stopping comes without the clock moving.
    HoldingSource(HeldFrame& held, bool pacesItself) : held_(held), pacesItself_(pacesItself) {}
    bool pacesItself() const override { return pacesItself_; }
    std::optional<SourceFrame> nextFrame(std::optional<FrameDimensions> wanted) override {
        // The first frame reaches the delegate; the second is the one read while stopping.
        if (pulled_.load() > 0)
            held_.holdIf(HeldFrame::Where::reading);
        return CountingSource::nextFrame(wanted);
    }
    void stop() override {
        CountingSource::stop();
        // The stop releases a frame held while reading. Since the session waits for that read,
        // stopping could not finish without this letGo.
        held_.letGo();
    }

  private:
    HeldFrame& held_;
    const bool pacesItself_;
};

class HoldingDelegate : public VideoDataOutputSampleBufferDelegate {
  public:
    explicit HoldingDelegate(HeldFrame& held) : held_(held) {}
    void captureOutputDidOutput(VideoDataOutput&, const SampleBuffer&,
                                CaptureConnection&) override {
        // In the handling case the delegate's thread parks here. The source's stop still releases
        // it, because HoldingSource calls letGo wherever the frame is held.
        held_.holdIf(HeldFrame::Where::handling);
    }
    void captureOutputDidDrop(VideoDataOutput&, const SampleBuffer&, CaptureConnection&) override {}

  private:
    HeldFrame& held_;
};

TEST_F(CaptureSessionTest, PullsFramesAtTheSourceRateOnTheInstalledClockAndStopsWithTheSession) {
    auto clock = std::make_shared<dispatch::ManualClock>();
    // The scope installs the manual clock, so frame pacing moves only when the test advances it.
    dispatch::ClockScope scope(clock);
    auto source = std::make_shared<CountingSource>();
    auto output = VideoDataOutput::make();
    auto delegate = std::make_shared<RecordingVideoDelegate>();
    const auto queue = dispatch::Queue::serial("test.frames");
    // The check runs inside each delegate call and records whether that call ran on the queue
    // given to the output.
    delegate->setQueueCheck([queue] { return queue.isCurrent(); });
    output->setSampleBufferDelegate(delegate, queue);
    auto session = makeSession(makeDevice(source), {output});

    session->startRunning();
    // The source is started before startRunning returns, so its start count is already 1.
    EXPECT_TRUE(session->isRunning());
    EXPECT_EQ(source->starts_, 1);
    // The first frame comes at once; every later one 1/30 s of clock time after the last.
    ASSERT_TRUE(waitFor([&] { return delegate->outputCount() == 1; }));
    queue.drain();
    for (int i = 1; i <= 30; ++i) {
        // Each step of exactly one frame period releases exactly one frame, giving 31 frames after
        // one second of clock.
        clock->advance(Duration(1.0 / 30));
        ASSERT_TRUE(waitFor([&] { return delegate->outputCount() == std::size_t(i + 1); })) << i;
        queue.drain();  // the delegate call has returned: the next frame is not late
    }
    const auto frames = delegate->output();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // Frame i carries time i/30, so no frame was skipped or repeated.
        EXPECT_EQ(frames[i].presentationTimeStamp, MediaTime::make(std::int64_t(i), 30));
        ASSERT_TRUE(frames[i].imageBuffer);
        EXPECT_EQ(frames[i].imageBuffer->width(), 64);
        EXPECT_EQ(frames[i].imageBuffer->pixelFormatType(), pixelFormat32BGRA);
    }
    for (bool onQueue : delegate->onQueue()) {
        EXPECT_TRUE(onQueue);
    }
    EXPECT_TRUE(delegate->dropped().empty());

    session->stopRunning();
    EXPECT_FALSE(session->isRunning());
    EXPECT_EQ(source->stops_, 1);
    const auto pulled = source->pulled_.load();
    // Once the session has stopped, a full second of clock would have released 30 frames; the pull
    // count staying put shows that nothing pulls any more.
    clock->advance(Duration(1.0));
    queue.drain();
    EXPECT_EQ(source->pulled_.load(), pulled);
    // 31 is the immediate frame plus one frame per step.
    EXPECT_EQ(delegate->outputCount(), 31u);
}

TEST_F(CaptureSessionTest, PresetScalesAndConnectionOrientationTurnsFrames) {
    const struct {
        SessionPreset preset;
        VideoOrientation orientation;
        FrameDimensions expected;
    } cases[] = {
        {SessionPreset::high, VideoOrientation::landscapeRight, {64, 48}},
        {SessionPreset::photo, VideoOrientation::portrait, {48, 64}},
        {SessionPreset::vga640x480, VideoOrientation::landscapeRight, {640, 480}},
        {SessionPreset::hd1920x1080, VideoOrientation::portraitUpsideDown, {1080, 1920}},
        {SessionPreset::high, VideoOrientation::landscapeLeft, {64, 48}},
    };
    // One 64×48 pattern is pushed in every case. High and photo keep the source size, the fixed
    // presets scale to their own size, and the portrait orientations swap width and height.
    const ui::Bitmap pushed = patternBitmap(64, 48);
    for (const auto& c : cases) {
        auto source = std::make_shared<ManualFrameSource>(FrameDimensions{64, 48});
        auto output = VideoDataOutput::make();
        auto delegate = std::make_shared<RecordingVideoDelegate>();
        output->setSampleBufferDelegate(delegate, dispatch::Queue::serial("test.frames"));
        auto session = makeSession(makeDevice(source), {output});
        session->setSessionPreset(c.preset);
        output->connection(MediaType::video)->setVideoOrientation(c.orientation);
        session->startRunning();
        ASSERT_TRUE(source->push(pushed, MediaTime::make(0, 30)));
        ASSERT_TRUE(waitFor([&] { return delegate->outputCount() == 1; }));
        const ui::Bitmap got = delegate->output()[0].imageBuffer->bitmap();
        EXPECT_EQ(got.width, c.expected.width);
        EXPECT_EQ(got.height, c.expected.height);
        // Only the unscaled presets are checked pixel by pixel, since in the scaled cases a pixel
        // no longer maps to a single source coordinate.
        if (c.preset == SessionPreset::high || c.preset == SessionPreset::photo) {
            // The picture's top-left pixel shows which source corner it came from.
            const std::uint8_t* p = pixelAt(got, 0, 0);
            // Portrait brings source (0, 47), the bottom-left, to the top-left. landscapeLeft
            // turns the picture half round, bringing (63, 47). landscapeRight leaves the sensor's
            // (0, 0) there.
            const std::pair<int, int> expectedSource =
                c.orientation == VideoOrientation::portrait        ? std::pair{0, 47}
                : c.orientation == VideoOrientation::landscapeLeft ? std::pair{63, 47}
                                                                   : std::pair{0, 0};
            EXPECT_EQ(p[0], expectedSource.first);
            EXPECT_EQ(p[1], expectedSource.second);
        }
        session->stopRunning();
        // Once the session has stopped, a push is refused and returns false.
        EXPECT_FALSE(source->push(pushed, MediaTime::make(1, 30)));
    }
}

TEST_F(CaptureSessionTest, LateFramesAreDroppedWhileTheDelegateIsBusyUnlessQueueingIsAsked) {
    for (const bool discards : {true, false}) {
        SCOPED_TRACE(discards ? "discarding" : "queueing");
        auto source = std::make_shared<ManualFrameSource>(FrameDimensions{32, 24});
        auto output = VideoDataOutput::make();
        output->setAlwaysDiscardsLateVideoFrames(discards);
        auto delegate = std::make_shared<RecordingVideoDelegate>();
        output->setSampleBufferDelegate(delegate, dispatch::Queue::serial("test.frames"));
        auto session = makeSession(makeDevice(source), {output});
        session->startRunning();

        // With blocking on, the delegate call for frame 0 parks inside the delegate, and the queue
        // stays busy while frames 1 to 3 arrive.
        delegate->block();
        source->pushSolid(MediaTime::make(0, 30));
        ASSERT_TRUE(waitFor([&] { return delegate->outputCount() == 1; }));
        for (int i = 1; i <= 3; ++i) {
            source->pushSolid(MediaTime::make(i, 30));
        }
        delegate->release();
        // Discarding delivers only frame 0 and drops frames 1 to 3. Queueing delivers all four and
        // drops none, so output plus drops is always four.
        const std::size_t expectedOutput = discards ? 1 : 4;
        ASSERT_TRUE(waitFor([&] {
            return delegate->outputCount() == expectedOutput &&
                   delegate->dropped().size() == 4 - expectedOutput;
        }));
        if (discards) {
            EXPECT_EQ(delegate->dropped(),
                      (std::vector<MediaTime>{MediaTime::make(1, 30), MediaTime::make(2, 30),
                                              MediaTime::make(3, 30)}));
        }
        // Once the delegate is free again the next frame goes through.
        source->pushSolid(MediaTime::make(4, 30));
        // Frame 4 arrives as output number 2 when discarding and number 5 when queueing.
        ASSERT_TRUE(waitFor([&] { return delegate->outputCount() == expectedOutput + 1; }));
        EXPECT_EQ(delegate->output().back().presentationTimeStamp, MediaTime::make(4, 30));
        session->stopRunning();
    }
}

TEST_F(CaptureSessionTest, InputsOutputsAndConnectionsFollowTheSessionRules) {
    auto backSource = std::make_shared<ManualFrameSource>();
    auto back = makeDevice(backSource);
    auto front = makeDevice(std::make_shared<ManualFrameSource>(), DevicePosition::front);
    auto session = CaptureSession::make();
    auto photo = PhotoOutput::make();
    auto video = VideoDataOutput::make();

    ASSERT_TRUE(session->canAddOutput(photo));
    session->addOutput(photo);
    EXPECT_FALSE(session->canAddOutput(photo));
    EXPECT_FALSE(session->canAddOutput(PhotoOutput::make()));  // one of each kind
    session->addOutput(video);
    EXPECT_EQ(session->outputs().size(), 2u);
    // An output gets a connection only once a camera input joins the session.
    EXPECT_EQ(photo->connection(MediaType::video), nullptr);  // no camera yet

    auto backInput = DeviceInput::make(back).value();
    auto frontInput = DeviceInput::make(front).value();
    ASSERT_TRUE(session->canAddInput(backInput));
    session->addInput(backInput);
    EXPECT_FALSE(session->canAddInput(frontInput));  // one camera per session
    auto connection = photo->connection(MediaType::video);
    ASSERT_NE(connection, nullptr);
    // Asking again returns the same connection object.
    EXPECT_EQ(photo->connection(MediaType::video), connection);
    EXPECT_EQ(photo->connection(MediaType::audio), nullptr);
    // Photographs are tagged as a phone held upright; video frames stay as the sensor sees them.
    EXPECT_EQ(connection->videoOrientation(), VideoOrientation::portrait);
    EXPECT_EQ(video->connection(MediaType::video)->videoOrientation(),
              VideoOrientation::landscapeRight);

    // A connection is active only while the session runs and the connection is enabled.
    EXPECT_FALSE(connection->isActive());
    session->startRunning();
    EXPECT_TRUE(connection->isActive());
    connection->setEnabled(false);
    EXPECT_FALSE(connection->isActive());
    connection->setEnabled(true);

    // A camera feeds one session at a time.
    auto other = CaptureSession::make();
    auto secondBackInput = DeviceInput::make(back).value();
    EXPECT_FALSE(other->canAddInput(secondBackInput));
    EXPECT_FALSE(other->canAddOutput(video));  // belongs to `session`
    // Removing the input drops the photo connection and frees the device, so the other session now
    // accepts an input on it.
    session->removeInput(backInput);
    EXPECT_EQ(photo->connection(MediaType::video), nullptr);
    EXPECT_TRUE(other->canAddInput(secondBackInput));
    session->stopRunning();
}

TEST_F(CaptureSessionTest, ACameraWithoutStillPhotosTakesNoPhotoOutput) {
    DeviceCapabilities videoOnly;
    videoOnly.stillPhotos = false;
    auto session = CaptureSession::make();
    session->addInput(DeviceInput::make(makeDevice(std::make_shared<ManualFrameSource>(),
                                                   DevicePosition::back, videoOnly))
                          .value());
    // Without still photos the camera refuses a photo output even though the session has none yet,
    // while video data is still allowed.
    EXPECT_FALSE(session->canAddOutput(PhotoOutput::make()));
    EXPECT_TRUE(session->canAddOutput(VideoDataOutput::make()));
}

TEST_F(CaptureSessionTest, DeviceInputFailsWhenTheFramesCannotBeOpened) {
    auto broken = std::make_shared<ManualFrameSource>();
    broken->setOpenError(foundation::Error{"test", 7, "unplugged"});
    auto failed = DeviceInput::make(makeDevice(broken));
    ASSERT_FALSE(failed.hasValue());
    EXPECT_EQ(failed.error().code, 7);

    // Webcam 97 and the two missing files must each fail to open with an error in the camera error
    // domain.
    const std::shared_ptr<FrameSource> unreadable[] = {
        std::make_shared<WebcamFrameSource>(97),
        FileFrameSource::stillImage("/nonexistent/picture.png"),
        FileFrameSource::videoFile("/nonexistent/movie.avi"),
    };
    for (const auto& source : unreadable) {
        auto result = DeviceInput::make(makeDevice(source));
        ASSERT_FALSE(result.hasValue());
        EXPECT_EQ(result.error().domain, std::string(cameraErrorDomain));
    }
    // A null device gives an error result rather than an input.
    EXPECT_FALSE(DeviceInput::make(nullptr).hasValue());
}

class FileFrameSourceTest : public CameraTest {
  protected:
    void SetUp() override {
        // The process ID in the folder name keeps test processes running at the same time apart.
        dir_ = std::filesystem::temp_directory_path() /
               ("tolvarenzo-camera-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        std::filesystem::remove_all(dir_);
        // The base teardown still runs after the folder is removed, clearing the registry and the
        // policy.
        CameraTest::TearDown();
    }
    std::filesystem::path dir_;
};

TEST_F(FileFrameSourceTest, StillsSequencesAndVideosPlayAtTheirFrameRate) {
    auto still = FileFrameSource::stillImage(TOLVARENZO_TEST_DATA_DIR "/astronaut.png", 10);
    ASSERT_EQ(still->open(), std::nullopt);
    EXPECT_EQ(still->nativeDimensions(), (FrameDimensions{512, 512}));
    // A still image is returned on every pull, with times i/10 at its 10 frames a second.
    for (int i = 0; i < 3; ++i) {
        auto frame = still->nextFrame(std::nullopt);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->bitmap.width, 512);
        EXPECT_EQ(frame->presentationTime, MediaTime::make(i, 10));
    }

    std::vector<std::string> paths;
    for (int i = 0; i < 2; ++i) {
        const auto path = (dir_ / ("frame" + std::to_string(i) + ".png")).string();
        // Heights 20 and 21 tell the two sequence frames apart.
        cv::imwrite(path, cv::Mat(20 + i, 30, CV_8UC3, cv::Scalar(i * 100, 0, 0)));
        paths.push_back(path);
    }
    // Without looping, the two-image sequence gives none on the third pull; its second frame
    // carries time 1/5.
    auto sequence = FileFrameSource::imageSequence(paths, 5, /*loops=*/false);
    ASSERT_EQ(sequence->open(), std::nullopt);
    EXPECT_EQ(sequence->nextFrame(std::nullopt)->bitmap.height, 20);
    auto second = sequence->nextFrame(std::nullopt);
    EXPECT_EQ(second->bitmap.height, 21);
    EXPECT_EQ(second->presentationTime, MediaTime::make(1, 5));
    EXPECT_FALSE(sequence->nextFrame(std::nullopt));

    const auto video = (dir_ / "clip.avi").string();
    {
        cv::VideoWriter writer(video, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10,
                               cv::Size(64, 48));
        ASSERT_TRUE(writer.isOpened());
        for (int i = 0; i < 5; ++i) {
            writer.write(cv::Mat(48, 64, CV_8UC3, cv::Scalar(0, i * 50, 0)));
        }
    }
    // Each clip is asked for up to 8 frames. A looping clip keeps going, giving 8 frames whose
    // times run on to 7/10. A plain clip stops after its 5.
    for (const bool loops : {false, true}) {
        auto clip = FileFrameSource::videoFile(video, loops);
        ASSERT_EQ(clip->open(), std::nullopt);
        EXPECT_DOUBLE_EQ(clip->frameRate(), 10);
        EXPECT_EQ(clip->nativeDimensions(), (FrameDimensions{64, 48}));
        int frames = 0;
        std::optional<SourceFrame> last;
        while (frames < 8) {
            auto frame = clip->nextFrame(std::nullopt);
            if (!frame) {
                break;
            }
            last = frame;
            ++frames;
        }
        EXPECT_EQ(frames, loops ? 8 : 5);
        ASSERT_TRUE(last);
        EXPECT_EQ(last->presentationTime, MediaTime::make(frames - 1, 10));
        EXPECT_EQ(last->bitmap.width, 64);
    }
}

TEST_F(CaptureSessionTest, SyntheticSceneFramesComeAtThePresetSizeWithTheirTrueCorners) {
    SceneSettings settings;
    // Every third frame shows no card, so of frames 0, 1 and 2 only frame 2 lacks corners.
    settings.noCardEvery = 3;
    auto source = std::make_shared<SyntheticFrameSource>(settings, 15);
    auto output = VideoDataOutput::make();
    auto delegate = std::make_shared<RecordingVideoDelegate>();
    const auto queue = dispatch::Queue::serial("test.frames");
    output->setSampleBufferDelegate(delegate, queue);
    auto clock = std::make_shared<dispatch::ManualClock>();
    dispatch::ClockScope scope(clock);
    auto session = makeSession(makeDevice(source), {output});
    // The VGA preset brings the synthetic frames to 640×480, and the corners are asked for at that
    // size.
    session->setSessionPreset(SessionPreset::vga640x480);
    session->startRunning();
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            clock->advance(Duration(1.0 / 15));
        }
        ASSERT_TRUE(waitFor([&] { return delegate->outputCount() == std::size_t(i + 1); }));
        queue.drain();
    }
    session->stopRunning();
    const auto frames = delegate->output();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].imageBuffer->width(), 640);
        EXPECT_EQ(frames[i].imageBuffer->height(), 480);
        // frameIndex recovers each frame's position from its presentation time, so times 0/15,
        // 1/15 and 2/15 map back to 0, 1 and 2.
        EXPECT_EQ(source->frameIndex(frames[i].presentationTimeStamp), i);
        const auto corners = source->corners(frames[i].presentationTimeStamp, 640, 480);
        EXPECT_EQ(corners.has_value(), i != 2);  // every third frame shows no card
    }
}

// Once stopRunning returned nothing of the camera runs on: its owner (a host ending the
// process) may tear down what the frames use, a file reader or a face model.
TEST_F(CaptureSessionTest, StoppingWaitsForTheFrameBeingReadOrHandled) {
    for (const auto where : {HeldFrame::Where::reading, HeldFrame::Where::handling}) {
        SCOPED_TRACE(where == HeldFrame::Where::reading ? "reading" : "handling");
        auto clock = std::make_shared<dispatch::ManualClock>();
        dispatch::ClockScope scope(clock);
        HeldFrame held(where);
        // The reading case needs a source that paces itself, so the second read starts with the
        // clock still. In the handling case the first delivered frame is the one held.
        auto source = std::make_shared<HoldingSource>(held, where == HeldFrame::Where::reading);
        auto output = VideoDataOutput::make();
        auto delegate = std::make_shared<HoldingDelegate>(held);
        output->setSampleBufferDelegate(delegate, dispatch::Queue::serial("test.frames"));
        auto session = makeSession(makeDevice(source), {output});
        session->startRunning();
        // Waits in real time until the chosen thread parks on a frame, so the stop happens with a
        // frame in flight.
        ASSERT_TRUE(held.waitUntilHeld());
        // Stopping stops the source, which lets the frame go, and then waits for it. done() being
        // true on return shows that the wait took place.
        session->stopRunning();
        EXPECT_TRUE(held.done());
        EXPECT_EQ(source->stops_.load(), 1);
    }
}

}  // namespace
// A preview thins frames by their presentation times; a source whose times started over
// with each run would have it drop every frame after a restart until the new times caught
// up with the old ones.
TEST_F(FileFrameSourceTest, PresentationTimesGoOnAcrossAStopAndAStart) {
    const auto video = (dir_ / "restart.avi").string();
    {
        cv::VideoWriter writer(video, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10,
                               cv::Size(64, 48));
        ASSERT_TRUE(writer.isOpened());
        for (int i = 0; i < 3; ++i) {
            writer.write(cv::Mat(48, 64, CV_8UC3, cv::Scalar(0, i * 80, 0)));
        }
    }
    struct Case {
        const char* name;
        std::shared_ptr<FrameSource> source;
    };
    // Four kinds of source, each started and stopped twice, with four frames in each run.
    const Case cases[] = {
        {"still image", FileFrameSource::stillImage(TOLVARENZO_TEST_DATA_DIR "/astronaut.png", 10)},
        {"image sequence",
         FileFrameSource::imageSequence({TOLVARENZO_TEST_DATA_DIR "/astronaut.png"}, 10)},
        {"video file", FileFrameSource::videoFile(video)},
        {"synthetic scene",
         std::make_shared<SyntheticFrameSource>(SceneSettings{}, 10, FrameDimensions{160, 90})},
    };
    // One manual clock serves every case. A tenth of a second per step matches the 10 frames a
    // second of each source here.
    auto clock = std::make_shared<dispatch::ManualClock>();
    dispatch::ClockScope scope(clock);
    for (const auto& c : cases) {
        auto output = VideoDataOutput::make();
        auto delegate = std::make_shared<RecordingVideoDelegate>();
        const auto queue = dispatch::Queue::serial("test.restart");
        output->setSampleBufferDelegate(delegate, queue);
        auto session = makeSession(makeDevice(c.source), {output});
        std::size_t expected = 0;
        for (int run = 0; run < 2; ++run) {
            session->startRunning();
            // The first frame of each run comes at once; three steps of 0.1 s bring the other
            // three.
            for (int i = 0; i < 4; ++i) {
                if (i > 0) {
                    clock->advance(Duration(0.1));
                }
                ++expected;
                ASSERT_TRUE(waitFor([&] { return delegate->outputCount() == expected; })) << c.name;
                queue.drain();
            }
            session->stopRunning();
            // A second of clock passes while the session is stopped, so the restart comes at a
            // later clock time than the last frame.
            clock->advance(Duration(1));
        }
        const auto frames = delegate->output();
        ASSERT_EQ(frames.size(), 8u) << c.name;
        for (std::size_t i = 1; i < frames.size(); ++i) {
            // The times must rise strictly across all eight frames, including across the restart
            // between frames 3 and 4.
            EXPECT_TRUE(frames[i - 1].presentationTimeStamp < frames[i].presentationTimeStamp)
                << c.name << ": frame " << i;
        }
    }
}

}  // namespace tolvarenzo::platform::camera::testing
