/*
 * Sets up a controlled scanning world for tests. SetUp installs a manual clock, resets the shared
 * application, allows video through a scripted authorization policy, installs a scripted rectangle
 * detector and clears the device orientation. It then registers one back camera fed by a
 * ManualFrameSource as the shared capture session's device. TearDown first drains the main run
 * loop so queued work still meets these settings, then undoes each process-wide change. OutputSpy
 * and CropSpy record delegate calls for later checks, while showInWindow and runUntil advance the
 * main run loop.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "scanning/CaptureSession.h"
#include "tolvarenzo/platform/camera/AuthorizationPolicy.h"
#include "tolvarenzo/platform/camera/CaptureDevice.h"
#include "tolvarenzo/platform/camera/DeviceRegistry.h"
#include "tolvarenzo/platform/camera/ManualFrameSource.h"
#include "tolvarenzo/platform/dispatch/Clock.h"
#include "tolvarenzo/platform/dispatch/Queue.h"
#include "tolvarenzo/platform/dispatch/RunLoop.h"
#include "tolvarenzo/platform/ui/Application.h"
#include "tolvarenzo/platform/ui/DeviceOrientation.h"
#include "tolvarenzo/platform/ui/Window.h"
#include "tolvarenzo/platform/vision/RectangleDetector.h"
#include "tolvarenzo/platform/vision/ScriptedRectangleDetector.h"
#include "tolvarenzo/scanning/CameraScannerViewController.h"
#include "tolvarenzo/scanning/EditImageViewController.h"

namespace tolvarenzo::testing {

namespace camera = platform::camera;

// Records what the live camera hands its container, checking it arrives on the main queue.
class OutputSpy final : public CameraScannerViewOutputDelegate {
  public:
    // One captureImageSuccess call: the image and the outline it came with, if any.
    struct Success {
        platform::ui::Image image;
        std::optional<Quadrilateral> quad;
    };
    void captureImageFailWithError(const platform::foundation::Error& error) override {
        // The test fails when the call arrives on any thread but the main one; the error is
        // recorded either way.
        EXPECT_TRUE(platform::dispatch::isMainThread());
        failures.push_back(error);
    }
    void captureImageSuccess(const platform::ui::Image& image,
                             const std::optional<Quadrilateral>& withQuad) override {
        EXPECT_TRUE(platform::dispatch::isMainThread());
        successes.push_back({image, withQuad});
    }
    std::vector<platform::foundation::Error> failures;
    std::vector<Success> successes;
};

// Records what the crop editor hands its host.
class CropSpy final : public EditImageViewDelegate {
  public:
    void cropped(const platform::ui::Image& image) override { images.push_back(image); }
    void cropFailed(const platform::foundation::Error& error) override {
        failures.push_back(error);
    }
    std::vector<platform::ui::Image> images;
    std::vector<platform::foundation::Error> failures;
};

// A phone-sized window on a manual clock, one registered back camera fed by hand, the camera
// allowed, and a scripted rectangle detector (tests that want the real one put it back).
class ScanningFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        // Put in scope before anything else and released last in TearDown, so every other step
        // runs on the manual clock.
        clockScope_ = std::make_unique<platform::dispatch::ClockScope>(clock_);
        platform::ui::Application::shared().reset();
        policy_ = std::make_shared<camera::ScriptedAuthorizationPolicy>();
        policy_->setStatus(camera::MediaType::video, camera::AuthorizationStatus::authorized);
        camera::setAuthorizationPolicy(policy_);
        detector_ = std::make_shared<platform::vision::ScriptedRectangleDetector>();
        platform::vision::RectangleDetector::setCurrent(detector_);
        platform::ui::setCurrentDeviceOrientation(platform::ui::DeviceOrientation::unknown);
        camera::DeviceRegistry::shared().removeAll();
        // The capture session is shared by the whole process, so editing and auto scan are set
        // again for each test whatever the last test left.
        CaptureSession::shared().setIsEditing(false);
        CaptureSession::shared().setIsAutoScanEnabled(true);
        addCamera();
    }

    void TearDown() override {
        // Runs pending main-queue work while the fixture's camera, detector and policy are still
        // installed, before they are cleared below.
        platform::dispatch::RunLoop::main().runUntilIdle();
        camera::DeviceRegistry::shared().removeAll();
        CaptureSession::shared().setDevice(nullptr);
        CaptureSession::shared().setIsAutoScanEnabled(true);
        CaptureSession::shared().setIsEditing(false);
        platform::vision::RectangleDetector::setCurrent(nullptr);
        // Leaves a fixed authorized policy in place rather than no policy.
        camera::setAuthorizationPolicy(std::make_shared<camera::FixedAuthorizationPolicy>(
            camera::AuthorizationStatus::authorized));
        platform::ui::Application::shared().reset();
        clockScope_.reset();
    }

    // Tests may call this again to swap in a camera with another photo orientation or without a
    // torch; removeAll keeps the registry at one device.
    void addCamera(camera::VideoOrientation photoOrientation = camera::VideoOrientation::portrait,
                   bool torch = true) {
        camera::DeviceRegistry::shared().removeAll();
        // Frames are 1920 × 1080 and arrive only when a test pushes them through source_.
        source_ = std::make_shared<camera::ManualFrameSource>(camera::FrameDimensions{1920, 1080});
        camera::DeviceDescription description;
        description.uniqueID = "back";
        description.localizedName = "Back Camera";
        description.capabilities.hasTorch = torch;
        description.photoOrientation = photoOrientation;
        device_ = camera::CaptureDevice::make(description, source_);
        camera::DeviceRegistry::shared().add(device_);
        // The session gets a PlatformCaptureDevice wrapping the same device_ that the registry
        // holds.
        CaptureSession::shared().setDevice(std::make_shared<PlatformCaptureDevice>(device_));
    }

    std::shared_ptr<platform::ui::Window> showInWindow(
        std::shared_ptr<platform::ui::ViewController> controller) {
        auto window = std::make_shared<platform::ui::Window>();
        window->setRootViewController(std::move(controller));
        window->makeKeyAndVisible();
        window->layoutIfNeeded();
        // Running until idle lets work queued by showing and laying out the window finish before
        // the caller looks at it.
        platform::dispatch::RunLoop::main().runUntilIdle();
        return window;
    }

    bool runUntil(const std::function<bool()>& done) {
        // Returns whatever the main run loop's runUntil returns for done within Duration(20).
        return platform::dispatch::RunLoop::main().runUntil(done, platform::dispatch::Duration(20));
    }

    // Where snapshots go: beside the test binary, in the build tree.
    static std::string snapshotPath(const std::string& name) {
        // Reading /proc/self/exe ties this to Linux; the directory is created on each call if it
        // is missing.
        const auto directory =
            std::filesystem::read_symlink("/proc/self/exe").parent_path() / "snapshots";
        std::filesystem::create_directories(directory);
        return (directory / (name + ".png")).string();
    }

    std::shared_ptr<platform::dispatch::ManualClock> clock_ =
        std::make_shared<platform::dispatch::ManualClock>();
    std::unique_ptr<platform::dispatch::ClockScope> clockScope_;
    std::shared_ptr<camera::ScriptedAuthorizationPolicy> policy_;
    std::shared_ptr<platform::vision::ScriptedRectangleDetector> detector_;
    std::shared_ptr<camera::ManualFrameSource> source_;
    std::shared_ptr<camera::CaptureDevice> device_;
};

}  // namespace tolvarenzo::testing
