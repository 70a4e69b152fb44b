#include "tolvarenzo/platform/ui/Device.h"

#include <sys/utsname.h>

#include <cstring>
#include <fstream>
#include <utility>

#include "platform/device/MachineId.h"

namespace tolvarenzo::platform::ui {

namespace {

constexpr const char* kDefaultMachineIdPath = "/etc/machine-id";

// This kit's application id: the machine id is mixed with it, so that the identifier is
// stable for the kit on one machine and tells nothing about the machine id itself.
constexpr Id128 kApplicationId = {0x46, 0x38, 0xdb, 0x56, 0x72, 0xcd, 0x48, 0x63,
                                  0xa4, 0xea, 0xfd, 0xf2, 0x65, 0xa1, 0xfe, 0x8e};

utsname systemInformation() {
    utsname info;
    std::memset(&info, 0, sizeof info);
    // A failing call leaves the zero fill, that is empty texts.
    (void)uname(&info);
    return info;
}

}  // namespace

Device& Device::current() {
    static Device device;
    return device;
}

std::optional<std::string> Device::identifierForVendor() const {
    std::ifstream file(machineIdPath(), std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    // A machine-id file is 33 bytes; a longer one is not a machine id.
    char buffer[64];
    file.read(buffer, sizeof buffer);
    const auto id =
        parseMachineId(std::string_view(buffer, static_cast<std::size_t>(file.gcount())));
    if (!id) {
        return std::nullopt;
    }
    auto uuid = appSpecificUuid(*id, kApplicationId);
    if (uuid.empty()) {
        return std::nullopt;
    }
    return uuid;
}

std::string Device::systemVersion() const {
    const auto info = systemInformation();
    const auto release = fieldText(info.release, sizeof info.release);
    // "6.1.0-18-amd64" → "6.1.0": the dotted numbers are the version, the rest the build.
    const auto end = release.find_first_not_of("0123456789.");
    auto version = release.substr(0, end);
    while (!version.empty() && version.back() == '.') {
        version.pop_back();
    }
    return version.empty() ? release : version;
}

std::string Device::machineIdentifier() const {
    const auto info = systemInformation();
    return fieldText(info.machine, sizeof info.machine);
}

bool Device::isSimulator() const {
    std::lock_guard lock(mutex_);
    return simulator_;
}

void Device::setSimulator(bool simulator) {
    std::lock_guard lock(mutex_);
    simulator_ = simulator;
}

std::optional<std::string> Device::simulatorModelIdentifier() const {
    std::lock_guard lock(mutex_);
    return simulatorModelIdentifier_;
}

void Device::setSimulatorModelIdentifier(std::optional<std::string> identifier) {
    std::lock_guard lock(mutex_);
    simulatorModelIdentifier_ = std::move(identifier);
}

std::string Device::machineIdPath() const {
    std::lock_guard lock(mutex_);
    return machineIdPath_.empty() ? kDefaultMachineIdPath : machineIdPath_;
}

void Device::setMachineIdPath(std::string path) {
    std::lock_guard lock(mutex_);
    machineIdPath_ = std::move(path);
}

void Device::reset() {
    std::lock_guard lock(mutex_);
    simulator_ = false;
    simulatorModelIdentifier_.reset();
    machineIdPath_.clear();
}

}  // namespace tolvarenzo::platform::ui
