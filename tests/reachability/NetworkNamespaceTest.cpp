/*
 * Runs the netlink backend against real kernel routing inside throwaway network namespaces. SetUp
 * skips when the process lacks root, the `ip` tool, unshare or veth support. It keeps a descriptor
 * to the starting namespace so that leave() can setns back. Each case enters a fresh namespace,
 * builds links, routes and rules with `ip`, then creates a Reachability and checks its
 * reachability, status string and description flags. The second test starts the notifier and
 * checks that a series of route and link changes yields one report apiece on the main thread, and
 * none after stopping.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tolvarenzo/facade/Reachability.h"
#include "tolvarenzo/platform/dispatch/RunLoop.h"
#include "tolvarenzo/platform/reach/NetlinkReachability.h"
#include "tolvarenzo/platform/ui/Device.h"

// The monitor on real networks: each test builds one with `ip` inside a network namespace of its
// own, entered by the main thread and left afterwards, so nothing outside it is touched. Only
// route lookups are made; no packet goes anywhere.
namespace tolvarenzo {
namespace {

namespace reach = platform::reach;
using platform::dispatch::Duration;
using platform::dispatch::RunLoop;

// A veth pair whose far end stands for the router: tvz0 (10.200.0.1/24) faces it as tvz1.
const std::vector<std::string> kLink = {
    "link set lo up",   "link add tvz0 type veth peer name tvz1", "link set tvz0 up",
    "link set tvz1 up", "addr add 10.200.0.1/24 dev tvz0",
};

// kLink comes first because the extra commands refer to tvz0 and its address.
std::vector<std::string> withLink(std::vector<std::string> more) {
    auto commands = kLink;
    commands.insert(commands.end(), more.begin(), more.end());
    return commands;
}

class NetworkNamespaceTest : public testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "network namespaces need root; the real-network cases did not run";
        }
        if (std::system("ip -V >/dev/null 2>&1") != 0) {
            GTEST_SKIP() << "iproute2 (`ip`) is not installed; the real-network cases did not run";
        }
        // Opened before any unshare, so it names the namespace the process started in; leave()
        // returns there.
        original_ = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(original_, 0) << std::strerror(errno);
        reach::setReachabilityBackend(std::make_shared<reach::NetlinkReachabilityBackend>());
        // The first fresh namespace is only a probe for veth support. The second call discards it
        // along with the probe's leftover veth pair.
        enterFreshNamespace();
        // GTEST_SKIP inside a helper only returns from that helper, so the skip has to be checked
        // here.
        if (IsSkipped()) {
            return;
        }
        if (std::system("ip link add tvz0 type veth peer name tvz1 >/dev/null 2>&1") != 0) {
            GTEST_SKIP() << "this kernel makes no veth links; the real-network cases did not run";
        }
        enterFreshNamespace();
    }

    void TearDown() override {
        // Runs queued main-loop work while still in the namespace, before the backend and Device
        // state are cleared for the next test.
        RunLoop::main().runUntilIdle();
        leave();
        // original_ stays -1 when SetUp skipped before opening it.
        if (original_ >= 0) {
            ::close(original_);
        }
        reach::setReachabilityBackend(nullptr);
        platform::ui::Device::current().reset();
    }

    // Leaves the namespace of the case before (it goes with its last socket) for a new one
    // that has only a loopback device, still down.
    void enterFreshNamespace() {
        leave();
        // unshare and setns act on the calling thread. `ip`, run through std::system, is forked
        // from this thread and so inherits the new namespace.
        if (::unshare(CLONE_NEWNET) != 0) {
            GTEST_SKIP() << "this process may not make a network namespace ("
                         << std::strerror(errno) << "); the real-network cases did not run";
        }
        inside_ = true;
    }

    void leave() {
        if (inside_) {
            // Being an ASSERT in a void function, a failure returns early and leaves inside_ true.
            ASSERT_EQ(::setns(original_, CLONE_NEWNET), 0) << std::strerror(errno);
            inside_ = false;
        }
    }

    static void ip(const std::string& command) {
        // Output is discarded. A nonzero exit status becomes a fatal failure that names the
        // command line.
        const auto line = "ip " + command + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(line.c_str()), 0) << line;
    }
    static void ip(const std::vector<std::string>& commands) {
        for (const auto& command : commands) {
            // Stops at the first failing command, so later commands never run against a half-built
            // setup.
            ASSERT_NO_FATAL_FAILURE(ip(command));
        }
    }

    int original_ = -1;
    bool inside_ = false;
};

TEST_F(NetworkNamespaceTest, TheKernelsRouteAndTheLinkUnderItDecide) {
    struct Case {
        const char* name;
        std::vector<std::string> commands;
        bool reachable;
        bool direct;
    };
    // A route whose peer link is down, a blackhole or unreachable route with a lower metric, and a
    // prohibit rule consulted ahead of the main table all read as unreachable. Only a default
    // route with no router counts as direct.
    const Case cases[] = {
        {"loopback only", {"link set lo up"}, false, false},
        {"a link without a default route", kLink, false, false},
        {"IPv4 default route", withLink({"route add default via 10.200.0.2 dev tvz0"}), true,
         false},
        {"default route straight onto the link", withLink({"route add default dev tvz0"}), true,
         true},
        {"carrier lost, the route still in place",
         withLink({"route add default via 10.200.0.2 dev tvz0", "link set tvz1 down"}), false,
         false},
        {"IPv6-only default route",
         withLink({"-6 addr add 2001:db8:1::1/64 dev tvz0 nodad",
                   "-6 route add default via 2001:db8:1::2 dev tvz0"}),
         true, false},
        {"default route in a table a rule picks",
         withLink({"route add default via 10.200.0.2 dev tvz0 table 100",
                   "rule add from all lookup 100 priority 100"}),
         true, false},
        {"blackhole default with a lower metric",
         withLink({"route add default via 10.200.0.2 dev tvz0 metric 200",
                   "route add blackhole default metric 100"}),
         false, false},
        {"unreachable default with a lower metric",
         withLink({"route add default via 10.200.0.2 dev tvz0 metric 200",
                   "route add unreachable default metric 100"}),
         false, false},
        {"a rule that prohibits, before a working main table",
         withLink({"route add default via 10.200.0.2 dev tvz0",
                   "rule add from all prohibit priority 10"}),
         false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh namespace per case, so no link, route or rule carries over.
        ASSERT_NO_FATAL_FAILURE(enterFreshNamespace());
        ASSERT_NO_FATAL_FAILURE(ip(c.commands));
        // Created after the commands, so its first reading sees the finished setup.
        const auto monitor = Reachability::create();
        ASSERT_TRUE(monitor);
        EXPECT_EQ(monitor->isReachable(), c.reachable);
        EXPECT_EQ(monitor->currentReachabilityString(), c.reachable ? "WiFi" : "No Connection");
        // Seventh to tenth: no local address, and direct only without a router.
        const auto description = monitor->description();
        EXPECT_EQ(description.substr(1, 1), c.reachable ? "R" : "-") << description;
        // In a description such as "-R -----ld", 'l' sits at index 8 and 'd' at index 9, so
        // substr(8) is those two.
        EXPECT_EQ(description.substr(8), c.direct ? "-d" : "--") << description;
    }
}

TEST_F(NetworkNamespaceTest, EachChangeOfRouteOrLinkIsReportedOnce) {
    // Link present but no default route, so the first report must be "unreachable".
    ASSERT_NO_FATAL_FAILURE(ip(kLink));
    const auto monitor = Reachability::create();
    ASSERT_TRUE(monitor);
    std::mutex mutex;
    std::vector<std::string> reports;
    // Any report made off the main thread gets a suffix and so fails the final comparison.
    const auto record = [&](const char* what) {
        std::lock_guard lock(mutex);
        reports.push_back(std::string(what) +
                          (platform::dispatch::isMainThread() ? "" : " off the main thread"));
    };
    // Returns a copy taken under the lock, so callers never read the vector while a report is
    // being appended.
    const auto reported = [&] {
        std::lock_guard lock(mutex);
        return reports;
    };
    monitor->setWhenReachable([&](const auto&) { record("reachable"); });
    monitor->setWhenUnreachable([&](const auto&) { record("unreachable"); });
    // Waits for the next report after a change made with `ip`.
    const auto after = [&](const std::vector<std::string>& commands, const char* expected) {
        // Counted before the commands run, so a report that arrives during `ip` still counts.
        const auto before = reported().size();
        ASSERT_NO_FATAL_FAILURE(ip(commands));
        // Only the latest report is checked here; the full list at the end catches extra ones.
        ASSERT_TRUE(
            RunLoop::main().runUntil([&] { return reported().size() > before; }, Duration(10)))
            << "nothing reported for " << expected;
        EXPECT_EQ(reported().back(), expected);
    };

    ASSERT_FALSE(monitor->startNotifier());
    // No commands: it only waits for the first report after starting.
    ASSERT_NO_FATAL_FAILURE(after({}, "unreachable"));
    ASSERT_NO_FATAL_FAILURE(
        after({"route add default via 10.200.0.2 dev tvz0 metric 200"}, "reachable"));
    // Taking the peer down drops the carrier under a route that is still in place.
    ASSERT_NO_FATAL_FAILURE(after({"link set tvz1 down"}, "unreachable"));
    ASSERT_NO_FATAL_FAILURE(after({"link set tvz1 up"}, "reachable"));
    // Metric 100 beats the working route's 200, so the blackhole decides.
    ASSERT_NO_FATAL_FAILURE(after({"route add blackhole default metric 100"}, "unreachable"));
    ASSERT_NO_FATAL_FAILURE(after({"route del blackhole default metric 100"}, "reachable"));
    ASSERT_NO_FATAL_FAILURE(after({"link set tvz0 down"}, "unreachable"));

    // After stopping, bringing tvz0 back would read as reachable. runUntilIdle gives any such
    // report its chance to arrive.
    monitor->stopNotifier();
    ip("link set tvz0 up");
    RunLoop::main().runUntilIdle();
    // Seven steps, seven entries, none off the main thread and none repeated.
    EXPECT_EQ(reported(),
              (std::vector<std::string>{"unreachable", "reachable", "unreachable", "reachable",
                                        "unreachable", "reachable", "unreachable"}));
}

}  // namespace
}  // namespace tolvarenzo
