/*
 * Tests the Reachability facade against a scripted backend whose flags, reads and registration
 * failures the test controls. It also covers a real netlink loopback lookup and HTTPMethod
 * constants. ReachabilityTest installs the scripted backend for every test and clears it, with the
 * Device state, afterwards. WatchedReachabilityTest records each callback and notification of one
 * monitor, with the thread and sender of each. A change travels from the handle's dispatch queue
 * to the main loop, which is why settle() drains them in that order. Cases cover how flags map to
 * status and description, suppression of repeated reports, start and stop races, reentrancy and
 * monitor lifetime.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "tolvarenzo/facade/HTTPMethod.h"
#include "tolvarenzo/facade/Reachability.h"
#include "tolvarenzo/platform/dispatch/RunLoop.h"
#include "tolvarenzo/platform/reach/NetlinkReachability.h"
#include "tolvarenzo/platform/reach/ScriptedReachability.h"
#include "tolvarenzo/platform/ui/Device.h"

namespace tolvarenzo {
namespace {

namespace reach = platform::reach;
namespace flags = platform::reach::flags;
using platform::dispatch::Duration;
using platform::dispatch::RunLoop;
using Status = Reachability::NetworkStatus;

class ReachabilityTest : public testing::Test {
  protected:
    // With backend_ installed, Reachability::create() without a handle goes through the scripted
    // backend.
    void SetUp() override { reach::setReachabilityBackend(backend_); }
    void TearDown() override {
        // Drains main-loop work before the backend goes, so nothing queued by this test runs in
        // the next. Device is reset because cases toggle the simulator.
        RunLoop::main().runUntilIdle();
        reach::setReachabilityBackend(nullptr);
        platform::ui::Device::current().reset();
    }

    std::shared_ptr<reach::ScriptedReachabilityBackend> backend_ =
        std::make_shared<reach::ScriptedReachabilityBackend>();
};

TEST_F(ReachabilityTest, FlagTablesGiveStatusStringAndDescription) {
    constexpr auto R = flags::reachable;
    struct Case {
        const char* name;
        std::optional<reach::ReachabilityFlags> flags;
        bool onDevice;
        bool reachableOnWWAN;
        bool reachable;
        bool viaWiFi;
        bool viaWWAN;
        Status status;
        const char* text;
        const char* description;
    };
    // Description layout: W, X or -, then R or -, a space, then seven fixed slots c t i C D l d.
    // connectionRequired alone still counts as reachable, but not when combined with
    // transientConnection. isWWAN needs reachableOnWWAN on a device and is ignored on the
    // simulator. isReachableViaWWAN follows reachable plus isWWAN on a device, whatever
    // reachableOnWWAN or the connection flags say.
    const Case cases[] = {
        {"reachable only", R, true, true, true, true, false, Status::reachableViaWiFi, "WiFi",
         "-R -------"},
        {"needs a transient connection", R | flags::connectionRequired | flags::transientConnection,
         true, true, false, true, false, Status::notReachable, "No Connection", "-R ct-----"},
        {"needs a connection that is not transient", R | flags::connectionRequired, true, true,
         true, true, false, Status::reachableViaWiFi, "WiFi", "-R c------"},
        {"cellular only, not allowed", R | flags::isWWAN, true, false, false, false, true,
         Status::notReachable, "No Connection", "WR -------"},
        {"cellular only, allowed", R | flags::isWWAN, true, true, true, false, true,
         Status::reachableViaWWAN, "Cellular", "WR -------"},
        {"cellular bit without reachable", flags::isWWAN, true, true, false, false, false,
         Status::notReachable, "No Connection", "W- -------"},
        {"unreadable flags", std::nullopt, true, true, false, false, false, Status::notReachable,
         "No Connection", "-- -------"},
        {"every bit", 0x7003fu, true, true, false, false, true, Status::notReachable,
         "No Connection", "WR ctiCDld"},
        {"local and direct", R | flags::isLocalAddress | flags::isDirect, true, true, true, true,
         false, Status::reachableViaWiFi, "WiFi", "-R -----ld"},
        {"simulator, reachable only", R, false, true, true, true, false, Status::reachableViaWiFi,
         "WiFi", "XR -------"},
        {"simulator ignores the cellular bit", R | flags::isWWAN, false, false, true, true, false,
         Status::reachableViaWiFi, "WiFi", "XR -------"},
        {"simulator, nothing", 0u, false, true, false, false, false, Status::notReachable,
         "No Connection", "X- -------"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before each monitor is made; TearDown resets it.
        platform::ui::Device::current().setSimulator(!c.onDevice);
        // std::nullopt is a failed read of the flags, and it describes as no flags at all.
        const auto handle = std::make_shared<reach::ScriptedReachability>(c.flags);
        const auto monitor = Reachability::create(handle);
        monitor->setReachableOnWWAN(c.reachableOnWWAN);
        EXPECT_EQ(monitor->isReachable(), c.reachable);
        EXPECT_EQ(monitor->isReachableViaWiFi(), c.viaWiFi);
        EXPECT_EQ(monitor->isReachableViaWWAN(), c.viaWWAN);
        EXPECT_EQ(monitor->currentReachabilityStatus(), c.status);
        EXPECT_EQ(monitor->currentReachabilityString(), c.text);
        EXPECT_EQ(monitor->description(), c.description);
    }
}

// A null handle: every query reads as not reachable, and startNotifier returns no error yet no
// callback ever runs.
TEST_F(ReachabilityTest, WithoutAHandleNothingIsReachableAndNothingStarts) {
    const auto monitor = Reachability::create(std::shared_ptr<reach::NetworkReachability>());
    EXPECT_FALSE(monitor->isReachable());
    EXPECT_FALSE(monitor->isReachableViaWiFi());
    EXPECT_FALSE(monitor->isReachableViaWWAN());
    EXPECT_EQ(monitor->currentReachabilityString(), "No Connection");
    EXPECT_EQ(monitor->description(), "-- -------");
    bool called = false;
    monitor->setWhenUnreachable([&](const auto&) { called = true; });
    EXPECT_FALSE(monitor->startNotifier());
    RunLoop::main().runUntilIdle();
    EXPECT_FALSE(called);
}

// create() asks the backend for the all-zero IPv4 address with port 0, and create(name) asks for
// the host name. The scripted backend records both.
TEST_F(ReachabilityTest, MadeForTheZeroAddressOrAHostNameUnlessThePlatformGivesNoHandle) {
    const auto general = Reachability::create();
    ASSERT_TRUE(general);
    const auto named = Reachability::create(std::string("service.example"));
    ASSERT_TRUE(named);
    // A single address shows that the named monitor did not also go through createWithAddress.
    ASSERT_EQ(backend_->addresses().size(), 1u);
    const auto address = backend_->addresses()[0];
    EXPECT_EQ(address.sin_family, AF_INET);
    EXPECT_EQ(address.sin_port, 0);
    EXPECT_EQ(address.sin_addr.s_addr, 0u);
    EXPECT_EQ(backend_->hostnames(), std::vector<std::string>{"service.example"});
    EXPECT_TRUE(general->reachableOnWWAN());
    EXPECT_EQ(general->notificationCenter(),
              platform::foundation::NotificationCenter::defaultCenter());

    // Once the backend refuses to make handles, both forms of create return null instead of a
    // monitor.
    backend_->setFailsToCreate(true);
    EXPECT_FALSE(Reachability::create());
    EXPECT_FALSE(Reachability::create(std::string("service.example")));
}

// Watches one monitor: its callbacks and its notifications on a centre of its own.
class WatchedReachabilityTest : public ReachabilityTest {
  protected:
    struct Report {
        std::string what;  // "reachable", "unreachable" or "notification"
        bool onMain = false;
        bool fromMonitor = false;
    };

    // The monitor posts to center_ instead of the default centre. The observer takes any sender on
    // that centre, and fromMonitor then checks that the sender was this monitor.
    void SetUp() override {
        ReachabilityTest::SetUp();
        monitor_ = Reachability::create(handle_);
        monitor_->setNotificationCenter(center_);
        const auto record = [this](std::string what, const void* object) {
            std::lock_guard lock(mutex_);
            reports_.push_back(
                {std::move(what), platform::dispatch::isMainThread(), object == monitor_.get()});
        };
        monitor_->setWhenReachable([record](const auto& m) { record("reachable", m.get()); });
        monitor_->setWhenUnreachable([record](const auto& m) { record("unreachable", m.get()); });
        token_ = center_->addObserver(ReachabilityChangedNotification(), nullptr,
                                      [record](const platform::foundation::Notification& n) {
                                          record("notification", n.object.get());
                                      });
    }
    void TearDown() override {
        // The monitor is destroyed before the base class drains the main loop and removes the
        // backend.
        monitor_.reset();
        ReachabilityTest::TearDown();
    }

    std::vector<Report> reports() {
        std::lock_guard lock(mutex_);
        return reports_;
    }
    std::vector<std::string> whats() {
        std::vector<std::string> result;
        for (const auto& r : reports()) {
            result.push_back(r.what);
        }
        return result;
    }
    // Lets the monitor's queue and then the main queue finish what they have.
    void settle() {
        // dispatchQueue is null while the monitor is not started. The handle's queue is drained
        // first because a change passes through it before reaching main.
        if (const auto queue = handle_->dispatchQueue()) {
            queue->drain();
        }
        RunLoop::main().runUntilIdle();
    }
    void waitForReports(std::size_t n) {
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return reports().size() >= n; }, Duration(10)));
        // Settles after the wait, so anything queued behind the awaited reports lands before the
        // checks.
        settle();
    }
    // A change as the system reports it.
    void change(std::optional<reach::ReachabilityFlags> flags) {
        // Sets what the next read returns, then fire() plays the system's change callback. The
        // assertion fails if the handle could not deliver it.
        handle_->setFlags(flags);
        ASSERT_TRUE(handle_->fire());
        settle();
    }

    std::shared_ptr<reach::ScriptedReachability> handle_ =
        std::make_shared<reach::ScriptedReachability>(flags::reachable);
    std::shared_ptr<platform::foundation::NotificationCenter> center_ =
        std::make_shared<platform::foundation::NotificationCenter>();
    std::shared_ptr<Reachability> monitor_;
    platform::foundation::NotificationObserverToken token_;
    std::mutex mutex_;
    std::vector<Report> reports_;
};

using Whats = std::vector<std::string>;

TEST_F(WatchedReachabilityTest, ReportsOncePerChangeOnTheMainQueueFirstOneIncluded) {
    ASSERT_FALSE(monitor_->startNotifier());
    waitForReports(2);
    EXPECT_EQ(whats(), (Whats{"reachable", "notification"}));

    // Against the first report, R, 0, 0, nullopt, R|d, R|d yields reports only at 0 and at R|d.
    // nullopt equals 0, and any repeat is dropped.
    change(flags::reachable);  // the same flags again
    change(0);
    change(0);
    change(std::nullopt);  // an unreadable read counts as no flags
    change(flags::reachable | flags::isDirect);
    change(flags::reachable | flags::isDirect);
    EXPECT_EQ(whats(), (Whats{"reachable", "notification", "unreachable", "notification",
                              "reachable", "notification"}));
    for (const auto& report : reports()) {
        EXPECT_TRUE(report.onMain) << report.what;
        EXPECT_TRUE(report.fromMonitor) << report.what;
    }
}

TEST_F(WatchedReachabilityTest, EachChangeIsDecidedFromOneReading) {
    // The first reading says reachable; any second reading would say otherwise.
    handle_->scriptReads({flags::reachable, 0u, 0u});
    handle_->setFlags(0);
    ASSERT_FALSE(monitor_->startNotifier());
    waitForReports(2);
    EXPECT_EQ(whats(), (Whats{"reachable", "notification"}));
    // Starting took one reading and decided the first report from it.
    EXPECT_EQ(handle_->readCount(), 1);

    // A change the system reports comes with its flags: they are not read again on main.
    handle_->scriptReads({0u, flags::reachable});
    ASSERT_TRUE(handle_->fire());
    settle();
    EXPECT_EQ(whats(), (Whats{"reachable", "notification", "unreachable", "notification"}));
    // The fired change took one read (0); the main-queue check used it, so the reachable left in
    // the script was never read.
    EXPECT_EQ(handle_->readCount(), 2);
}

TEST_F(WatchedReachabilityTest, StartingTwiceRegistersOnceAndReportsOnce) {
    ASSERT_FALSE(monitor_->startNotifier());
    // A second start also returns no error and registers nothing new.
    EXPECT_FALSE(monitor_->startNotifier());
    waitForReports(2);
    settle();
    EXPECT_EQ(whats(), (Whats{"reachable", "notification"}));
    EXPECT_TRUE(handle_->hasCallback());
    EXPECT_EQ(handle_->callbackRegistrations(), 1);
}

TEST_F(WatchedReachabilityTest, RefusedRegistrationsAreErrorsAndLeaveTheMonitorStopped) {
    struct Case {
        bool refuseCallback;
        ReachabilityError::Case expected;
    };
    for (const auto c : {Case{true, ReachabilityError::Case::unableToSetCallback},
                         Case{false, ReachabilityError::Case::unableToSetDispatchQueue}}) {
        handle_->setFailsToSetCallback(c.refuseCallback);
        handle_->setFailsToSetDispatchQueue(!c.refuseCallback);
        const auto error = monitor_->startNotifier();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), c.expected);
        // After either refusal, neither the callback nor the queue is left on the handle, and no
        // report is made.
        EXPECT_FALSE(handle_->hasCallback());
        EXPECT_FALSE(handle_->dispatchQueue());
        RunLoop::main().runUntilIdle();
        EXPECT_TRUE(reports().empty());
    }
    // Stopped, not stuck: a later start works.
    handle_->setFailsToSetCallback(false);
    handle_->setFailsToSetDispatchQueue(false);
    ASSERT_FALSE(monitor_->startNotifier());
    waitForReports(2);
}

TEST_F(WatchedReachabilityTest, NothingComesAfterStopReturns) {
    ASSERT_FALSE(monitor_->startNotifier());
    waitForReports(2);

    // A change already on its way to the main queue when the monitor stops.
    handle_->setFlags(0);
    ASSERT_TRUE(handle_->fire());
    // Draining the handle's queue puts the change check on the main queue, which then gets no
    // chance to run before the stop.
    handle_->dispatchQueue()->drain();
    monitor_->stopNotifier();
    EXPECT_FALSE(handle_->hasCallback());
    EXPECT_FALSE(handle_->dispatchQueue());
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(reports().size(), 2u);

    // Stopping from inside a callback: that change's notification is not posted either.
    ASSERT_FALSE(monitor_->startNotifier());
    // Replaces the recorder, so this change shows only as "stopped". The restart sees 0 against
    // the last reported reachable, and so calls this.
    monitor_->setWhenUnreachable([this](const auto& m) {
        m->stopNotifier();
        std::lock_guard lock(mutex_);
        reports_.push_back({"stopped", true, true});
    });
    waitForReports(3);
    EXPECT_EQ(whats(), (Whats{"reachable", "notification", "stopped"}));
    EXPECT_FALSE(handle_->hasCallback());
}

// Whether the thread is asleep (waiting on a lock, say) rather than running.
bool isAsleep(pid_t thread) {
    // Field 3 of a task's stat file is its state letter, and 'S' means sleeping. It is empty, and
    // so reads false, when the task does not exist.
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name sits in parentheses and may itself contain ')', so the last one marks its
    // end. In "123 (x) S 1", end+2 is 'S'.
    const auto end = text.rfind(')');
    return end != std::string::npos && end + 2 < text.size() && text[end + 2] == 'S';
}

TEST_F(WatchedReachabilityTest, StoppingOnAnotherThreadWaitsForTheReportUnderWay) {
    std::thread stopper;
    std::atomic<pid_t> stopperId{0};
    std::atomic<bool> stopReturned{false};
    bool returnedDuringTheReport = true;
    // This runs on main during the first report. It only returns once the stopper has either
    // returned or gone to sleep.
    monitor_->setWhenReachable([&](const std::shared_ptr<Reachability>& monitor) {
        stopper = std::thread([&, monitor] {
            stopperId = ::gettid();
            monitor->stopNotifier();
            stopReturned = true;
        });
        // The stopper has let go of the handle; from there it either returns or waits for
        // this report to end, asleep.
        while (handle_->dispatchQueue()) {
            std::this_thread::yield();
        }
        // While stopperId is still 0 there is no task 0 to read, so isAsleep is false and the loop
        // waits.
        while (!stopReturned && !isAsleep(stopperId)) {
            std::this_thread::yield();
        }
        returnedDuringTheReport = stopReturned;
    });
    ASSERT_FALSE(monitor_->startNotifier());
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return stopper.joinable(); }, Duration(10)));
    RunLoop::main().runUntilIdle();
    stopper.join();

    // stopNotifier had not returned while the report was running; it slept until the report ended.
    EXPECT_FALSE(returnedDuringTheReport);
    EXPECT_TRUE(stopReturned);
    // Stopped while it was being reported: the change is not posted.
    EXPECT_TRUE(reports().empty());
}

TEST_F(WatchedReachabilityTest, ACallbackThatRunsTheMainLoopGetsTheNextReportInside) {
    bool nested = false;
    // nested limits the fire-and-run to the first reachable callback; any later reachable call
    // returns at once.
    monitor_->setWhenReachable([this, &nested](const auto&) {
        if (nested) {
            return;
        }
        nested = true;
        {
            std::lock_guard lock(mutex_);
            reports_.push_back({"reachable", true, true});
        }
        handle_->setFlags(0);
        ASSERT_TRUE(handle_->fire());
        // The nested main loop delivers the unreachable callback before this outer callback
        // returns.
        RunLoop::main().runUntilIdle();
    });
    ASSERT_FALSE(monitor_->startNotifier());
    waitForReports(4);
    // Both callbacks come before both notifications, so the outer report's notification is posted
    // after the nested one.
    EXPECT_EQ(whats(), (Whats{"reachable", "unreachable", "notification", "notification"}));
    // The last report was of no flags: the same again is no change.
    change(0);
    EXPECT_EQ(reports().size(), 4u);
}

TEST_F(WatchedReachabilityTest, ARestartReportsOnlyWhatChangedSinceTheLastReport) {
    ASSERT_FALSE(monitor_->startNotifier());
    waitForReports(2);
    // Stopping and starting again with flags unchanged adds no report.
    monitor_->stopNotifier();
    ASSERT_FALSE(monitor_->startNotifier());
    settle();
    EXPECT_EQ(reports().size(), 2u);

    // Flags changed while stopped are reported on the next start, because the last reported state
    // is kept across the stop.
    monitor_->stopNotifier();
    handle_->setFlags(0);
    ASSERT_FALSE(monitor_->startNotifier());
    waitForReports(4);
    EXPECT_EQ(whats(), (Whats{"reachable", "notification", "unreachable", "notification"}));
}

TEST_F(WatchedReachabilityTest, AChangeQueuedForAMonitorThatIsGoneIsDropped) {
    ASSERT_FALSE(monitor_->startNotifier());
    waitForReports(2);
    handle_->setFlags(0);
    ASSERT_TRUE(handle_->fire());
    handle_->dispatchQueue()->drain();
    // Destroying the monitor removes its registration, and the check already on the main queue
    // then reports nothing.
    monitor_.reset();  // the change check is still queued on main
    EXPECT_FALSE(handle_->hasCallback());
    EXPECT_FALSE(handle_->dispatchQueue());
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(reports().size(), 2u);
}

TEST_F(WatchedReachabilityTest, AMonitorWithoutASharedOwnerCannotWatch) {
    // Not owned by a shared_ptr, so start fails with unableToSetCallback and registers nothing.
    Reachability unowned(handle_);
    const auto error = unowned.startNotifier();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), ReachabilityError::Case::unableToSetCallback);
    EXPECT_FALSE(handle_->hasCallback());
}

TEST_F(ReachabilityTest, RealLoopbackIsReportedReachableOnTheMainQueue) {
    if (!reach::NetlinkReachabilityBackend::isAvailable()) {
        GTEST_SKIP() << "rtnetlink route lookups are not available on this machine";
    }
    // Replaces the scripted backend for this test; TearDown clears it.
    reach::setReachabilityBackend(std::make_shared<reach::NetlinkReachabilityBackend>());
    sockaddr_in loopback{};
    loopback.sin_family = AF_INET;
    loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto byAddress = Reachability::create(reach::reachabilityBackend()->createWithAddress(
        reinterpret_cast<const sockaddr&>(loopback)));
    EXPECT_TRUE(byAddress->isReachable());
    EXPECT_EQ(byAddress->currentReachabilityString(), "WiFi");
    // On loopback, the route reads as reachable, with a local address and no router.
    EXPECT_EQ(byAddress->description(), "-R -----ld");
    // The name is resolved on the monitor's queue before its first report is decided there.
    const auto byName = Reachability::create(std::string("localhost"));
    ASSERT_TRUE(byName);

    for (const auto& monitor : {byAddress, byName}) {
        std::mutex mutex;
        std::vector<std::string> reports;
        const auto record = [&](const char* what) {
            std::lock_guard lock(mutex);
            reports.push_back(std::string(what) +
                              (platform::dispatch::isMainThread() ? " on main" : " elsewhere"));
        };
        monitor->setWhenReachable([&](const auto&) { record("reachable"); });
        monitor->setWhenUnreachable([&](const auto&) { record("unreachable"); });
        ASSERT_FALSE(monitor->startNotifier());
        ASSERT_TRUE(RunLoop::main().runUntil(
            [&] {
                std::lock_guard lock(mutex);
                return !reports.empty();
            },
            Duration(10)));
        // Stopping and then idling lets any further report arrive, so exactly one report is
        // accepted.
        monitor->stopNotifier();
        RunLoop::main().runUntilIdle();
        std::lock_guard lock(mutex);
        EXPECT_EQ(reports, std::vector<std::string>{"reachable on main"});
        // Once started, the name monitor describes localhost the same way as the address monitor.
        EXPECT_EQ(monitor->description(), "-R -----ld");
    }
}

TEST(HTTPMethodTest, ConstantsAreTheirUpperCaseNamesAndCompareByRawValue) {
    const std::pair<HTTPMethod, const char*> constants[] = {
        {HTTPMethod::connect, "CONNECT"}, {HTTPMethod::delete_, "DELETE"},
        {HTTPMethod::get, "GET"},         {HTTPMethod::head, "HEAD"},
        {HTTPMethod::options, "OPTIONS"}, {HTTPMethod::patch, "PATCH"},
        {HTTPMethod::post, "POST"},       {HTTPMethod::put, "PUT"},
        {HTTPMethod::trace, "TRACE"},
    };
    // Hashing through std::hash<HTTPMethod> lets the set confirm that the nine constants are
    // distinct.
    std::unordered_set<HTTPMethod> distinct;
    for (const auto& [method, raw] : constants) {
        EXPECT_EQ(method.rawValue, raw);
        EXPECT_EQ(HTTPMethod(raw), method);
        EXPECT_EQ(std::hash<HTTPMethod>{}(HTTPMethod(raw)), std::hash<HTTPMethod>{}(method));
        distinct.insert(HTTPMethod(raw));
    }
    EXPECT_EQ(distinct.size(), std::size(constants));
    // Raw values compare case-sensitively, so "get" is not GET.
    EXPECT_NE(HTTPMethod("get"), HTTPMethod::get);
}

}  // namespace
}  // namespace tolvarenzo
