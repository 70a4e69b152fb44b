#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "tolvarenzo/platform/foundation/Error.h"

namespace tolvarenzo::platform::motion {

// Acceleration in g along the device's axes: x to the right and y up the screen held in
// portrait, z out of the screen; at rest the reading is gravity's pull (lying face up on a
// table: z = -1; held upright in portrait: y = -1).
struct Acceleration {
    double x = 0;
    double y = 0;
    double z = 0;
};

// One reading as the sensor gives it: data, an error, or (rarely) neither.
struct AccelerometerSample {
    std::optional<Acceleration> acceleration;
    std::optional<foundation::Error> error;
};

// Where a MotionManager's readings come from.
class AccelerometerBackend {
  public:
    virtual ~AccelerometerBackend() = default;
    virtual bool isAvailable() const = 0;
    // The reading for one update; nullopt when there is nothing to report this time.
    virtual std::optional<AccelerometerSample> sample() = 0;
};

// No accelerometer.
class UnavailableAccelerometer final : public AccelerometerBackend {
  public:
    bool isAvailable() const override { return false; }
    std::optional<AccelerometerSample> sample() override { return std::nullopt; }
};

// A Linux IIO accelerometer (/sys/bus/iio/devices/iio:deviceN with in_accel_{x,y,z}_raw),
// its scale and mount matrix applied.
class IioAccelerometer final : public AccelerometerBackend {
  public:
    // The first IIO accelerometer under `root`, or null when there is none.
    static std::shared_ptr<IioAccelerometer> find(const std::string& root = "/sys/bus/iio/devices");

    bool isAvailable() const override { return true; }
    std::optional<AccelerometerSample> sample() override;

    struct Channels;
    explicit IioAccelerometer(std::shared_ptr<const Channels> channels);

  private:
    std::shared_ptr<const Channels> channels_;
};

// Test double: each update takes the next scripted sample; when the script is used up the
// updates go on without reporting anything.
class ScriptedAccelerometer final : public AccelerometerBackend {
  public:
    explicit ScriptedAccelerometer(bool available = true) : available_(available) {}

    void setAvailable(bool available);
    void push(AccelerometerSample sample);
    void pushData(double x, double y, double z);
    void pushError(foundation::Error error);
    // A call with neither data nor an error.
    void pushEmpty();
    std::size_t pending() const;

    bool isAvailable() const override;
    std::optional<AccelerometerSample> sample() override;

  private:
    mutable std::mutex mutex_;
    bool available_;
    std::deque<AccelerometerSample> samples_;
};

// The backend new motion managers use: the one the host installed, else the first IIO
// accelerometer of the system, else none.
std::shared_ptr<AccelerometerBackend> accelerometerBackend();
void setAccelerometerBackend(std::shared_ptr<AccelerometerBackend> backend);

}  // namespace tolvarenzo::platform::motion
