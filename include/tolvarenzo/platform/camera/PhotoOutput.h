#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "tolvarenzo/platform/camera/CaptureOutput.h"
#include "tolvarenzo/platform/camera/SampleBuffer.h"
#include "tolvarenzo/platform/dispatch/Queue.h"
#include "tolvarenzo/platform/foundation/Data.h"
#include "tolvarenzo/platform/foundation/Error.h"

namespace tolvarenzo::platform::camera {

// What one photograph is asked for. Every flag is accepted; photographs are always JPEG at
// the camera's full frame size.
struct PhotoSettings {
    std::int64_t uniqueID = 0;  // given by make()
    std::optional<VideoCodec> format;
    bool isHighResolutionPhotoEnabled = false;
    bool isAutoStillImageStabilizationEnabled = false;
    FlashMode flashMode = FlashMode::off;

    // New settings with a fresh uniqueID (and the given format, if any).
    static PhotoSettings make(std::optional<VideoCodec> format = std::nullopt);
};

struct ResolvedPhotoSettings {
    std::int64_t uniqueID = 0;
    FrameDimensions photoDimensions;
    FlashMode flashMode = FlashMode::off;
};

// Bracketed captures do not exist here; the argument is always null.
struct BracketedStillImageSettings {};

// One delivered photograph.
class CapturePhoto {
  public:
    CapturePhoto(std::optional<foundation::Data> data, ResolvedPhotoSettings resolved,
                 MediaTime timestamp)
        : data_(std::move(data)), resolved_(resolved), timestamp_(timestamp) {}

    // The JPEG file bytes, with the EXIF orientation of how the camera was held.
    const std::optional<foundation::Data>& fileDataRepresentation() const { return data_; }
    const ResolvedPhotoSettings& resolvedSettings() const { return resolved_; }
    MediaTime timestamp() const { return timestamp_; }

  private:
    std::optional<foundation::Data> data_;
    ResolvedPhotoSettings resolved_;
    MediaTime timestamp_;
};

class PhotoOutput;

// Receives photographs on the photo output's own queue, in one of two forms. The output calls
// only the photo form; its default implementation hands the same photograph on in the
// sample-buffer form, so a delegate overrides whichever form it uses (overriding both gets
// the photo form alone).
class PhotoCaptureDelegate {
  public:
    virtual ~PhotoCaptureDelegate() = default;

    virtual void captureOutputDidFinishProcessingPhoto(
        PhotoOutput& output, const CapturePhoto& photo,
        const std::optional<foundation::Error>& error);

    // photoSampleBuffer carries the JPEG bytes (absent when the photograph has none).
    virtual void captureOutputDidFinishProcessingPhotoSampleBuffer(
        PhotoOutput& output, const std::optional<SampleBuffer>& photoSampleBuffer,
        const std::optional<SampleBuffer>& previewPhotoSampleBuffer,
        const ResolvedPhotoSettings& resolvedSettings,
        const BracketedStillImageSettings* bracketSettings,
        const std::optional<foundation::Error>& error);
};

// Takes one photograph per request from the session's camera (its newest frame, or what the
// frame source makes of a photograph) as JPEG bytes tagged with the orientation of the
// output's connection, and delivers it to the delegate on the output's serial queue. The
// delegate is held weakly; a photograph for a delegate that has gone is dropped.
class PhotoOutput final : public CaptureOutput {
  public:
    static std::shared_ptr<PhotoOutput> make();

    bool isHighResolutionCaptureEnabled() const;
    void setHighResolutionCaptureEnabled(bool enabled);
    // Live photographs do not exist here: never supported, enabling is ignored.
    bool isLivePhotoCaptureSupported() const { return false; }
    bool isLivePhotoCaptureEnabled() const { return false; }
    void setLivePhotoCaptureEnabled(bool) {}

    void setPreparedPhotoSettingsArray(
        std::vector<PhotoSettings> settings,
        std::function<void(bool, std::optional<foundation::Error>)> completionHandler = nullptr);
    std::vector<PhotoSettings> preparedPhotoSettingsArray() const;

    void capturePhoto(const PhotoSettings& settings, std::weak_ptr<PhotoCaptureDelegate> delegate);

    // The JPEG bytes of a photograph's sample buffer; nullopt when it carries none.
    static std::optional<foundation::Data> jpegPhotoDataRepresentation(
        const std::optional<SampleBuffer>& jpegSampleBuffer,
        const std::optional<SampleBuffer>& previewPhotoSampleBuffer);

    // The queue photographs are delivered on.
    const dispatch::Queue& photoQueue() const { return queue_; }
    // Test control: each photograph is made and delivered (still on the photo queue) before
    // capturePhoto() returns, as a camera quicker than its caller may do.
    void setDeliversBeforeReturning(bool before);

    PhotoOutput();

  private:
    dispatch::Queue queue_;
    bool highResolution_ = false;
    bool deliversBeforeReturning_ = false;
    std::vector<PhotoSettings> prepared_;
};

}  // namespace tolvarenzo::platform::camera
