/*
 * Shared helpers for camera-controller tests. They build solid-colour frames, make cameras that a
 * test feeds by hand, and give a gtest base that empties the process-wide device registry and
 * installs a scripted authorization policy granting video. They also provide lock-guarded
 * recorders for photo completions and delegate calls that may arrive on any thread. The usual
 * order is: the fixture's SetUp runs, addCamera registers devices, the code under test calls into
 * the recorders, and the test reads copies back through the locked accessors.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tolvarenzo/capture/CameraDocumentsDelegate.h"
#include "tolvarenzo/capture/TolvarenzoCameraController.h"
#include "tolvarenzo/platform/camera/AuthorizationPolicy.h"
#include "tolvarenzo/platform/camera/CaptureDevice.h"
#include "tolvarenzo/platform/camera/CaptureSession.h"
#include "tolvarenzo/platform/camera/DeviceRegistry.h"
#include "tolvarenzo/platform/camera/ManualFrameSource.h"
#include "tolvarenzo/platform/dispatch/Queue.h"
#include "tolvarenzo/platform/dispatch/RunLoop.h"
#include "tolvarenzo/platform/foundation/Error.h"
#include "tolvarenzo/platform/ui/Image.h"

namespace tolvarenzo::testing {

namespace camera = platform::camera;
namespace dispatch = platform::dispatch;
namespace ui = platform::ui;
using platform::foundation::Error;
using CameraError = TolvarenzoCameraController::CameraControllerError;
using CameraPosition = TolvarenzoCameraController::CameraPosition;

// A frame of one BGRA colour.
inline ui::Bitmap solidBitmap(int width, int height, std::uint32_t bgra) {
    // The byte count is computed in size_t so that width*height*4 is not done in int; for
    // 1920x1080 it is 8,294,400 bytes. The array form of shared_ptr releases the buffer with
    // delete[].
    auto pixels =
        std::shared_ptr<std::uint8_t[]>(new std::uint8_t[std::size_t(width) * height * 4]);
    for (std::size_t i = 0; i < std::size_t(width) * height; ++i) {
        // Each pixel gets the 32-bit value's bytes in host byte order. On a little-endian host
        // 0xfff0c828 lands as 28 c8 f0 ff, which is the B, G, R, A order the snapshot test reads
        // back.
        std::memcpy(pixels.get() + i * 4, &bgra, 4);
    }
    // The stride is width*4, so rows are packed with no padding; a 1920-wide frame has 7680 bytes
    // per row.
    return ui::Bitmap::fromBuffer(width, height, width * 4, std::move(pixels));
}

// A camera the test feeds by hand.
struct TestCamera {
    // The test pushes frames and scripts photo results through this source.
    std::shared_ptr<camera::ManualFrameSource> source;
    // The device wraps the source and is the object put into the registry.
    std::shared_ptr<camera::CaptureDevice> device;
};

inline TestCamera makeCamera(
    const std::string& id, camera::DevicePosition position,
    camera::FrameDimensions size = {1920, 1080}, camera::DeviceCapabilities capabilities = {},
    camera::VideoOrientation photoOrientation = camera::VideoOrientation::portrait,
    camera::DeviceType type = camera::DeviceType::builtInWideAngleCamera) {
    // The device is not registered here; addCamera does that.
    TestCamera c;
    c.source = std::make_shared<camera::ManualFrameSource>(size);
    camera::DeviceDescription description;
    // The same id serves as both the unique ID and the display name.
    description.uniqueID = id;
    description.localizedName = id;
    description.position = position;
    description.deviceType = type;
    description.capabilities = capabilities;
    description.photoOrientation = photoOrientation;
    c.device = camera::CaptureDevice::make(description, c.source);
    return c;
}

// An empty camera registry and camera access granted; both restored afterwards.
class CameraEnvironment : public ::testing::Test {
  protected:
    void SetUp() override {
        // The registry is shared across the process, so it is emptied before each test; otherwise
        // cameras from earlier tests would still be found.
        camera::DeviceRegistry::shared().removeAll();
        authorization = std::make_shared<camera::ScriptedAuthorizationPolicy>();
        // Video access starts out granted; a test may change this through `authorization` before
        // the camera is prepared.
        authorization->setStatus(camera::MediaType::video, camera::AuthorizationStatus::authorized);
        camera::setAuthorizationPolicy(authorization);
    }

    void TearDown() override {
        // Pending main-loop work runs first, so queued callbacks still see this test's policy and
        // cameras before they are replaced.
        dispatch::RunLoop::main().runUntilIdle();
        // A fixed "authorized" policy replaces the scripted one, so later code stops depending on
        // this test's object.
        camera::setAuthorizationPolicy(std::make_shared<camera::FixedAuthorizationPolicy>(
            camera::AuthorizationStatus::authorized));
        camera::DeviceRegistry::shared().removeAll();
    }

    TestCamera addCamera(
        const std::string& id, camera::DevicePosition position,
        camera::DeviceCapabilities capabilities = {},
        camera::VideoOrientation photoOrientation = camera::VideoOrientation::portrait) {
        // The frame size is always 1920x1080 here, and the camera is registered before it is
        // returned.
        auto c = makeCamera(id, position, {1920, 1080}, capabilities, photoOrientation);
        camera::DeviceRegistry::shared().add(c.device);
        return c;
    }

    // Kept so a test can change the access status after SetUp.
    std::shared_ptr<camera::ScriptedAuthorizationPolicy> authorization;
};

// What a camera controller handed back, from whichever thread.
class PhotoRecorder {
  public:
    struct Photo {
        std::optional<ui::Image> image;
        std::optional<Error> error;
    };

    // The returned callback captures `this` without ownership, so the recorder must outlive every
    // call the controller makes to it. Each call appends under the lock, which keeps photos_ and
    // tags_ index-aligned.
    TolvarenzoCameraController::PhotoCompletion completion(std::string tag = "") {
        return [this, tag](std::optional<ui::Image> image, std::optional<Error> error) {
            std::lock_guard lock(mutex_);
            photos_.push_back({std::move(image), std::move(error)});
            tags_.push_back(tag);
        };
    }
    // Returns a copy taken under the lock, so callers can read it while completions are still
    // arriving.
    std::vector<Photo> photos() const {
        std::lock_guard lock(mutex_);
        return photos_;
    }
    std::vector<std::string> tags() const {
        std::lock_guard lock(mutex_);
        return tags_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<Photo> photos_;
    std::vector<std::string> tags_;
};

// The delegate's calls, in order, with whether each came on the main thread.
class DocumentsRecorder : public CameraDocumentsDelegate {
  public:
    void documentsCameraClosed() override { add("closed"); }
    // Each call replaces documents_, so only the latest list is kept. The event is added first,
    // under its own lock acquisition.
    void documentsCameraCaptured(const std::vector<TolvarenzoDocument>& documents) override {
        add("captured");
        std::lock_guard lock(mutex_);
        documents_ = documents;
    }

    std::vector<std::string> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<TolvarenzoDocument> documents() const {
        std::lock_guard lock(mutex_);
        return documents_;
    }
    // Stays true when no event has arrived at all.
    bool allOnMain() const {
        std::lock_guard lock(mutex_);
        return allOnMain_;
    }

  private:
    void add(std::string e) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(e));
        // Sticky: one call off the main thread makes this false for good.
        allOnMain_ = allOnMain_ && dispatch::isMainThread();
    }
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
    std::vector<TolvarenzoDocument> documents_;
    bool allOnMain_ = true;
};

inline std::optional<CameraError> kindOf(const std::optional<Error>& error) {
    // Turns an optional error into its controller error kind, giving nullopt when there is no
    // error.
    return error ? cameraControllerError(*error) : std::nullopt;
}

}  // namespace tolvarenzo::testing
