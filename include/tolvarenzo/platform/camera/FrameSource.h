#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "tolvarenzo/platform/camera/CameraTypes.h"
#include "tolvarenzo/platform/camera/MediaTime.h"
#include "tolvarenzo/platform/foundation/Data.h"
#include "tolvarenzo/platform/foundation/Error.h"
#include "tolvarenzo/platform/ui/Image.h"

namespace tolvarenzo::platform::camera {

// One frame as a source delivers it: landscape BGRA pixels (the sensor's own orientation)
// and its presentation time.
struct SourceFrame {
    ui::Bitmap bitmap;
    MediaTime presentationTime;
};

// What a source makes of a photograph request. Normally nothing (the session then uses the
// newest frame); test doubles script failures and odd data here.
struct PhotoOutcome {
    std::optional<ui::Bitmap> bitmap;        // pixels to encode
    std::optional<foundation::Data> data;    // ready bytes, used as they are (may not decode)
    std::optional<foundation::Error> error;  // the pipeline fails with this error
    bool noData = false;                     // the photograph comes without data
};

// The pictures behind a capture device. A session pulls nextFrame() on its own queue at
// frameRate() frames per second of the installed dispatch clock (a ManualClock steps it), or
// takes what a pushing source emits. Implementations must be safe to call from the session
// queue while the host calls start/stop from another thread.
class FrameSource {
  public:
    using Sink = std::function<void(const SourceFrame&)>;

    virtual ~FrameSource() = default;

    // Opens the pictures (a camera, a file); an error when they cannot be had. Called when a
    // device input is made.
    virtual std::optional<foundation::Error> open() { return std::nullopt; }
    // Called when a session starts and stops running with this source.
    virtual void start() {}
    virtual void stop() {}

    // Frames per second at which the session pulls; 0 for a source that only pushes.
    virtual double frameRate() const = 0;
    // True when nextFrame() itself waits for the next frame (a webcam): the session then
    // pulls again at once instead of pacing by the clock.
    virtual bool pacesItself() const { return false; }
    // The next frame, preferably `wanted` in size (a source may ignore it; the session then
    // scales). nullopt: none now (end of a file, nothing pushed).
    virtual std::optional<SourceFrame> nextFrame(std::optional<FrameDimensions> wanted) = 0;
    // Size of the frames before any preset, when known (the preview's aspect before a frame).
    virtual std::optional<FrameDimensions> nativeDimensions() const = 0;

    // A photograph request; nullopt lets the session use its newest frame.
    virtual std::optional<PhotoOutcome> photo() { return std::nullopt; }

    // Where pushed frames go; set by a running session, cleared when it stops.
    void setSink(Sink sink);

  protected:
    // Hands a frame to the running session, on the calling thread; false when none listens.
    bool emit(const SourceFrame& frame);

  private:
    std::mutex sinkMutex_;
    std::shared_ptr<Sink> sink_;
};

}  // namespace tolvarenzo::platform::camera
