/*
 * Turns the device's machine identifier into a marketing name and keeps two device values for the
 * life of the process. marketingName searches a fixed table first. Failing that, it returns the
 * identifier itself, except that on a simulator an architecture identifier becomes "Simulator "
 * plus the mapped simulated model. deviceIdentifier and modelName forward to the one DeviceInfo
 * held in a function-local static. It computes each value on the first read under std::call_once
 * and returns a reference to the stored copy afterwards.
 */
#include "records/DeviceData.h"

#include <algorithm>
#include <array>
#include <utility>

#include "tolvarenzo/platform/ui/Device.h"

namespace tolvarenzo {

namespace {

// One table row: the exact identifier compared against and the name returned for it. Both views
// point at string literals, so the table owns no storage.
struct MarketingNameEntry {
    std::string_view machineIdentifier;
    std::string_view marketingName;
};

// Machine identifiers in the order they are compared; no identifier occurs twice.
constexpr std::array<MarketingNameEntry, 120> kMarketingNames = {{
    {"iPod5,1", "iPod touch (5th generation)"},
    {"iPod7,1", "iPod touch (6th generation)"},
    {"iPod9,1", "iPod touch (7th generation)"},
    {"iPhone3,1", "iPhone 4"},
    {"iPhone3,2", "iPhone 4"},
    {"iPhone3,3", "iPhone 4"},
    {"iPhone4,1", "iPhone 4s"},
    {"iPhone5,1", "iPhone 5"},
    {"iPhone5,2", "iPhone 5"},
    {"iPhone5,3", "iPhone 5c"},
    {"iPhone5,4", "iPhone 5c"},
    {"iPhone6,1", "iPhone 5s"},
    {"iPhone6,2", "iPhone 5s"},
    {"iPhone7,2", "iPhone 6"},
    {"iPhone7,1", "iPhone 6 Plus"},
    {"iPhone8,1", "iPhone 6s"},
    {"iPhone8,2", "iPhone 6s Plus"},
    {"iPhone8,4", "iPhone SE"},
    {"iPhone9,1", "iPhone 7"},
    {"iPhone9,3", "iPhone 7"},
    {"iPhone9,2", "iPhone 7 Plus"},
    {"iPhone9,4", "iPhone 7 Plus"},
    {"iPhone10,1", "iPhone 8"},
    {"iPhone10,4", "iPhone 8"},
    {"iPhone10,2", "iPhone 8 Plus"},
    {"iPhone10,5", "iPhone 8 Plus"},
    {"iPhone10,3", "iPhone X"},
    {"iPhone10,6", "iPhone X"},
    {"iPhone11,2", "iPhone XS"},
    {"iPhone11,4", "iPhone XS Max"},
    {"iPhone11,6", "iPhone XS Max"},
    {"iPhone11,8", "iPhone XR"},
    {"iPhone12,1", "iPhone 11"},
    {"iPhone12,3", "iPhone 11 Pro"},
    {"iPhone12,5", "iPhone 11 Pro Max"},
    {"iPhone12,8", "iPhone SE (2nd generation)"},
    {"iPhone13,1", "iPhone 12 mini"},
    {"iPhone13,2", "iPhone 12"},
    {"iPhone13,3", "iPhone 12 Pro"},
    {"iPhone13,4", "iPhone 12 Pro Max"},
    {"iPhone14,4", "iPhone 13 mini"},
    {"iPhone14,5", "iPhone 13"},
    {"iPhone14,2", "iPhone 13 Pro"},
    {"iPhone14,3", "iPhone 13 Pro Max"},
    {"iPad2,1", "iPad 2"},
    {"iPad2,2", "iPad 2"},
    {"iPad2,3", "iPad 2"},
    {"iPad2,4", "iPad 2"},
    {"iPad3,1", "iPad (3rd generation)"},
    {"iPad3,2", "iPad (3rd generation)"},
    {"iPad3,3", "iPad (3rd generation)"},
    {"iPad3,4", "iPad (4th generation)"},
    {"iPad3,5", "iPad (4th generation)"},
    {"iPad3,6", "iPad (4th generation)"},
    {"iPad6,11", "iPad (5th generation)"},
    {"iPad6,12", "iPad (5th generation)"},
    {"iPad7,5", "iPad (6th generation)"},
    {"iPad7,6", "iPad (6th generation)"},
    {"iPad7,11", "iPad (7th generation)"},
    {"iPad7,12", "iPad (7th generation)"},
    {"iPad11,6", "iPad (8th generation)"},
    {"iPad11,7", "iPad (8th generation)"},
    {"iPad12,1", "iPad (9th generation)"},
    {"iPad12,2", "iPad (9th generation)"},
    {"iPad4,1", "iPad Air"},
    {"iPad4,2", "iPad Air"},
    {"iPad4,3", "iPad Air"},
    {"iPad5,3", "iPad Air 2"},
    {"iPad5,4", "iPad Air 2"},
    {"iPad11,3", "iPad Air (3rd generation)"},
    {"iPad11,4", "iPad Air (3rd generation)"},
    {"iPad13,1", "iPad Air (4th generation)"},
    {"iPad13,2", "iPad Air (4th generation)"},
    {"iPad2,5", "iPad mini"},
    {"iPad2,6", "iPad mini"},
    {"iPad2,7", "iPad mini"},
    {"iPad4,4", "iPad mini 2"},
    {"iPad4,5", "iPad mini 2"},
    {"iPad4,6", "iPad mini 2"},
    {"iPad4,7", "iPad mini 3"},
    {"iPad4,8", "iPad mini 3"},
    {"iPad4,9", "iPad mini 3"},
    {"iPad5,1", "iPad mini 4"},
    {"iPad5,2", "iPad mini 4"},
    {"iPad11,1", "iPad mini (5th generation)"},
    {"iPad11,2", "iPad mini (5th generation)"},
    {"iPad14,1", "iPad mini (6th generation)"},
    {"iPad14,2", "iPad mini (6th generation)"},
    {"iPad6,3", "iPad Pro (9.7-inch)"},
    {"iPad6,4", "iPad Pro (9.7-inch)"},
    {"iPad7,3", "iPad Pro (10.5-inch)"},
    {"iPad7,4", "iPad Pro (10.5-inch)"},
    {"iPad8,1", "iPad Pro (11-inch) (1st generation)"},
    {"iPad8,2", "iPad Pro (11-inch) (1st generation)"},
    {"iPad8,3", "iPad Pro (11-inch) (1st generation)"},
    {"iPad8,4", "iPad Pro (11-inch) (1st generation)"},
    {"iPad8,9", "iPad Pro (11-inch) (2nd generation)"},
    {"iPad8,10", "iPad Pro (11-inch) (2nd generation)"},
    {"iPad13,4", "iPad Pro (11-inch) (3rd generation)"},
    {"iPad13,5", "iPad Pro (11-inch) (3rd generation)"},
    {"iPad13,6", "iPad Pro (11-inch) (3rd generation)"},
    {"iPad13,7", "iPad Pro (11-inch) (3rd generation)"},
    {"iPad6,7", "iPad Pro (12.9-inch) (1st generation)"},
    {"iPad6,8", "iPad Pro (12.9-inch) (1st generation)"},
    {"iPad7,1", "iPad Pro (12.9-inch) (2nd generation)"},
    {"iPad7,2", "iPad Pro (12.9-inch) (2nd generation)"},
    {"iPad8,5", "iPad Pro (12.9-inch) (3rd generation)"},
    {"iPad8,6", "iPad Pro (12.9-inch) (3rd generation)"},
    {"iPad8,7", "iPad Pro (12.9-inch) (3rd generation)"},
    {"iPad8,8", "iPad Pro (12.9-inch) (3rd generation)"},
    {"iPad8,11", "iPad Pro (12.9-inch) (4th generation)"},
    {"iPad8,12", "iPad Pro (12.9-inch) (4th generation)"},
    {"iPad13,8", "iPad Pro (12.9-inch) (5th generation)"},
    {"iPad13,9", "iPad Pro (12.9-inch) (5th generation)"},
    {"iPad13,10", "iPad Pro (12.9-inch) (5th generation)"},
    {"iPad13,11", "iPad Pro (12.9-inch) (5th generation)"},
    {"AppleTV5,3", "Apple TV"},
    {"AppleTV6,2", "Apple TV 4K"},
    {"AudioAccessory1,1", "HomePod"},
    {"AudioAccessory5,1", "HomePod mini"},
}};

// Linear scan in which the first exact, case-sensitive match wins: "iPhone14,2" gives "iPhone 13
// Pro", while "iphone14,2" or "iPhone14" gives nullopt.
std::optional<std::string_view> tableName(std::string_view identifier) {
    const auto it =
        std::find_if(kMarketingNames.begin(), kMarketingNames.end(),
                     [&](const auto& entry) { return entry.machineIdentifier == identifier; });
    if (it == kMarketingNames.end()) {
        return std::nullopt;
    }
    return it->marketingName;
}

// The architecture names a simulator reports in place of a device model; only these three exact
// strings count.
bool isSimulatorIdentifier(std::string_view identifier) {
    return identifier == "i386" || identifier == "x86_64" || identifier == "arm64";
}

}  // namespace

// Table first, so a known identifier is mapped even on a simulator; "i386", "x86_64" and "arm64"
// are not in the table, so they always reach the simulator check.
std::string marketingName(std::string_view forMachineIdentifier) {
    if (const auto name = tableName(forMachineIdentifier)) {
        return std::string(*name);
    }
    const auto& device = platform::ui::Device::current();
    // Both conditions are needed: an architecture name on real hardware, or an unknown identifier
    // on a simulator, comes back unchanged, as "iPhone99,9" gives "iPhone99,9".
    if (!isSimulatorIdentifier(forMachineIdentifier) || !device.isSimulator()) {
        return std::string(forMachineIdentifier);
    }
    // The simulated model is mapped once only: a model identifier that is itself a simulator
    // identifier comes back unmapped instead of leading into this case again.
    const auto model = device.simulatorModelIdentifier().value_or("iOS");
    // A model missing from the table, or the "iOS" fallback, is appended raw. "iPhone14,5" gives
    // "Simulator iPhone 13", an unknown "iPhone99,1" gives "Simulator iPhone99,1", and no model
    // gives "Simulator iOS".
    const auto name = tableName(model);
    return "Simulator " + (name ? std::string(*name) : model);
}

// Uncached: each call queries the device again, while modelName() stores the first result.
std::string resolveModelName() {
    return marketingName(platform::ui::Device::current().machineIdentifier());
}

// Returns a reference into the process-wide DeviceInfo, so it stays valid until the process ends.
const std::optional<std::string>& deviceIdentifier() {
    return records::DeviceInfo::process().deviceIdentifier();
}

const std::string& modelName() {
    return records::DeviceInfo::process().modelName();
}

namespace records {

// Function-local static, so the language makes its first construction thread-safe and every call
// returns the same instance.
DeviceInfo& DeviceInfo::process() {
    static DeviceInfo info;
    return info;
}

// call_once runs the vendor-identifier query at most once, even under concurrent first reads, and
// keeps whatever it returned, nullopt included. If the lambda throws, the flag stays unset and the
// next read retries.
const std::optional<std::string>& DeviceInfo::deviceIdentifier() {
    std::call_once(identifierOnce_,
                   [this] { identifier_ = platform::ui::Device::current().identifierForVendor(); });
    return identifier_;
}

// Same pattern as deviceIdentifier: resolveModelName runs only on the first read, and later reads
// return the stored string.
const std::string& DeviceInfo::modelName() {
    std::call_once(modelNameOnce_, [this] { modelName_ = resolveModelName(); });
    return modelName_;
}

}  // namespace records

}  // namespace tolvarenzo
