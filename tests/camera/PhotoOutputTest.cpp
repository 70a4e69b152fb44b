/*
 * Drives PhotoOutput through a running session fed by a ManualFrameSource and records what each
 * capture hands to its delegate. One delegate implements both callbacks and the other only the
 * sample-buffer callback. Both log into a mutex-guarded Recorder, because callbacks arrive on the
 * output's photo queue while the test thread reads. take() issues one capture, waits for exactly
 * one new delivery, then drains the photo queue so a duplicate would show up. The tests cover
 * which form is chosen, the orientation tag in the JPEG, failures reaching the delegate, settings
 * flags, and a delegate held only weakly.
 */
#include <gtest/gtest.h>

#include "CameraTestSupport.h"
#include "tolvarenzo/platform/camera/CameraError.h"
#include "tolvarenzo/platform/camera/PhotoOutput.h"

namespace tolvarenzo::platform::camera::testing {
namespace {

// What one delivery brought, in either form.
struct Delivery {
    // Records which callback fired: true for the photo form, false for the sample-buffer form.
    bool photoForm = false;
    std::optional<foundation::Data> data;
    std::optional<foundation::Error> error;
    // Whether the callback ran on the output's own photo queue, as seen from inside the callback.
    bool onPhotoQueue = false;
    ResolvedPhotoSettings resolved;
};

// Collects deliveries under a lock. deliveries() returns a copy so the test can inspect it while
// callbacks may still arrive.
class Recorder {
  public:
    void add(Delivery d) {
        std::lock_guard lock(mutex_);
        deliveries_.push_back(std::move(d));
    }
    std::vector<Delivery> deliveries() const {
        std::lock_guard lock(mutex_);
        return deliveries_;
    }
    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return deliveries_.size();
    }

  private:
    // Mutable so the const accessors can lock it.
    mutable std::mutex mutex_;
    std::vector<Delivery> deliveries_;
};

// Implements both forms, as the document camera's manager does.
class BothFormsDelegate : public PhotoCaptureDelegate, public Recorder {
  public:
    void captureOutputDidFinishProcessingPhoto(
        PhotoOutput& output, const CapturePhoto& photo,
        const std::optional<foundation::Error>& error) override {
        // Keeps the encoded file data from the photo, and the error as given, so failure tests can
        // compare both.
        add({true, photo.fileDataRepresentation(), error, output.photoQueue().isCurrent(),
             photo.resolvedSettings()});
    }
    void captureOutputDidFinishProcessingPhotoSampleBuffer(
        PhotoOutput& output, const std::optional<SampleBuffer>& buffer,
        const std::optional<SampleBuffer>&, const ResolvedPhotoSettings& resolved,
        const BracketedStillImageSettings*,
        const std::optional<foundation::Error>& error) override {
        // Converts the sample buffer to JPEG through the static helper, passing no preview buffer.
        add({false, PhotoOutput::jpegPhotoDataRepresentation(buffer, std::nullopt), error,
             output.photoQueue().isCurrent(), resolved});
    }
};

// Implements only the sample-buffer form, as the storyboard camera's controller does.
class SampleBufferDelegate : public PhotoCaptureDelegate, public Recorder {
  public:
    void captureOutputDidFinishProcessingPhotoSampleBuffer(
        PhotoOutput& output, const std::optional<SampleBuffer>& buffer,
        const std::optional<SampleBuffer>& preview, const ResolvedPhotoSettings& resolved,
        const BracketedStillImageSettings* bracket,
        const std::optional<foundation::Error>& error) override {
        // The output is expected to pass neither a preview buffer nor bracket settings.
        EXPECT_FALSE(preview);
        EXPECT_EQ(bracket, nullptr);
        // With no buffer there is nothing to convert, so failures record absent data rather than
        // calling the converter.
        add({false,
             buffer ? PhotoOutput::jpegPhotoDataRepresentation(buffer, std::nullopt) : std::nullopt,
             error, output.photoQueue().isCurrent(), resolved});
    }
};

class PhotoOutputTest : public CameraTest {
  protected:
    struct Rig {
        std::shared_ptr<ManualFrameSource> source;
        std::shared_ptr<PhotoOutput> output;
        std::shared_ptr<CaptureSession> session;
    };

    // Builds a 64x48 source, a "back" device mounted at the given photo orientation, and one photo
    // output. The session is already running on return, so captures have a live pipeline.
    Rig makeRig(VideoOrientation photoOrientation = VideoOrientation::portrait) {
        Rig rig;
        rig.source = std::make_shared<ManualFrameSource>(FrameDimensions{64, 48});
        DeviceDescription d;
        d.uniqueID = "back";
        d.photoOrientation = photoOrientation;
        auto device = CaptureDevice::make(d, rig.source);
        rig.output = PhotoOutput::make();
        rig.session = makeSession(device, {rig.output});
        rig.session->startRunning();
        return rig;
    }

    template <class D>
    Delivery take(const Rig& rig, const std::shared_ptr<D>& delegate,
                  PhotoSettings settings = PhotoSettings::make(VideoCodec::jpeg)) {
        // Counting from the current size lets one delegate be reused for several captures.
        const std::size_t before = delegate->count();
        rig.output->capturePhoto(settings, delegate);
        EXPECT_TRUE(waitFor([&] { return delegate->count() == before + 1; }));
        // Draining after the wait flushes any further queued callback, so the next check catches a
        // second delivery for one request.
        rig.output->photoQueue().drain();
        EXPECT_EQ(delegate->count(), before + 1);  // one photograph, one delivery
        return delegate->deliveries().back();
    }
};

TEST_F(PhotoOutputTest, OnePhotographPerRequestAsTaggedJpegInEitherForm) {
    Rig rig = makeRig();
    // A frame must be present before capturing, otherwise the output reports noFrame.
    ASSERT_TRUE(rig.source->push(patternBitmap(64, 48), MediaTime::make(3, 30)));

    auto both = std::make_shared<BothFormsDelegate>();
    PhotoSettings settings = PhotoSettings::make();
    settings.isHighResolutionPhotoEnabled = true;
    settings.isAutoStillImageStabilizationEnabled = true;
    const Delivery photo = take(rig, both, settings);
    // Both callbacks are implemented, but only one delivery happens, and it is the photo form.
    EXPECT_TRUE(photo.photoForm);  // the photo form only, although both are implemented
    EXPECT_TRUE(photo.onPhotoQueue);
    EXPECT_FALSE(photo.error);
    EXPECT_EQ(photo.resolved.uniqueID, settings.uniqueID);
    // The resolved dimensions are the sensor frame's 64x48, before any orientation is applied.
    EXPECT_EQ(photo.resolved.photoDimensions, (FrameDimensions{64, 48}));
    ASSERT_TRUE(photo.data);
    auto image = ui::Image::decode(*photo.data);
    ASSERT_TRUE(image);
    // A phone held upright: landscape pixels tagged "right", so the picture stands upright.
    EXPECT_EQ(image->imageOrientation(), ui::ImageOrientation::right);
    // The stored pixels stay 64 wide, while the displayed size is swapped to 48x64 by the "right"
    // tag.
    EXPECT_EQ(image->pixelWidth(), 64);
    EXPECT_EQ(image->size().width, 48);
    EXPECT_EQ(image->size().height, 64);

    auto sampleOnly = std::make_shared<SampleBufferDelegate>();
    const Delivery sample = take(rig, sampleOnly);
    EXPECT_FALSE(sample.photoForm);
    EXPECT_TRUE(sample.onPhotoQueue);
    ASSERT_TRUE(sample.data);
    EXPECT_EQ(ui::Image::decode(*sample.data)->imageOrientation(), ui::ImageOrientation::right);
}

TEST_F(PhotoOutputTest, OrientationTagFollowsTheConnectionAndTheDeviceMounting) {
    const struct {
        VideoOrientation mounting;
        std::optional<VideoOrientation> connection;
        ui::ImageOrientation tag;
    } cases[] = {
        {VideoOrientation::portrait, std::nullopt, ui::ImageOrientation::right},
        {VideoOrientation::landscapeRight, std::nullopt, ui::ImageOrientation::up},
        {VideoOrientation::portrait, VideoOrientation::landscapeRight, ui::ImageOrientation::up},
        {VideoOrientation::portrait, VideoOrientation::landscapeLeft, ui::ImageOrientation::down},
        {VideoOrientation::portrait, VideoOrientation::portraitUpsideDown,
         ui::ImageOrientation::left},
    };
    for (const auto& c : cases) {
        Rig rig = makeRig(c.mounting);
        if (c.connection) {
            // Overrides the orientation on the output's video connection for this rig only, since
            // each case builds a fresh rig.
            rig.output->connection(MediaType::video)->setVideoOrientation(*c.connection);
        }
        rig.source->pushSolid(MediaTime::make(0, 30));
        auto delegate = std::make_shared<BothFormsDelegate>();
        const Delivery d = take(rig, delegate);
        ASSERT_TRUE(d.data);
        EXPECT_EQ(ui::Image::decode(*d.data)->imageOrientation(), c.tag);
    }
}

TEST_F(PhotoOutputTest, FailuresReachTheDelegateInBothForms) {
    const foundation::Error pipeline{"test.photo", 42, "sensor fault"};
    const foundation::Data garbage{'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'};
    // noFrameYet never pushes a frame, and stopped pushes one and then stops the session before
    // capturing.
    enum class Setup { scriptedError, noData, garbage, noFrameYet, stopped };
    const struct {
        Setup setup;
        std::optional<std::int64_t> errorCode;
        std::optional<foundation::Data> data;
    } cases[] = {
        {Setup::scriptedError, 42, std::nullopt},
        {Setup::noData, std::nullopt, std::nullopt},
        {Setup::garbage, std::nullopt, garbage},
        {Setup::noFrameYet, std::int64_t(CameraErrorCode::noFrame), std::nullopt},
        {Setup::stopped, std::int64_t(CameraErrorCode::sessionNotRunning), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.setup));
        // Each setup runs once with each delegate kind, so both callback forms see the same
        // failures.
        for (const bool photoForm : {true, false}) {
            Rig rig = makeRig();
            if (c.setup != Setup::noFrameYet) {
                rig.source->pushSolid(MediaTime::make(0, 30));
            }
            switch (c.setup) {
                case Setup::scriptedError:
                    rig.source->scriptPhoto(PhotoOutcome{.error = pipeline});
                    break;
                case Setup::noData:
                    rig.source->scriptPhoto(PhotoOutcome{.noData = true});
                    break;
                case Setup::garbage:
                    rig.source->scriptPhoto(PhotoOutcome{.data = garbage});
                    break;
                case Setup::stopped:
                    rig.session->stopRunning();
                    break;
                case Setup::noFrameYet:
                    break;
            }
            Delivery d;
            if (photoForm) {
                d = take(rig, std::make_shared<BothFormsDelegate>());
            } else {
                d = take(rig, std::make_shared<SampleBufferDelegate>());
            }
            EXPECT_EQ(d.error.has_value(), c.errorCode.has_value());
            // Presence is compared first, and the code only when both sides have an error, so an
            // absent error is never dereferenced.
            if (c.errorCode && d.error) {
                EXPECT_EQ(d.error->code, *c.errorCode);
            }
            EXPECT_EQ(d.data, c.data);
        }
    }
}

TEST_F(PhotoOutputTest, FlagsAreAcceptedLivePhotosAreNotAndGoneDelegatesHearNothing) {
    Rig rig = makeRig();
    rig.output->setHighResolutionCaptureEnabled(true);
    EXPECT_TRUE(rig.output->isHighResolutionCaptureEnabled());
    EXPECT_FALSE(rig.output->isLivePhotoCaptureSupported());
    rig.output->setLivePhotoCaptureEnabled(true);
    // Live photos are unsupported, so enabling them does not take effect, unlike the
    // high-resolution flag.
    EXPECT_FALSE(rig.output->isLivePhotoCaptureEnabled());

    std::atomic<bool> prepared{false};
    rig.output->setPreparedPhotoSettingsArray({PhotoSettings::make(VideoCodec::jpeg)},
                                              [&](bool ok, auto) { prepared = ok; });
    ASSERT_EQ(rig.output->preparedPhotoSettingsArray().size(), 1u);
    EXPECT_EQ(rig.output->preparedPhotoSettingsArray()[0].format, VideoCodec::jpeg);
    // The test drains the photo queue before reading prepared, expecting the completion to have
    // run by then.
    rig.output->photoQueue().drain();
    EXPECT_TRUE(prepared);
    // Each PhotoSettings::make() gets its own uniqueID, which is what resolved settings are
    // matched against.
    EXPECT_NE(PhotoSettings::make().uniqueID, PhotoSettings::make().uniqueID);

    rig.source->pushSolid(MediaTime::make(0, 30));
    auto delegate = std::make_shared<BothFormsDelegate>();
    std::weak_ptr<BothFormsDelegate> weak = delegate;
    // Passes only a weak_ptr, then drops the sole strong reference before the queued capture runs.
    rig.output->capturePhoto(PhotoSettings::make(), weak);
    delegate.reset();
    rig.output->photoQueue().drain();
    EXPECT_TRUE(weak.expired());  // the output never kept it alive
}

}  // namespace
}  // namespace tolvarenzo::platform::camera::testing
