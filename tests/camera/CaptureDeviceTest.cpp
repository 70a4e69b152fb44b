/*
 * Tests the simulated capture device. Configuration setters take effect only under the
 * configuration lock and only for supported modes. Torch settings reach the hardware when the lock
 * is released. The tests also cover the toggleTorch helper, discovery through the shared registry,
 * and subject-area change posts driven by changes between pictures. Devices sit on manually pushed
 * frame sources, so results can be checked right after a push.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "CameraTestSupport.h"
#include "capture/extensions/ToggleTorch.h"
#include "tolvarenzo/platform/camera/CameraError.h"

namespace tolvarenzo::platform::camera::testing {
namespace {

class CaptureDeviceTest : public CameraTest {
  protected:
    // Only the torch is switched on; all other capabilities keep their defaults.
    static DeviceCapabilities withTorch() {
        DeviceCapabilities caps;
        caps.hasTorch = true;
        return caps;
    }
};

TEST_F(CaptureDeviceTest, ConfigurationChangesNeedTheLockAndASupportedMode) {
    DeviceCapabilities caps;
    // Leaving autoFocus out lets the test show an unsupported mode being ignored even while the
    // device is locked.
    caps.focusModes = {FocusMode::locked, FocusMode::continuousAutoFocus};  // no autoFocus
    caps.exposurePointOfInterestSupported = false;
    auto device = makeDevice(std::make_shared<ManualFrameSource>(), DevicePosition::back, caps);

    device->setFocusMode(FocusMode::locked);
    device->setFocusPointOfInterest({0.1, 0.2});
    device->setSubjectAreaChangeMonitoringEnabled(true);
    // Without the lock every setter is dropped, so the defaults remain: continuous autofocus and
    // the centre point (0.5, 0.5).
    EXPECT_EQ(device->focusMode(), FocusMode::continuousAutoFocus);  // unlocked: ignored
    EXPECT_EQ(device->focusPointOfInterest(), (graphics::Point{0.5, 0.5}));
    EXPECT_FALSE(device->isSubjectAreaChangeMonitoringEnabled());

    // A result of nullopt means the lock was taken; a failure comes back as an error.
    ASSERT_EQ(device->lockForConfiguration(), std::nullopt);
    EXPECT_TRUE(device->isLockedForConfiguration());
    EXPECT_FALSE(device->isFocusModeSupported(FocusMode::autoFocus));
    device->setFocusMode(FocusMode::autoFocus);
    EXPECT_EQ(device->focusMode(), FocusMode::continuousAutoFocus);
    device->setFocusMode(FocusMode::locked);
    EXPECT_EQ(device->focusMode(), FocusMode::locked);
    device->setFocusPointOfInterest({0.1, 0.2});
    EXPECT_EQ(device->focusPointOfInterest(), (graphics::Point{0.1, 0.2}));
    EXPECT_FALSE(device->isExposureModeSupported(ExposureMode::custom));
    device->setExposureMode(ExposureMode::custom);
    EXPECT_EQ(device->exposureMode(), ExposureMode::continuousAutoExposure);
    device->setExposureMode(ExposureMode::autoExpose);
    EXPECT_EQ(device->exposureMode(), ExposureMode::autoExpose);
    // Support for a point of interest is separate from support for modes, so exposure modes change
    // here while the point stays centred.
    device->setExposurePointOfInterest({0.9, 0.9});  // not supported by this camera
    EXPECT_EQ(device->exposurePointOfInterest(), (graphics::Point{0.5, 0.5}));
    device->setSubjectAreaChangeMonitoringEnabled(true);
    EXPECT_TRUE(device->isSubjectAreaChangeMonitoringEnabled());
    device->unlockForConfiguration();
    device->unlockForConfiguration();  // more unlocks than locks are harmless
    EXPECT_FALSE(device->isLockedForConfiguration());

    // An injected lock failure comes back as that error, with its code kept, and the device stays
    // unlocked.
    device->setLockFailure(foundation::Error{"test", 3, "busy"});
    auto error = device->lockForConfiguration();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, 3);
    EXPECT_FALSE(device->isLockedForConfiguration());
}

TEST_F(CaptureDeviceTest, TorchReachesTheHardwareWhenTheLockIsReleased) {
    auto plain = makeDevice(std::make_shared<ManualFrameSource>());
    ASSERT_EQ(plain->lockForConfiguration(), std::nullopt);
    EXPECT_FALSE(plain->hasTorch());
    EXPECT_FALSE(plain->isTorchAvailable());
    EXPECT_FALSE(plain->isTorchModeSupported(TorchMode::on));
    // setTorchModeOn returns an error, so true here means the request was refused: the device has
    // no torch.
    EXPECT_TRUE(plain->setTorchModeOn(1.0f));
    plain->unlockForConfiguration();

    auto device =
        makeDevice(std::make_shared<ManualFrameSource>(), DevicePosition::back, withTorch());
    // Refused without the lock, even on a device with a torch.
    EXPECT_TRUE(device->setTorchModeOn(1.0f));  // not locked
    ASSERT_EQ(device->lockForConfiguration(), std::nullopt);
    // Levels must lie in (0, 1]; zero, negatives and values above one are all refused.
    for (const float bad : {0.0f, -1.0f, 1.5f}) {
        EXPECT_TRUE(device->setTorchModeOn(bad)) << bad;
    }
    EXPECT_EQ(device->setTorchModeOn(0.5f), std::nullopt);
    EXPECT_EQ(device->torchMode(), TorchMode::on);
    // The mode changes at once, but the torch lights only when the unlock commits it.
    EXPECT_FALSE(device->isTorchActive());
    device->unlockForConfiguration();
    EXPECT_TRUE(device->isTorchActive());
    EXPECT_FLOAT_EQ(device->torchLevel(), 0.5f);

    // Making the torch unavailable turns an active torch off at once and makes later requests to
    // turn it on fail. Auto mode is still accepted.
    device->setTorchAvailable(false);  // overheated
    EXPECT_FALSE(device->isTorchActive());
    ASSERT_EQ(device->lockForConfiguration(), std::nullopt);
    EXPECT_TRUE(device->setTorchModeOn(1.0f));
    device->setTorchMode(TorchMode::autoMode);
    EXPECT_EQ(device->torchMode(), TorchMode::autoMode);
    device->unlockForConfiguration();
    // Auto mode with an unavailable torch stays dark after the commit.
    EXPECT_FALSE(device->isTorchActive());
}

TEST_F(CaptureDeviceTest, ToggleTorchSwitchesTheDefaultCameraOverAndEndsSilentlyOnFailure) {
    toggleTorch();  // no camera at all: nothing happens

    auto device =
        makeDevice(std::make_shared<ManualFrameSource>(), DevicePosition::back, withTorch());
    DeviceRegistry::shared().add(device);
    toggleTorch();
    // The first toggle turns the torch on at the full level 1.0.
    EXPECT_EQ(device->torchMode(), TorchMode::on);
    EXPECT_TRUE(device->isTorchActive());
    EXPECT_FLOAT_EQ(device->torchLevel(), 1.0f);
    toggleTorch();
    EXPECT_EQ(device->torchMode(), TorchMode::off);
    EXPECT_FALSE(device->isTorchActive());
    // Each toggle unlocks again after its change.
    EXPECT_FALSE(device->isLockedForConfiguration());

    device->setLockFailure(foundation::Error{"test", 1, "busy"});
    // When the lock is refused, the torch stays off and no error escapes toggleTorch.
    toggleTorch();
    EXPECT_FALSE(device->isTorchActive());
    device->setLockFailure(std::nullopt);

    // The torch refuses: nothing changes and the lock is not left behind.
    device->setTorchAvailable(false);
    toggleTorch();
    EXPECT_EQ(device->torchMode(), TorchMode::off);
    EXPECT_FALSE(device->isLockedForConfiguration());

    // The registry then holds only a torchless device, which shows that toggleTorch neither locks
    // it nor changes its mode.
    DeviceRegistry::shared().removeAll();
    auto noTorch = makeDevice(std::make_shared<ManualFrameSource>());
    DeviceRegistry::shared().add(noTorch);
    toggleTorch();
    EXPECT_EQ(noTorch->torchMode(), TorchMode::off);
    EXPECT_FALSE(noTorch->isLockedForConfiguration());
}

TEST_F(CaptureDeviceTest, DiscoveryFollowsTheHostsRegistration) {
    EXPECT_EQ(CaptureDevice::defaultDevice(MediaType::video), nullptr);
    auto front = makeDevice(std::make_shared<ManualFrameSource>(), DevicePosition::front);
    DeviceRegistry::shared().add(front);
    EXPECT_EQ(CaptureDevice::defaultDevice(MediaType::video), front);  // the only camera
    EXPECT_EQ(CaptureDevice::defaultDevice(MediaType::audio), nullptr);

    auto back1 = makeDevice(std::make_shared<ManualFrameSource>());
    auto back2 = makeDevice(std::make_shared<ManualFrameSource>());
    DeviceRegistry::shared().add(back1);
    DeviceRegistry::shared().add(back2);
    DeviceRegistry::shared().add(back1);  // once only
    // With back cameras present, the default video device is the first back camera registered, not
    // the earlier front one.
    EXPECT_EQ(CaptureDevice::defaultDevice(MediaType::video), back1);
    EXPECT_EQ(CaptureDevice::defaultDevice(DeviceType::builtInWideAngleCamera, MediaType::video,
                                           DevicePosition::front),
              front);
    EXPECT_EQ(
        CaptureDevice::defaultDevice(DeviceType::external, MediaType::video, DevicePosition::back),
        nullptr);
    // An unspecified position lists every matching camera in registration order, each once.
    const auto all = DiscoverySession({DeviceType::builtInWideAngleCamera}, MediaType::video,
                                      DevicePosition::unspecified)
                         .devices();
    EXPECT_EQ(all, (std::vector<std::shared_ptr<CaptureDevice>>{front, back1, back2}));
    const auto backs = DiscoverySession({DeviceType::builtInWideAngleCamera}, MediaType::video,
                                        DevicePosition::back)
                           .devices();
    EXPECT_EQ(backs, (std::vector<std::shared_ptr<CaptureDevice>>{back1, back2}));
}

TEST_F(CaptureDeviceTest, SubjectAreaChangeIsPostedOncePerNewPictureWhileMonitored) {
    auto source = std::make_shared<ManualFrameSource>(FrameDimensions{64, 48});
    auto device = makeDevice(source);
    std::atomic<int> posts{0};
    std::atomic<bool> fromDevice{false};
    auto token = foundation::NotificationCenter::defaultCenter()->addObserver(
        CaptureDevice::subjectAreaDidChangeNotification, nullptr,
        [&](const foundation::Notification& n) {
            // The notification carries the posting device as its object.
            fromDevice = n.object.get() == device.get();
            ++posts;
        });
    auto session = makeSession(device, {});
    session->startRunning();

    // Monitoring off: even a new picture posts nothing, and neither does an explicit change.
    source->pushSolid(MediaTime::make(0, 30), 0xff101010u);
    source->pushSolid(MediaTime::make(1, 30), 0xffe0e0e0u);
    device->subjectAreaDidChange();
    EXPECT_EQ(posts, 0);

    ASSERT_EQ(device->lockForConfiguration(), std::nullopt);
    device->setSubjectAreaChangeMonitoringEnabled(true);
    device->unlockForConfiguration();
    // The test expects two posts from these five pictures: the jump to the bright picture and the
    // drop back to dark. Near-equal neighbours, the repeat and the first picture after enabling
    // post nothing.
    const std::uint32_t pictures[] = {0xff101010u, 0xff121212u, 0xffe0e0e0u, 0xffe0e0e0u,
                                      0xff202020u};
    for (int i = 0; i < 5; ++i) {
        source->pushSolid(MediaTime::make(2 + i, 30), pictures[i]);
    }
    // Frames arrive on the pushing thread, so the posts have happened: dark to bright, back.
    EXPECT_EQ(posts, 2);
    EXPECT_TRUE(fromDevice);
    // With monitoring on, an explicit call posts directly, apart from any picture comparison.
    device->subjectAreaDidChange();
    EXPECT_EQ(posts, 3);
    session->stopRunning();
}

}  // namespace
}  // namespace tolvarenzo::platform::camera::testing
