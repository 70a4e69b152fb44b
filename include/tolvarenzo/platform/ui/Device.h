#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace tolvarenzo::platform::ui {

// The device the process runs on: its identity, its system and whether it stands in for a
// simulator. Hosts and tests switch the settings; every member may be called on any thread.
class Device {
  public:
    static Device& current();

    // This machine's identifier for this application, as upper-case UUID text: an
    // application-specific id derived from the machine id, which it does not reveal.
    // Nothing when the machine has no usable machine id.
    std::optional<std::string> identifierForVendor() const;
    // The leading version numbers of the kernel release, e.g. "6.1.0".
    std::string systemVersion() const;
    // The machine field of uname, e.g. "x86_64"; its zero bytes (and any byte outside
    // ASCII) are left out, and a failing call gives the empty text.
    std::string machineIdentifier() const;

    bool isSimulator() const;
    void setSimulator(bool simulator);
    // The model a simulator stands in for (a machine identifier such as "iPhone14,2").
    std::optional<std::string> simulatorModelIdentifier() const;
    void setSimulatorModelIdentifier(std::optional<std::string> identifier);

    // Where the machine id is read from; "/etc/machine-id" unless set.
    std::string machineIdPath() const;
    void setMachineIdPath(std::string path);

    // Restores every setting above to its default.
    void reset();

  private:
    Device() = default;

    mutable std::mutex mutex_;
    bool simulator_ = false;
    std::optional<std::string> simulatorModelIdentifier_;
    std::string machineIdPath_;
};

}  // namespace tolvarenzo::platform::ui
