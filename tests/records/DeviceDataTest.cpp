// Device data: the marketing-name table, the simulator rule, the made-once values, the
// vendor identifier and the safe-area test.

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <cstring>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/device/MachineId.h"
#include "records/DeviceData.h"
#include "tolvarenzo/platform/ui/Application.h"
#include "tolvarenzo/platform/ui/Device.h"
#include "tolvarenzo/platform/ui/Window.h"
#include "tolvarenzo/records/HasSafeArea.h"

namespace tolvarenzo {
namespace {

using platform::ui::Device;

// The trailing slash lets each test append a bare fixture file name.
const std::string kDataDir = std::string(TOLVARENZO_TEST_DATA_DIR) + "/records/";
// The identifier the kit derives from tests/data/records/machine-id.
constexpr const char* kFixtureIdentifier = "36401E09-459E-46F0-A281-B10E2B4F96D2";

// TearDown resets the process-wide Device::current() after every test, so the simulator flag,
// simulator model and machine-id path set in one test never reach the next.
class DeviceDataTest : public testing::Test {
  protected:
    void TearDown() override { Device::current().reset(); }
};

// Several identifiers may map to the same name, as the two rows ending in ",3" and ",6" of one
// model show, and matching is exact on the whole string.
TEST_F(DeviceDataTest, MarketingNameTable) {
    const struct {
        const char* identifier;
        const char* name;
    } cases[] = {
        {"iPod5,1", "iPod touch (5th generation)"},
        {"iPhone3,3", "iPhone 4"},
        {"iPhone7,1", "iPhone 6 Plus"},
        {"iPhone10,3", "iPhone X"},
        {"iPhone10,6", "iPhone X"},
        {"iPhone14,2", "iPhone 13 Pro"},
        {"iPad6,11", "iPad (5th generation)"},
        {"iPad13,11", "iPad Pro (12.9-inch) (5th generation)"},
        {"AudioAccessory5,1", "HomePod mini"},
        // Unknown identifiers come back unchanged: no prefix or case-blind matching.
        {"iPhone15,2", "iPhone15,2"},
        {"iphone10,3", "iphone10,3"},
        {"iPhone10,3 ", "iPhone10,3 "},
        {"", ""},
        {"x86_64", "x86_64"},  // not a simulator unless the platform says so
    };
    for (const auto& c : cases) {
        // The identifier is streamed into the failure message so a failing row can be told apart
        // from the rest.
        EXPECT_EQ(marketingName(c.identifier), c.name) << c.identifier;
    }
}

// With the simulator flag on, x86_64, arm64 and i386 become "Simulator " plus the model's
// marketing name, or "Simulator iOS" when no model is set. An unmapped model such as Watch6,1 is
// kept raw, aarch64 is not treated as a simulator identifier, and a real device identifier keeps
// its own name.
TEST_F(DeviceDataTest, SimulatorNamesTheModelItStandsFor) {
    const struct {
        const char* identifier;
        std::optional<std::string> model;
        const char* name;
    } cases[] = {
        {"x86_64", "iPhone14,2", "Simulator iPhone 13 Pro"},
        {"arm64", std::nullopt, "Simulator iOS"},
        {"i386", "iPad13,4", "Simulator iPad Pro (11-inch) (3rd generation)"},
        {"x86_64", "Watch6,1", "Simulator Watch6,1"},
        // Mapped once only: a simulator identifier as the model does not loop.
        {"arm64", "x86_64", "Simulator x86_64"},
        {"aarch64", "iPhone14,2", "aarch64"},
        {"iPhone10,6", "iPhone14,2", "iPhone X"},
    };
    // The flag is set once before the loop, so every row relies on it staying true while only the
    // model identifier changes.
    Device::current().setSimulator(true);
    for (const auto& c : cases) {
        Device::current().setSimulatorModelIdentifier(c.model);
        EXPECT_EQ(marketingName(c.identifier), c.name) << c.identifier;
    }
}

// The chain runs from the uname machine field to machineIdentifier, through the marketing-name
// table in resolveModelName, and ends at modelName, which must agree with a fresh resolve.
TEST_F(DeviceDataTest, ModelNameComesFromTheMachineField) {
    utsname info{};
    ASSERT_EQ(uname(&info), 0);
    EXPECT_EQ(Device::current().machineIdentifier(), info.machine);
    EXPECT_EQ(resolveModelName(), marketingName(info.machine));
    EXPECT_EQ(modelName(), resolveModelName());
}

// fieldText reads the whole fixed-length buffer. A NUL byte is skipped rather than ending the
// text, so "iPhone", NUL, "14,2" gives "iPhone14,2". Non-ASCII bytes are dropped, so the two UTF-8
// bytes inside "arm…64" vanish, and an all-NUL field gives empty text.
TEST_F(DeviceDataTest, MachineFieldKeepsEveryNonZeroAsciiByte) {
    const struct {
        std::string field;
        const char* text;
    } cases[] = {
        {std::string("x86_64\0\0\0\0", 10), "x86_64"},
        {std::string("iPhone\0"
                     "14,2\0",
                     12),
         "iPhone14,2"},
        {std::string(8, '\0'), ""},
        {std::string("arm\xc3\xa9"
                     "64",
                     7),
         "arm64"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::ui::fieldText(c.field.data(), c.field.size()), c.text);
    }
}

TEST_F(DeviceDataTest, SystemVersionIsTheDottedKernelRelease) {
    utsname info{};
    ASSERT_EQ(uname(&info), 0);
    const auto version = Device::current().systemVersion();
    ASSERT_FALSE(version.empty());
    // rfind starting at position 0 can only match at index 0, so this checks that the version is a
    // prefix of the kernel release.
    EXPECT_EQ(std::string(info.release).rfind(version, 0), 0u) << info.release;
    // Only digits and dots may remain. For a release such as 6.1.0-rc2 the version must stop at
    // 6.1.0 or earlier.
    EXPECT_EQ(version.find_first_not_of("0123456789."), std::string::npos) << version;
}

// Accepted text is exactly 32 hex digits in either case, with or without one trailing newline.
// Rows with 31 or 33 digits, a non-hex character, all zeros, a placeholder word, an empty string
// or a bare newline are rejected.
TEST_F(DeviceDataTest, MachineIdParsing) {
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"0123456789abcdef0123456789abcdef\n", true},
        {"0123456789ABCDEF0123456789ABCDEF", true},
        {"0123456789abcdef0123456789abcde\n", false},
        {"0123456789abcdef0123456789abcdef0\n", false},
        {"0123456789abcdef0123456789abcdeg\n", false},
        {"00000000000000000000000000000000\n", false},
        {"uninitialized\n", false},
        {"", false},
        {"\n", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::ui::parseMachineId(c.text).has_value(), c.valid) << c.text;
    }
}

// The identifier is read from the file at the path set on the device.
TEST_F(DeviceDataTest, IdentifierForVendorIsAnAppSpecificUuid) {
    auto& device = Device::current();
    device.setMachineIdPath(kDataDir + "machine-id");
    const auto identifier = device.identifierForVendor();
    ASSERT_TRUE(identifier);
    EXPECT_EQ(*identifier, kFixtureIdentifier);
    EXPECT_EQ(identifier->size(), 36u);
    EXPECT_EQ((*identifier)[14], '4');  // version 4

    // A missing file, a file that holds JSON rather than a machine id, and a directory all give no
    // identifier.
    for (const auto& path :
         {kDataDir + "no-such-file", kDataDir + "civil_registry_full.json", std::string("/")}) {
        device.setMachineIdPath(path);
        EXPECT_FALSE(device.identifierForVendor()) << path;
    }
}

// Each block uses a fresh DeviceInfo, so each first read is the one that fixes the value that
// later reads return.
TEST_F(DeviceDataTest, ValuesAreMadeOnceAtTheFirstRead) {
    auto& device = Device::current();
    {
        records::DeviceInfo info;
        device.setMachineIdPath(kDataDir + "no-such-file");
        EXPECT_FALSE(info.deviceIdentifier());
        device.setMachineIdPath(kDataDir + "machine-id");
        EXPECT_FALSE(info.deviceIdentifier());  // stays empty once read empty
    }
    {
        records::DeviceInfo info;
        EXPECT_EQ(info.deviceIdentifier(), kFixtureIdentifier);
        device.setMachineIdPath(kDataDir + "no-such-file");
        // A value first read as non-empty survives the path being pointed at a missing file.
        EXPECT_EQ(info.deviceIdentifier(), kFixtureIdentifier);
    }
    {
        records::DeviceInfo info;
        device.setSimulator(false);
        // The name is first read with the simulator flag off. Turning the simulator on with a
        // mapped model afterwards must not change the cached name.
        const auto first = info.modelName();
        device.setSimulator(true);
        device.setSimulatorModelIdentifier("iPhone14,2");
        EXPECT_EQ(info.modelName(), first);
    }
}

// Eight worker threads and the main thread meet at one latch. The workers' first reads then race
// against the main thread changing the device state, yet every reader must get the single cached
// value.
TEST_F(DeviceDataTest, RacingFirstReadsAllSeeOneValue) {
    auto& device = Device::current();
    device.setMachineIdPath(kDataDir + "machine-id");
    device.setSimulator(false);
    const std::string hostName = resolveModelName();
    auto info = std::make_unique<records::DeviceInfo>();
    constexpr int kThreads = 8;
    // The count includes the main thread, so no worker starts reading until the main thread has
    // also arrived and is about to change the state.
    std::latch start(kThreads + 1);
    std::vector<std::optional<std::string>> identifiers(kThreads);
    std::vector<std::string> names(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // Everything is captured by reference, but each thread writes only its own index, so the
        // result vectors need no lock.
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            identifiers[i] = info->deviceIdentifier();
            names[i] = info->modelName();
        });
    }
    // The device changes while the values are made, so a value made twice would differ.
    start.arrive_and_wait();
    device.setMachineIdPath(kDataDir + "no-such-file");
    device.setSimulator(true);
    device.setSimulatorModelIdentifier("iPhone14,2");
    for (auto& thread : threads) {
        thread.join();
    }
    // This is the name the second state (simulator on, model iPhone14,2) resolves to, which is
    // used for the final comparison.
    const std::string simulatorName = resolveModelName();
    // A third state, after every reader is done: later reads must not show it either.
    device.setMachineIdPath(kDataDir + "machine-id");
    device.setSimulatorModelIdentifier("iPhone10,3");
    const std::string laterName = resolveModelName();
    // These guards ensure the three states give three distinct names; otherwise the final check
    // could pass by coincidence.
    ASSERT_NE(simulatorName, hostName);
    ASSERT_NE(laterName, hostName);
    ASSERT_NE(laterName, simulatorName);

    // Every reader, and every later read, has the one value made from one of the first two
    // states.
    const auto identifier = info->deviceIdentifier();
    const auto name = info->modelName();
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(identifiers[i], identifier) << i;
        EXPECT_EQ(names[i], name) << i;
    }
    // The identifier is empty if the first read came after the path switched to the missing file,
    // and otherwise it is the fixture's identifier.
    EXPECT_TRUE(!identifier || *identifier == kFixtureIdentifier);
    EXPECT_TRUE(name == hostName || name == simulatorName) << name;
}

// The top inset must exceed 24: the rows 0.0 and 24.0 give false, while 24.5 and 44.0 give true.
TEST_F(DeviceDataTest, SafeAreaNeedsAKeyWindowWithATallTopInset) {
    auto& application = platform::ui::Application::shared();
    // With every window removed, the check is false.
    application.reset();
    EXPECT_FALSE(hasSafeArea());

    const struct {
        double top;
        bool safeArea;
    } cases[] = {{0.0, false}, {24.0, false}, {24.5, true}, {44.0, true}};
    for (const auto& c : cases) {
        auto window = std::make_shared<platform::ui::Window>();
        // The first inset is the top; the bottom of 34 is present in every row and does not by
        // itself make the result true, as the 0.0 row shows.
        window->setSafeAreaInsets({c.top, 0, 34.0, 0});
        application.makeKeyWindow(window);
        EXPECT_EQ(hasSafeArea(), c.safeArea) << c.top;
        // Resetting after each row keeps the next row's window the only key window.
        application.reset();
    }

    // A window that is there but not key does not count.
    auto window = std::make_shared<platform::ui::Window>();
    window->setSafeAreaInsets({44.0, 0, 0, 0});
    // addWindow adds the window without making it key, so even a 44 top inset is not counted.
    application.addWindow(window);
    EXPECT_FALSE(hasSafeArea());
    application.reset();
}

}  // namespace
}  // namespace tolvarenzo
