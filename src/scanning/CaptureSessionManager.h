#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "scanning/RectangleDetectionDelegateProtocol.h"
#include "scanning/RectangleFeaturesFunnel.h"
#include "tolvarenzo/platform/camera/CaptureSession.h"
#include "tolvarenzo/platform/camera/PhotoOutput.h"
#include "tolvarenzo/platform/camera/VideoDataOutput.h"
#include "tolvarenzo/platform/camera/VideoPreviewLayer.h"
#include "tolvarenzo/platform/dispatch/Queue.h"
#include "tolvarenzo/scanning/ImageScannerControllerError.h"

namespace tolvarenzo {

// An outline as detected on a frame: frame pixels, bottom-left origin, with the frame size.
struct RectangleDetectorResult {
    Quadrilateral rectangle;
    platform::graphics::Size imageSize;
};

// Runs the rear camera for a document screen: finds the document's outline in every frame,
// steadies it with the funnel, tells the screen what to draw, and takes, decodes and hands
// over the photograph with the outline carried onto it, on demand or once the outline has
// been steady. Frames are analysed on its own serial queue "video_ouput_queue".
class CaptureSessionManager final : public platform::camera::VideoDataOutputSampleBufferDelegate,
                                    public platform::camera::PhotoCaptureDelegate,
                                    public std::enable_shared_from_this<CaptureSessionManager> {
  public:
    // Builds the session on `videoPreviewLayer` (main queue). Null only without a camera;
    // other set-up failures report the input-device error to `delegate` and still give a
    // manager, whose frames then never arrive.
    static std::shared_ptr<CaptureSessionManager> make(
        std::shared_ptr<platform::camera::VideoPreviewLayer> videoPreviewLayer,
        std::weak_ptr<RectangleDetectionDelegateProtocol> delegate);

    ~CaptureSessionManager() override;

    // Checks camera authorisation and starts the session (main queue).
    void startSession();
    // Asks for one photograph; ignored while another is on its way. Any queue.
    void takePhoto();

    std::shared_ptr<RectangleDetectionDelegateProtocol> delegate() const;
    void setDelegate(std::weak_ptr<RectangleDetectionDelegateProtocol> delegate);

    const std::shared_ptr<platform::camera::CaptureSession>& captureSession() const {
        return captureSession_;
    }
    const std::shared_ptr<platform::camera::VideoPreviewLayer>& videoPreviewLayer() const {
        return videoPreviewLayer_;
    }
    const std::shared_ptr<platform::camera::PhotoOutput>& photoOutput() const {
        return photoOutput_;
    }
    RectangleFeaturesFunnel& rectangleFunnel() { return rectangleFunnel_; }
    // The serial queue frames are analysed on; none when the set-up failed.
    const std::optional<platform::dispatch::Queue>& frameQueue() const { return frameQueue_; }

    bool isDetecting() const { return isDetecting_.load(); }
    std::optional<RectangleDetectorResult> displayedRectangleResult() const;
    static constexpr int noRectangleThreshold = 3;

    // Platform callbacks.
    void captureOutputDidOutput(platform::camera::VideoDataOutput& output,
                                const platform::camera::SampleBuffer& sampleBuffer,
                                platform::camera::CaptureConnection& connection) override;
    void captureOutputDidDrop(platform::camera::VideoDataOutput& output,
                              const platform::camera::SampleBuffer& sampleBuffer,
                              platform::camera::CaptureConnection& connection) override;
    void captureOutputDidFinishProcessingPhoto(
        platform::camera::PhotoOutput& output, const platform::camera::CapturePhoto& photo,
        const std::optional<platform::foundation::Error>& error) override;
    void captureOutputDidFinishProcessingPhotoSampleBuffer(
        platform::camera::PhotoOutput& output,
        const std::optional<platform::camera::SampleBuffer>& photoSampleBuffer,
        const std::optional<platform::camera::SampleBuffer>& previewPhotoSampleBuffer,
        const platform::camera::ResolvedPhotoSettings& resolvedSettings,
        const platform::camera::BracketedStillImageSettings* bracketSettings,
        const std::optional<platform::foundation::Error>& error) override;

    CaptureSessionManager(std::shared_ptr<platform::camera::VideoPreviewLayer> videoPreviewLayer,
                          std::weak_ptr<RectangleDetectionDelegateProtocol> delegate);

  private:
    void configure(const std::shared_ptr<platform::camera::CaptureDevice>& device);
    void handleDetectedRectangle(const std::optional<Quadrilateral>& rectangle,
                                 platform::graphics::Size imageSize);
    Quadrilateral showDetectedRectangle(const RectangleDetectorResult& result);
    void handlePhoto(const std::optional<platform::foundation::Data>& data,
                     const std::optional<platform::foundation::Error>& error);
    void decodeCapturedPhoto(platform::foundation::Data data);
    // Reports on the main queue while this manager exists.
    void reportFailure(platform::foundation::Error error);
    void reportDetected(std::optional<Quadrilateral> quad, platform::graphics::Size imageSize);

    const std::shared_ptr<platform::camera::VideoPreviewLayer> videoPreviewLayer_;
    const std::shared_ptr<platform::camera::CaptureSession> captureSession_;
    RectangleFeaturesFunnel rectangleFunnel_;
    const std::shared_ptr<platform::camera::PhotoOutput> photoOutput_;
    std::optional<platform::dispatch::Queue> frameQueue_;

    mutable std::mutex mutex_;
    std::weak_ptr<RectangleDetectionDelegateProtocol> delegate_;
    std::optional<RectangleDetectorResult> displayedRectangleResult_;

    std::atomic<bool> isDetecting_{true};
    std::atomic<bool> captureInFlight_{false};
    // Frame queue only.
    int noRectangleCount_ = 0;
};

}  // namespace tolvarenzo
