#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tolvarenzo {

// The device's identifier for the vendor, made once per process at the first read; empty
// when the device had none then, and it stays empty. Readers send "" in its place.
const std::optional<std::string>& deviceIdentifier();

// The device's marketing name ("iPhone 13 Pro"), or its raw machine identifier when the
// table does not know it; made once per process by resolveModelName().
const std::string& modelName();

// Reads the machine identifier and maps it through marketingName.
std::string resolveModelName();

// The marketing name of a machine identifier, matched exactly. On a simulator, "i386",
// "x86_64" and "arm64" give "Simulator " and the mapped model the simulator stands in for
// ("iOS" without one). Anything unknown comes back unchanged.
std::string marketingName(std::string_view forMachineIdentifier);

namespace records {

// The two made-once device values. The process keeps one (behind deviceIdentifier() and
// modelName()); concurrent first reads compute each value once and all see it.
class DeviceInfo {
  public:
    static DeviceInfo& process();

    const std::optional<std::string>& deviceIdentifier();
    const std::string& modelName();

  private:
    std::once_flag identifierOnce_;
    std::once_flag modelNameOnce_;
    std::optional<std::string> identifier_;
    std::string modelName_;
};

}  // namespace records

}  // namespace tolvarenzo
