/*
 * Tests the netlink reachability backend in layers. flagsForRoute is checked as a pure mapping
 * from a route lookup to flags, and isWwanInterface against a sysfs-like directory written under
 * the temp folder. Where rtnetlink works, real loopback lookups are checked, along with what a
 * handle opens. That accounting reads /proc/self/fd and /proc/self/task. NoNewDescriptors lowers
 * RLIMIT_NOFILE so that any descriptor opened while it lives would fail.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/reach/Route.h"
#include "tolvarenzo/platform/dispatch/Queue.h"
#include "tolvarenzo/platform/reach/NetlinkReachability.h"

namespace tolvarenzo::platform::reach {
namespace {

TEST(ReachabilityFlagsForRoute, SayOnlyWhatTheRouteTells) {
    struct Case {
        const char* name;
        std::optional<Route> route;
        bool cellular;
        ReachabilityFlags expected;
    };
    // No route gives 0 even on a cellular device, and isWWAN is added only when a route exists and
    // the device is cellular.
    const Case cases[] = {
        {"no route", std::nullopt, false, 0},
        {"no route on a cellular device", std::nullopt, true, 0},
        {"through a gateway", Route{false, true, 2}, false, flags::reachable},
        {"on the link", Route{false, false, 2}, false, flags::reachable | flags::isDirect},
        {"own address", Route{true, false, 1}, false,
         flags::reachable | flags::isDirect | flags::isLocalAddress},
        {"through a gateway on a modem", Route{false, true, 3}, true,
         flags::reachable | flags::isWWAN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(flagsForRoute(c.route, c.cellular), c.expected) << c.name;
    }
}

TEST(WwanInterface, IsTheDeviceTypeInSysfs) {
    const auto root =
        std::filesystem::temp_directory_path() / ("tolvarenzo-sysfs-" + std::to_string(::getpid()));
    const auto writeUevent = [&](const std::string& name, const std::string& text) {
        std::filesystem::create_directories(root / name);
        std::ofstream(root / name / "uevent") << text;
    };
    writeUevent("wwan0", "DEVTYPE=wwan\nINTERFACE=wwan0\nIFINDEX=4\n");
    writeUevent("eth0", "INTERFACE=eth0\nIFINDEX=2\n");
    writeUevent("wlan0", "DEVTYPE=wlan\nINTERFACE=wlan0\nIFINDEX=3\n");
    // "wwanish" must read false: only the exact DEVTYPE value counts.
    writeUevent("usb0", "DEVTYPE=wwanish\nINTERFACE=usb0\n");
    // A name that climbs out of the directory must not find a file elsewhere.
    writeUevent("outside/wwan0", "DEVTYPE=wwan\n");

    const struct {
        std::string name;
        bool wwan;
    } cases[] = {{"wwan0", true},
                 {"eth0", false},
                 {"wlan0", false},
                 {"usb0", false},
                 {"missing0", false},
                 {"", false},
                 {"../" + root.filename().string() + "/wwan0", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(isWwanInterface(c.name, root.string()), c.wwan) << c.name;
    }
    // The directory is removed at the end; failed EXPECTs do not stop the test before this line.
    std::filesystem::remove_all(root);
}

TEST(NetlinkReachability, RealLoopbackIsReachableLocalAndDirect) {
    if (!NetlinkReachabilityBackend::isAvailable()) {
        GTEST_SKIP() << "rtnetlink route lookups are not available on this machine";
    }
    NetlinkReachabilityBackend backend;
    constexpr auto loopbackFlags = flags::reachable | flags::isLocalAddress | flags::isDirect;

    sockaddr_in loopback{};
    loopback.sin_family = AF_INET;
    loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The sockaddr_in is passed through its generic sockaddr view, with sin_family telling the
    // backend how to read it.
    const auto byAddress = backend.createWithAddress(reinterpret_cast<const sockaddr&>(loopback));
    ASSERT_TRUE(byAddress);
    EXPECT_EQ(byAddress->flags(), std::optional(loopbackFlags));

    // Anything in 127/8 is this machine's own.
    sockaddr_in other = loopback;
    ::inet_pton(AF_INET, "127.3.2.1", &other.sin_addr);
    EXPECT_EQ(backend.createWithAddress(reinterpret_cast<const sockaddr&>(other))->flags(),
              std::optional(loopbackFlags));

    // The name is resolved on the given queue; until then it reads as unreachable.
    const auto queue = dispatch::Queue::serial("test.reach.resolver");
    const auto byName = backend.createWithName("localhost", queue);
    ASSERT_TRUE(byName);
    // Draining runs the resolution queued for the name; the flags are then checked to include
    // loopbackFlags rather than to equal them.
    queue.drain();
    const auto named = byName->flags();
    ASSERT_TRUE(named);
    EXPECT_EQ(*named & loopbackFlags, loopbackFlags);
    EXPECT_EQ(*named & flags::isWWAN, 0u);

    sockaddr unknown{};
    unknown.sa_family = AF_UNIX;
    // An AF_UNIX address and an empty name both give no handle.
    EXPECT_FALSE(backend.createWithAddress(unknown));
    EXPECT_FALSE(backend.createWithName("", queue));
}

// The descriptors this process has open.
std::size_t openDescriptors() {
    // Any descriptor held by the iteration itself is there on every call, so only differences
    // between calls matter.
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

std::set<std::string> threads() {
    std::set<std::string> ids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        ids.insert(entry.path().filename().string());
    }
    return ids;
}

// Waits until a thread started after `earlier` was taken sleeps: past its start, where a
// sanitizer's checks may still open a descriptor of their own.
void waitUntilANewThreadSleeps(const std::set<std::string>& earlier) {
    // Tries up to 5000 times, 1 ms apart, then returns without reporting; the descriptor count
    // that follows decides the test.
    for (int tries = 0; tries < 5000; ++tries) {
        for (const auto& id : threads()) {
            if (earlier.count(id) != 0) {
                continue;
            }
            std::ifstream stat("/proc/self/task/" + id + "/stat");
            std::string line;
            std::getline(stat, line);
            // The thread name in stat sits in parentheses and may itself contain ')' or spaces, so
            // the state letter is found two characters past the last ')', as in ") S".
            const auto close = line.rfind(')');
            if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S') {
                return;
            }
        }
        ::usleep(1000);
    }
}

// Lets the process open no new descriptor while it lives: every number below the lowest free
// one is taken, and that one is made the limit.
class NoNewDescriptors {
  public:
    NoNewDescriptors() {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        // dup returns the lowest free number and close frees it again. With 0 to 6 open, it gives
        // 7; the limit becomes 7, so any new open would need 7 and fails.
        const int lowestFree = ::dup(0);
        ::close(lowestFree);
        rlimit tight = saved_;
        tight.rlim_cur = static_cast<rlim_t>(lowestFree);
        ::setrlimit(RLIMIT_NOFILE, &tight);
    }
    // Puts back the limit saved in the constructor.
    ~NoNewDescriptors() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    NoNewDescriptors(const NoNewDescriptors&) = delete;
    NoNewDescriptors& operator=(const NoNewDescriptors&) = delete;

  private:
    rlimit saved_{};
};

TEST(NetlinkReachability, AHandleAsksOverItsOneSocketAndLetsGoOfWhatItOpened) {
    if (!NetlinkReachabilityBackend::isAvailable()) {
        GTEST_SKIP() << "rtnetlink route lookups are not available on this machine";
    }
    NetlinkReachabilityBackend backend;
    const auto queue = dispatch::Queue::serial("test.reach.watch");
    queue.drain();
    sockaddr_in loopback{};
    loopback.sin_family = AF_INET;
    loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // An all-zero IPv4 address stands for the network at large rather than any one host.
    sockaddr_in zero{};
    zero.sin_family = AF_INET;

    for (const auto* target : {&loopback, &zero}) {
        SCOPED_TRACE(target == &zero ? "the network at large" : "loopback");
        const auto before = openDescriptors();
        auto handle = backend.createWithAddress(reinterpret_cast<const sockaddr&>(*target));
        ASSERT_TRUE(handle);
        const auto made = openDescriptors();
        // Creating a handle must open at least one descriptor, which it keeps for its lookups.
        EXPECT_GT(made, before);
        const auto expected = handle->flags();
        ASSERT_TRUE(expected);
        {
            // Reading, and watching as well, needs nothing the handle does not hold already.
            NoNewDescriptors limit;
            // Read twice under the limit, so repeated reads must reuse what the handle already
            // holds.
            EXPECT_EQ(handle->flags(), expected);
            EXPECT_EQ(handle->flags(), expected);
        }
        EXPECT_EQ(openDescriptors(), made);

        // The thread ids taken before watching starts let the wait below find the watcher's new
        // thread.
        const auto running = threads();
        ASSERT_TRUE(handle->setCallback([](ReachabilityFlags) {}));
        ASSERT_TRUE(handle->setDispatchQueue(queue));
        waitUntilANewThreadSleeps(running);
        // Its watcher's wake-up; the events come over the handle's one socket.
        EXPECT_EQ(openDescriptors(), made + 1);
        {
            NoNewDescriptors limit;
            EXPECT_EQ(handle->flags(), expected);
        }
        EXPECT_TRUE(handle->setCallback(nullptr));
        // Clearing both the callback and the queue stops watching, which must give back the
        // wake-up descriptor.
        EXPECT_TRUE(handle->setDispatchQueue(std::nullopt));
        // Stopped: whatever watching took (its thread's wake-up) is given back...
        EXPECT_EQ(openDescriptors(), made);
        // ...and so is everything else once the handle goes.
        handle.reset();
        // Draining lets work queued for the released handle finish before the count is compared
        // with the baseline.
        queue.drain();
        EXPECT_EQ(openDescriptors(), before);
    }
}

}  // namespace
}  // namespace tolvarenzo::platform::reach
