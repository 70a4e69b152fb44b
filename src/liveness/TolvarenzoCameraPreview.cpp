/*
 * Builds the liveness camera pipeline and thins its frames. setUp wires one built-in wide-angle
 * camera into the session between begin and commit configuration, makes a portrait preview layer,
 * and sets this object as the BGRA output's sample-buffer delegate on its serial queue. Each frame
 * then reaches captureOutputDidOutput, which passes it to the weakly held delegate only once 1/fps
 * seconds of presentation time have gone by. The delegate pointer is shared between threads under
 * a mutex, and fps is atomic.
 */
#include "liveness/TolvarenzoCameraPreview.h"

#include <limits>
#include <string>

#include "tolvarenzo/platform/camera/CaptureDevice.h"
#include "tolvarenzo/platform/camera/CaptureInput.h"
#include "tolvarenzo/platform/foundation/Console.h"

namespace tolvarenzo::liveness {

namespace camera = platform::camera;
using platform::foundation::print;

// Instances must be owned by a shared_ptr, because setUp hands weak_from_this() to the output, and
// that is empty for an object no shared_ptr owns.
std::shared_ptr<TolvarenzoCameraPreview> TolvarenzoCameraPreview::make() {
    return std::make_shared<TolvarenzoCameraPreview>();
}

// The queue is serial, so frame callbacks never overlap, and lastTimestamp_ can go without a lock.
TolvarenzoCameraPreview::TolvarenzoCameraPreview()
    : captureSession_(camera::CaptureSession::make()),
      videoOutput_(camera::VideoDataOutput::make()),
      queue_(platform::dispatch::Queue::serial("camera.queue")) {}

std::shared_ptr<TolvarenzoCameraPreviewDelegate> TolvarenzoCameraPreview::delegate() const {
    // The camera queue reads the delegate while the main thread may replace it. lock() yields null
    // once the delegate is gone.
    std::lock_guard lock(delegateMutex_);
    return delegate_.lock();
}

void TolvarenzoCameraPreview::setDelegate(std::weak_ptr<TolvarenzoCameraPreviewDelegate> delegate) {
    std::lock_guard lock(delegateMutex_);
    delegate_ = std::move(delegate);
}

void TolvarenzoCameraPreview::setFps(int fps) {
    // The interval is one fps-th of a second as a media time, whose timescale is 32-bit.
    if (fps < 1) {
        // For example, setFps(0) or setFps(-5) both become 1 frame per second.
        fps = 1;
    }
    fps_.store(fps);
}

void TolvarenzoCameraPreview::setUp(camera::MediaType mediaType, camera::DevicePosition position,
                                    camera::SessionPreset preset,
                                    const std::function<void(bool)>& completion) {
    // Every return path below pairs this with commitConfiguration.
    captureSession_->beginConfiguration();
    captureSession_->setSessionPreset(preset);

    // This is the first device found for this type, media and position, or null when there is
    // none.
    auto device = camera::CaptureDevice::defaultDevice(camera::DeviceType::builtInWideAngleCamera,
                                                       mediaType, position);
    if (!device) {
        print("Error: no video devices available");
        // Close the configuration rather than leave the session half set up for good.
        captureSession_->commitConfiguration();
        if (completion)
            completion(false);
        return;
    }
    // The result holds either the input or an error whose text is printed below.
    auto input = camera::DeviceInput::make(device);
    if (!input) {
        // The source's own text says which file or device it could not open.
        const auto& reason = input.error().localizedDescription;
        print(reason.empty() ? std::string("Error: could not create AVCaptureDeviceInput")
                             : "Error: could not create AVCaptureDeviceInput: " + reason);
        captureSession_->commitConfiguration();
        if (completion)
            completion(false);
        return;
    }
    // The input is added only when the session accepts it.
    if (captureSession_->canAddInput(input.value())) {
        captureSession_->addInput(input.value());
    }

    // The layer is made only after the input was resolved, so previewLayer() stays null after an
    // early return.
    previewLayer_ = camera::VideoPreviewLayer::make(captureSession_);
    previewLayer_->setVideoGravity(camera::VideoGravity::resizeAspect);
    if (auto connection = previewLayer_->connection()) {
        connection->setVideoOrientation(camera::VideoOrientation::portrait);
    }

    // Frames arrive as 32-bit BGRA, which is the format the delegate's pixel buffers carry.
    videoOutput_->setVideoSettings(camera::pixelFormat32BGRA);
    // Frames that arrive while the queue is busy are dropped rather than queued, so the queue
    // never falls behind real time.
    videoOutput_->setAlwaysDiscardsLateVideoFrames(true);
    // The output holds this object weakly, so it does not keep the preview alive.
    videoOutput_->setSampleBufferDelegate(weak_from_this(), queue_);

    if (captureSession_->canAddOutput(videoOutput_)) {
        captureSession_->addOutput(videoOutput_);
    }
    // The output has a connection only once it has been added, and portrait keeps delivered frames
    // oriented like the preview.
    if (auto connection = videoOutput_->connection(camera::MediaType::video)) {
        connection->setVideoOrientation(camera::VideoOrientation::portrait);
    }

    // All of the batched changes take effect together here.
    captureSession_->commitConfiguration();
    if (completion)
        completion(true);
}

void TolvarenzoCameraPreview::captureOutputDidOutput(camera::VideoDataOutput& /*output*/,
                                                     const camera::SampleBuffer& sampleBuffer,
                                                     camera::CaptureConnection& /*connection*/) {
    // This is the presentation time since the last frame that passed.
    const auto elapsed = sampleBuffer.presentationTimeStamp - lastTimestamp_;
    // With fps 15 the gap must be at least 1/15 s, about 66.7 ms. A 30 fps camera therefore passes
    // every other frame.
    if (!(elapsed >= camera::MediaTime::make(1, fps_.load()))) {
        return;
    }
    // Only frames that pass move the reference time forward.
    lastTimestamp_ = sampleBuffer.presentationTimeStamp;
    auto target = delegate();
    if (!target) {
        return;
    }
    // This runs on the camera queue, holding a strong reference for the duration of the call.
    target->handleFrame(sampleBuffer.imageBuffer);
    // The delegate is a screen, which must only ever be destroyed on the main thread: if it
    // went away meanwhile, let the last reference go there.
    platform::dispatch::Queue::main().async([target = std::move(target)] {});
}

// Dropped frames are ignored and do not touch lastTimestamp_.
void TolvarenzoCameraPreview::captureOutputDidDrop(camera::VideoDataOutput& /*output*/,
                                                   const camera::SampleBuffer& /*sampleBuffer*/,
                                                   camera::CaptureConnection& /*connection*/) {}

}  // namespace tolvarenzo::liveness
