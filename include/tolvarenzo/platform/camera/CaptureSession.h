#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "tolvarenzo/platform/camera/CameraTypes.h"
#include "tolvarenzo/platform/camera/CaptureInput.h"
#include "tolvarenzo/platform/camera/CaptureOutput.h"
#include "tolvarenzo/platform/camera/FrameSource.h"
#include "tolvarenzo/platform/dispatch/Queue.h"

namespace tolvarenzo::platform::camera {

class CaptureDevice;

// Connects one camera input to its outputs. While running it takes frames from the camera's
// frame source on a serial queue of its own, at the source's frame rate on the installed
// dispatch clock, scales them to the preset's size and hands them to the video data outputs;
// photo outputs make photographs from the newest frame. Thread-safe: start and stop may be
// called from any queue, also from a delegate's.
class CaptureSession : public std::enable_shared_from_this<CaptureSession> {
  public:
    static std::shared_ptr<CaptureSession> make();
    ~CaptureSession();
    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;

    SessionPreset sessionPreset() const;
    bool canSetSessionPreset(SessionPreset preset) const;
    void setSessionPreset(SessionPreset preset);

    // One camera input per session, and a camera feeds one session at a time.
    bool canAddInput(const std::shared_ptr<CaptureInput>& input) const;
    void addInput(const std::shared_ptr<CaptureInput>& input);
    void removeInput(const std::shared_ptr<CaptureInput>& input);
    std::vector<std::shared_ptr<CaptureInput>> inputs() const;

    // One output of each kind per session, and an output belongs to one session.
    bool canAddOutput(const std::shared_ptr<CaptureOutput>& output) const;
    void addOutput(const std::shared_ptr<CaptureOutput>& output);
    void removeOutput(const std::shared_ptr<CaptureOutput>& output);
    std::vector<std::shared_ptr<CaptureOutput>> outputs() const;

    // Changes take effect at once; the pair only counts nesting.
    void beginConfiguration();
    void commitConfiguration();
    bool isConfiguring() const;

    // Returns once frames are on their way (the first one is pulled at once).
    void startRunning();
    // No new frame is taken after it returned. It waits for the frame being read, and for
    // the frames already handed to a delegate's queue to be handled (except where
    // it is called from that very queue, or the delegate's queue is main): once the camera is
    // stopped nothing of it runs on, so its owner (a host ending the process too) may tear
    // down what those frames used.
    void stopRunning();
    bool isRunning() const;

    // The camera of the input, or null.
    std::shared_ptr<CaptureDevice> videoDevice() const;
    // Size of the frames the outputs receive before any connection turns them.
    std::optional<FrameDimensions> frameDimensions() const;
    // The newest frame delivered since the session started, if any.
    std::optional<SourceFrame> newestFrame() const;

    CaptureSession();

  private:
    void pull(std::uint64_t generation);
    // Waits for the frame being read and the frames handed to delegates (see stopRunning).
    void settle();
    void handleFrame(std::uint64_t generation, const SourceFrame& frame);
    std::shared_ptr<CaptureDevice> videoDeviceLocked() const;

    dispatch::Queue queue_;
    mutable std::mutex mutex_;
    SessionPreset preset_ = SessionPreset::high;
    std::vector<std::shared_ptr<CaptureInput>> inputs_;
    std::vector<std::shared_ptr<CaptureOutput>> outputs_;
    int configuring_ = 0;
    bool running_ = false;
    std::uint64_t generation_ = 0;
    std::shared_ptr<FrameSource> runningSource_;
    std::optional<SourceFrame> newest_;
};

}  // namespace tolvarenzo::platform::camera
