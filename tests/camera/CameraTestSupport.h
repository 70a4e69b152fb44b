/*
 * Shared test scaffolding for the camera layer. It provides a pattern bitmap whose pixels reveal
 * their source coordinates, a delegate that records delivered and dropped frames and can stall its
 * queue, and a fixture. The fixture builds devices and sessions and clears global camera state
 * after each test. Tests wait by spinning the main run loop under a time limit.
 */
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "tolvarenzo/platform/camera/AuthorizationPolicy.h"
#include "tolvarenzo/platform/camera/CaptureDevice.h"
#include "tolvarenzo/platform/camera/CaptureSession.h"
#include "tolvarenzo/platform/camera/DeviceRegistry.h"
#include "tolvarenzo/platform/camera/ManualFrameSource.h"
#include "tolvarenzo/platform/camera/VideoDataOutput.h"
#include "tolvarenzo/platform/dispatch/Clock.h"
#include "tolvarenzo/platform/dispatch/RunLoop.h"

namespace tolvarenzo::platform::camera::testing {

// A BGRA bitmap whose pixel (x, y) is (x, y, x ^ y, 255) modulo 256: every turn and crop is
// visible in the pixels.
inline ui::Bitmap patternBitmap(int width, int height) {
    // The pixels are held by a shared array pointer. The stride is width × 4, with no padding.
    auto pixels =
        std::shared_ptr<std::uint8_t[]>(new std::uint8_t[std::size_t(width) * height * 4]);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = pixels.get() + (std::size_t(y) * width + x) * 4;
            // Example: pixel (300, 2) stores (44, 2, 46, 255), since 300 wraps to 44 and 300 ^ 2 =
            // 302 wraps to 46.
            p[0] = std::uint8_t(x);
            p[1] = std::uint8_t(y);
            p[2] = std::uint8_t(x ^ y);
            p[3] = 255;
        }
    }
    return ui::Bitmap{width, height, width * 4, std::move(pixels)};
}

inline const std::uint8_t* pixelAt(const ui::Bitmap& b, int x, int y) {
    // The row is found through row(y) rather than from width × 4, so a bitmap's own stride is
    // followed.
    return b.row(y) + std::size_t(x) * 4;
}

// Records what a video data output delivers; can hold the delegate queue busy.
class RecordingVideoDelegate : public VideoDataOutputSampleBufferDelegate {
  public:
    void captureOutputDidOutput(VideoDataOutput&, const SampleBuffer& sample,
                                CaptureConnection&) override {
        // The frame is recorded before the wait, so a test sees it counted while its delegate call
        // is still blocked.
        std::unique_lock lock(mutex_);
        output_.push_back(sample);
        // Without a check set, every delivery counts as being on the expected queue.
        onQueue_.push_back(queueLabelCheck_ ? queueLabelCheck_() : true);
        // While blocking, the call parks here and holds the delegate queue busy. The wait releases
        // the mutex, so the test's readers still get in.
        cv_.wait(lock, [this] { return !blocking_; });
    }
    void captureOutputDidDrop(VideoDataOutput&, const SampleBuffer& sample,
                              CaptureConnection&) override {
        std::lock_guard lock(mutex_);
        dropped_.push_back(sample.presentationTimeStamp);
    }

    void block() {
        std::lock_guard lock(mutex_);
        blocking_ = true;
    }
    // The notify comes after the lock is dropped, so the woken delegate can take the lock at once.
    void release() {
        {
            std::lock_guard lock(mutex_);
            blocking_ = false;
        }
        cv_.notify_all();
    }
    std::vector<SampleBuffer> output() const {
        std::lock_guard lock(mutex_);
        return output_;
    }
    std::vector<MediaTime> dropped() const {
        std::lock_guard lock(mutex_);
        return dropped_;
    }
    std::size_t outputCount() const {
        std::lock_guard lock(mutex_);
        return output_.size();
    }
    std::vector<bool> onQueue() const {
        std::lock_guard lock(mutex_);
        return onQueue_;
    }
    void setQueueCheck(std::function<bool()> check) { queueLabelCheck_ = std::move(check); }

  private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool blocking_ = false;
    std::vector<SampleBuffer> output_;
    std::vector<MediaTime> dropped_;
    std::vector<bool> onQueue_;
    std::function<bool()> queueLabelCheck_;
};

// Leaves no registered device or policy behind for the next test.
class CameraTest : public ::testing::Test {
  protected:
    // Clears the shared registry and the policy, then drains the main run loop, so work this test
    // queued cannot run during the next one.
    void TearDown() override {
        DeviceRegistry::shared().removeAll();
        setAuthorizationPolicy(nullptr);
        dispatch::RunLoop::main().runUntilIdle();
    }

    static std::shared_ptr<CaptureDevice> makeDevice(std::shared_ptr<FrameSource> source,
                                                     DevicePosition position = DevicePosition::back,
                                                     DeviceCapabilities caps = {}) {
        DeviceDescription d;
        // The ID follows only the position, so two back devices both get the ID "back".
        d.uniqueID = position == DevicePosition::front ? "front" : "back";
        d.localizedName = d.uniqueID;
        d.position = position;
        d.capabilities = std::move(caps);
        return CaptureDevice::make(std::move(d), std::move(source));
    }

    // A running session: camera input from `device` and the given outputs.
    static std::shared_ptr<CaptureSession> makeSession(
        const std::shared_ptr<CaptureDevice>& device,
        const std::vector<std::shared_ptr<CaptureOutput>>& outputs) {
        auto session = CaptureSession::make();
        auto input = DeviceInput::make(device);
        // A failed input is reported as a test failure, but the session is still returned, without
        // a camera.
        EXPECT_TRUE(input.hasValue());
        if (input) {
            session->addInput(input.value());
        }
        for (const auto& output : outputs) {
            EXPECT_TRUE(session->canAddOutput(output));
            session->addOutput(output);
        }
        return session;
    }

    static bool waitFor(const std::function<bool()>& done) {
        // Spins the main run loop until done returns true, giving up after Duration(20); a false
        // result means it gave up.
        return dispatch::RunLoop::main().runUntil(done, dispatch::Duration(20));
    }
};

}  // namespace tolvarenzo::platform::camera::testing
