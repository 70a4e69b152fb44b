#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "tolvarenzo/platform/dispatch/Queue.h"
#include "tolvarenzo/platform/foundation/Error.h"
#include "tolvarenzo/platform/motion/AccelerometerBackend.h"

namespace tolvarenzo::platform::motion {

struct AccelerometerData {
    Acceleration acceleration;
    double timestamp = 0;  // seconds on the installed dispatch clock
};

// Accelerometer updates at a set interval of the installed dispatch clock (a ManualClock
// steps them), each handed to the handler on the given queue. Thread-safe. The handler is
// released when the updates stop, so a handler that keeps its manager alive ends the cycle by
// stopping the updates (also from inside the handler).
class MotionManager {
  public:
    using AccelerometerHandler = std::function<void(const std::optional<AccelerometerData>& data,
                                                    const std::optional<foundation::Error>& error)>;

    MotionManager();  // with accelerometerBackend()
    explicit MotionManager(std::shared_ptr<AccelerometerBackend> backend);
    ~MotionManager();
    MotionManager(const MotionManager&) = delete;
    MotionManager& operator=(const MotionManager&) = delete;

    // Seconds between updates; 0.01 until set, never below 0.001.
    double accelerometerUpdateInterval() const;
    void setAccelerometerUpdateInterval(double seconds);

    bool isAccelerometerAvailable() const;
    bool isAccelerometerActive() const;
    // The newest reading, kept while updates run.
    std::optional<AccelerometerData> accelerometerData() const;

    // Starts updates (replacing any running ones). Does nothing without an accelerometer.
    void startAccelerometerUpdates(dispatch::Queue queue, AccelerometerHandler handler);
    // Starts updates that only refresh accelerometerData().
    void startAccelerometerUpdates();
    void stopAccelerometerUpdates();

    struct State;

  private:
    std::shared_ptr<State> state_;
};

}  // namespace tolvarenzo::platform::motion
