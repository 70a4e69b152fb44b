/*
 * Tests MotionManager's accelerometer updates against a stopped manual clock with scripted or
 * unavailable sensors, and tests IioAccelerometer reading sensor files. The fixture keeps a
 * ManualClock in force for its whole life, so time moves only when a test advances it and update
 * timing can be checked exactly. recorder builds handlers that store each call's x value, error
 * code and whether it ran on the given queue in a mutex-guarded list. waitForCalls polls that list
 * while running the main run loop.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "tolvarenzo/platform/dispatch/Clock.h"
#include "tolvarenzo/platform/dispatch/RunLoop.h"
#include "tolvarenzo/platform/motion/MotionManager.h"

namespace tolvarenzo::platform::motion {
namespace {

using dispatch::Duration;

// One handler call as the handler saw it.
struct Call {
    std::optional<double> x;
    std::optional<std::int64_t> errorCode;
    // Taken from queue.isCurrent() inside the handler at the moment of the call.
    bool onGivenQueue = false;
};

class MotionManagerTest : public testing::Test {
  protected:
    // Clears the global backend that the second test installs, so later default-built managers do
    // not pick it up.
    void TearDown() override {
        setAccelerometerBackend(nullptr);
        dispatch::RunLoop::main().runUntilIdle();
    }

    MotionManager::AccelerometerHandler recorder(const dispatch::Queue& queue) {
        return [this, queue](const std::optional<AccelerometerData>& data,
                             const std::optional<foundation::Error>& error) {
            // The handler runs on the given queue while the test reads calls(), so both sides take
            // the mutex.
            std::lock_guard lock(mutex_);
            calls_.push_back({data ? std::optional(data->acceleration.x) : std::nullopt,
                              error ? std::optional(error->code) : std::nullopt,
                              queue.isCurrent()});
        };
    }
    std::vector<Call> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    bool waitForCalls(std::size_t n) {
        // Returns false if n calls have not arrived within Duration(20) of main-loop running.
        return dispatch::RunLoop::main().runUntil([&] { return calls().size() >= n; },
                                                  Duration(20));
    }

    // Declared before scope_ so the scope is built with an existing clock.
    std::shared_ptr<dispatch::ManualClock> clock_ = std::make_shared<dispatch::ManualClock>();
    dispatch::ClockScope scope_{clock_};
    std::mutex mutex_;
    std::vector<Call> calls_;
};

TEST_F(MotionManagerTest, UpdatesComeAtTheIntervalOnTheGivenQueueInScriptOrder) {
    auto sensor = std::make_shared<ScriptedAccelerometer>();
    sensor->pushEmpty();
    sensor->pushError(foundation::Error{"test", 5, "glitch"});
    sensor->pushData(0.5, 0, -1);
    sensor->pushData(-0.4, 0, -1);
    MotionManager manager(sensor);
    EXPECT_DOUBLE_EQ(manager.accelerometerUpdateInterval(), 0.01);
    manager.setAccelerometerUpdateInterval(0.05);
    ASSERT_TRUE(manager.isAccelerometerAvailable());
    const auto queue = dispatch::Queue::serial("test.motion");
    manager.startAccelerometerUpdates(queue, recorder(queue));
    EXPECT_TRUE(manager.isAccelerometerActive());

    // Nothing before the first interval has passed.
    clock_->advance(Duration(0.04));
    // Draining shows that nothing was queued, not just that it had not yet run.
    queue.drain();
    EXPECT_TRUE(calls().empty());
    for (std::size_t i = 1; i <= 4; ++i) {
        // The first tick completes 0.05 of elapsed time; each later one is a full interval, so
        // call i arrives after tick i.
        clock_->advance(i == 1 ? Duration(0.01) : Duration(0.05));
        ASSERT_TRUE(waitForCalls(i)) << i;
    }
    const auto got = calls();
    ASSERT_EQ(got.size(), 4u);
    // The first scripted entry is empty, so its call carries neither data nor error.
    EXPECT_FALSE(got[0].x);
    EXPECT_FALSE(got[0].errorCode);
    EXPECT_EQ(got[1].errorCode, 5);
    EXPECT_EQ(got[2].x, 0.5);
    EXPECT_EQ(got[3].x, -0.4);
    for (const auto& call : got) {
        EXPECT_TRUE(call.onGivenQueue);
    }
    ASSERT_TRUE(manager.accelerometerData());
    EXPECT_DOUBLE_EQ(manager.accelerometerData()->acceleration.x, -0.4);

    // An exhausted script keeps the updates running without calls.
    clock_->advance(Duration(0.2));
    queue.drain();
    EXPECT_EQ(calls().size(), 4u);
    EXPECT_TRUE(manager.isAccelerometerActive());
    manager.stopAccelerometerUpdates();
    EXPECT_FALSE(manager.isAccelerometerActive());
    sensor->pushData(1, 1, 1);
    clock_->advance(Duration(0.2));
    queue.drain();
    EXPECT_EQ(calls().size(), 4u);
    // The pushed sample stays unread, so a stopped manager no longer pulls from the script.
    EXPECT_EQ(sensor->pending(), 1u);
}

TEST_F(MotionManagerTest, StoppingInsideTheHandlerEndsUpdatesAndReleasesWhatTheHandlerKept) {
    auto sensor = std::make_shared<ScriptedAccelerometer>();
    for (int i = 0; i < 5; ++i) {
        sensor->pushData(0.1 * i, 0, -1);
    }
    setAccelerometerBackend(sensor);
    // Default-built, it uses the backend installed just above.
    auto manager = std::make_shared<MotionManager>();  // with the installed backend
    std::weak_ptr<MotionManager> weak = manager;
    const auto queue = dispatch::Queue::serial("test.motion");
    std::atomic<int> handled{0};
    // The handler keeps its manager alive until it has stopped the updates, as a probe does.
    manager->startAccelerometerUpdates(
        queue, [keep = manager, &handled](const std::optional<AccelerometerData>& data, auto) {
            if (data) {
                ++handled;
                keep->stopAccelerometerUpdates();
            }
        });
    // The handler's captured copy is now the only owner, so weak stays alive until the handler is
    // released.
    manager.reset();
    EXPECT_FALSE(weak.expired());
    for (int i = 0; i < 5; ++i) {
        clock_->advance(Duration(0.01));
    }
    // Expiry shows that stopping dropped the handler and with it the last owner.
    ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] { return weak.expired(); }, Duration(20)));
    queue.drain();
    // Five ticks at the default 0.01 interval give only one handled sample, because the first call
    // stopped the updates.
    EXPECT_EQ(handled, 1);
}

TEST_F(MotionManagerTest, WithoutAnAccelerometerNothingStarts) {
    MotionManager manager(std::make_shared<UnavailableAccelerometer>());
    EXPECT_FALSE(manager.isAccelerometerAvailable());
    const auto queue = dispatch::Queue::serial("test.motion");
    manager.startAccelerometerUpdates(queue, recorder(queue));
    EXPECT_FALSE(manager.isAccelerometerActive());
    clock_->advance(Duration(1));
    queue.drain();
    EXPECT_TRUE(calls().empty());

    // Even a scripted sensor counts as unavailable when built with false.
    auto off = std::make_shared<ScriptedAccelerometer>(/*available=*/false);
    EXPECT_FALSE(MotionManager(off).isAccelerometerAvailable());
}

TEST(IioAccelerometerTest, ReadsScaledMountedChannelsAsGravityInG) {
    namespace fs = std::filesystem;
    const fs::path root =
        fs::temp_directory_path() / ("tolvarenzo-iio-" + std::to_string(::getpid()));
    fs::remove_all(root);
    // A device without accel channels, so find must skip it and pick device1.
    fs::create_directories(root / "iio:device0");  // a light sensor: no accelerometer channels
    std::ofstream(root / "iio:device0" / "in_illuminance_raw") << "12\n";
    const fs::path dir = root / "iio:device1";
    fs::create_directories(dir);
    auto write = [&](const char* name, const char* text) { std::ofstream(dir / name) << text; };
    write("in_accel_x_raw", "100\n");
    write("in_accel_y_raw", "-200\n");
    write("in_accel_z_raw", "1000\n");
    // Each axis is raw*scale converted to g: x=100 gives 0.1 g, y=-200 gives -0.2 g, z=1000 gives
    // 1 g.
    write("in_accel_scale", "0.0098066500\n");  // 1000 counts = 1 g
    // Sensor mounted with x and y exchanged.
    write("in_accel_mount_matrix", "0, 1, 0; 1, 0, 0; 0, 0, 1\n");

    // After the mount swap x=-0.2 and y=0.1, z=1; negating gravity's reaction gives 0.2, -0.1, -1,
    // as the checks expect.
    auto sensor = IioAccelerometer::find(root.string());
    ASSERT_NE(sensor, nullptr);
    auto sample = sensor->sample();
    ASSERT_TRUE(sample && sample->acceleration);
    // The device reports the reaction to gravity; readings report the pull.
    EXPECT_NEAR(sample->acceleration->x, 0.2, 1e-9);
    EXPECT_NEAR(sample->acceleration->y, -0.1, 1e-9);
    EXPECT_NEAR(sample->acceleration->z, -1.0, 1e-9);

    // With one channel file gone, a sample still comes back, carrying an error instead of
    // acceleration.
    fs::remove(dir / "in_accel_x_raw");
    sample = sensor->sample();
    ASSERT_TRUE(sample);
    EXPECT_FALSE(sample->acceleration);
    EXPECT_TRUE(sample->error);

    EXPECT_EQ(IioAccelerometer::find((root / "missing").string()), nullptr);
    fs::remove_all(root);
}

}  // namespace
}  // namespace tolvarenzo::platform::motion
