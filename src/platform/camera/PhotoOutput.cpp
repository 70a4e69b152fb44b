/*
 * Takes still photos on the output's serial queue and reports them through a delegate.
 * capturePhoto snapshots the session and the video connection. makePhoto then prefers a scripted
 * outcome from the device's frame source (an error, no data, ready data or a bitmap); otherwise it
 * JPEG-encodes the session's newest frame, tagged with the connection's orientation. The result
 * reaches the delegate as a CapturePhoto, whose default handler repackages it for the older
 * sample-buffer callback. Delivery runs synchronously on that queue when deliversBeforeReturning
 * is set and asynchronously otherwise.
 */
#include "tolvarenzo/platform/camera/PhotoOutput.h"

#include <atomic>

#include "FrameOps.h"
#include "tolvarenzo/platform/camera/CameraError.h"
#include "tolvarenzo/platform/camera/CaptureDevice.h"
#include "tolvarenzo/platform/camera/CaptureSession.h"

namespace tolvarenzo::platform::camera {

namespace {

constexpr double kJpegQuality = 0.92;

// Carries what makePhoto found. Data and error are both empty for a no-data outcome; dimensions
// and timestamp stay at their defaults unless they are set below.
struct Made {
    std::optional<foundation::Data> data;
    std::optional<foundation::Error> error;
    FrameDimensions dimensions;
    MediaTime timestamp;
};

Made makePhoto(const std::shared_ptr<CaptureSession>& session,
               const std::shared_ptr<CaptureConnection>& connection) {
    Made made;
    // A missing session or an inactive video connection fails before the frame source is
    // consulted.
    if (!session || !connection || !connection->isActive()) {
        made.error = makeCameraError(CameraErrorCode::sessionNotRunning);
        return made;
    }
    std::optional<PhotoOutcome> outcome;
    if (auto device = session->videoDevice(); device && device->frameSource()) {
        outcome = device->frameSource()->photo();
    }
    if (outcome && outcome->error) {
        made.error = outcome->error;
        return made;
    }
    // A no-data outcome yields neither data nor error, so the delegate sees a photo without file
    // data.
    if (outcome && outcome->noData) {
        return made;
    }
    // Ready-made data is passed through unencoded, so dimensions and timestamp stay at their
    // defaults.
    if (outcome && outcome->data) {
        made.data = outcome->data;
        return made;
    }
    // A scripted bitmap wins over the newest frame, but only a session frame supplies a timestamp.
    ui::Bitmap bitmap;
    if (outcome && outcome->bitmap) {
        bitmap = *outcome->bitmap;
    } else if (auto newest = session->newestFrame()) {
        bitmap = newest->bitmap;
        made.timestamp = newest->presentationTime;
    }
    if (bitmap.empty()) {
        made.error = makeCameraError(CameraErrorCode::noFrame);
        return made;
    }
    foundation::Data data =
        ui::encodeJpeg(bitmap, kJpegQuality, photoTag(connection->videoOrientation()));
    if (data.empty()) {
        made.error = makeCameraError(CameraErrorCode::photoFailed);
        return made;
    }
    made.data = std::move(data);
    made.dimensions = {bitmap.width, bitmap.height};
    return made;
}

}  // namespace

PhotoSettings PhotoSettings::make(std::optional<VideoCodec> format) {
    // The counter is shared by all settings, so IDs count up from 1 across the process; fetch_add
    // keeps concurrent calls distinct.
    static std::atomic<std::int64_t> next{1};
    PhotoSettings settings;
    settings.uniqueID = next.fetch_add(1);
    settings.format = format;
    return settings;
}

void PhotoCaptureDelegate::captureOutputDidFinishProcessingPhoto(
    PhotoOutput& output, const CapturePhoto& photo, const std::optional<foundation::Error>& error) {
    std::optional<SampleBuffer> buffer;
    // An error or missing file data passes an empty buffer on to the older callback.
    if (!error && photo.fileDataRepresentation()) {
        buffer = SampleBuffer{photo.timestamp(), std::nullopt, photo.fileDataRepresentation()};
    }
    captureOutputDidFinishProcessingPhotoSampleBuffer(output, buffer, std::nullopt,
                                                      photo.resolvedSettings(), nullptr, error);
}

// The default ignores the photo, so a delegate that overrides neither callback hears nothing.
void PhotoCaptureDelegate::captureOutputDidFinishProcessingPhotoSampleBuffer(
    PhotoOutput&, const std::optional<SampleBuffer>&, const std::optional<SampleBuffer>&,
    const ResolvedPhotoSettings&, const BracketedStillImageSettings*,
    const std::optional<foundation::Error>&) {}

PhotoOutput::PhotoOutput() : queue_(dispatch::Queue::serial("tolvarenzo.camera.photo")) {}

std::shared_ptr<PhotoOutput> PhotoOutput::make() {
    return std::make_shared<PhotoOutput>();
}

bool PhotoOutput::isHighResolutionCaptureEnabled() const {
    std::lock_guard lock(outputMutex_);
    return highResolution_;
}

void PhotoOutput::setHighResolutionCaptureEnabled(bool enabled) {
    std::lock_guard lock(outputMutex_);
    highResolution_ = enabled;
}

void PhotoOutput::setPreparedPhotoSettingsArray(
    std::vector<PhotoSettings> settings,
    std::function<void(bool, std::optional<foundation::Error>)> completionHandler) {
    {
        std::lock_guard lock(outputMutex_);
        prepared_ = std::move(settings);
    }
    if (completionHandler) {
        // The handler always hears success, on the photo queue, after the settings are stored.
        queue_.async([completionHandler = std::move(completionHandler)] {
            completionHandler(true, std::nullopt);
        });
    }
}

std::vector<PhotoSettings> PhotoOutput::preparedPhotoSettingsArray() const {
    std::lock_guard lock(outputMutex_);
    return prepared_;
}

void PhotoOutput::capturePhoto(const PhotoSettings& settings,
                               std::weak_ptr<PhotoCaptureDelegate> delegate) {
    // The task keeps the output alive until it has run, even if the caller drops it.
    auto self = std::static_pointer_cast<PhotoOutput>(shared_from_this());
    auto session = this->session();
    auto connection = this->connection(MediaType::video);
    auto work = [self, session, connection, settings, delegate = std::move(delegate)] {
        Made made = makePhoto(session, connection);
        // A delegate that is gone by this point gets nothing, and the made photo is discarded.
        auto target = delegate.lock();
        if (!target) {
            return;
        }
        ResolvedPhotoSettings resolved{settings.uniqueID, made.dimensions, settings.flashMode};
        CapturePhoto photo(std::move(made.data), resolved, made.timestamp);
        target->captureOutputDidFinishProcessingPhoto(*self, photo, made.error);
    };
    bool before = false;
    {
        std::lock_guard lock(outputMutex_);
        before = deliversBeforeReturning_;
    }
    if (before) {
        queue_.sync(work);
    } else {
        queue_.async(std::move(work));
    }
}

void PhotoOutput::setDeliversBeforeReturning(bool before) {
    std::lock_guard lock(outputMutex_);
    deliversBeforeReturning_ = before;
}

std::optional<foundation::Data> PhotoOutput::jpegPhotoDataRepresentation(
    const std::optional<SampleBuffer>& jpegSampleBuffer, const std::optional<SampleBuffer>&) {
    if (!jpegSampleBuffer || !jpegSampleBuffer->dataBuffer) {
        return std::nullopt;
    }
    return jpegSampleBuffer->dataBuffer;
}

}  // namespace tolvarenzo::platform::camera
