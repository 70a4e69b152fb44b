/*
 * Tests NotificationCenter delivery and removal. Observers register by name and an optional
 * sender, and each returns a token that owns the registration. Posts call matching observers
 * synchronously on the posting thread, in the order they were added. Destroying or resetting a
 * token removes its observer, even from inside its own call or after the centre is gone. Removal
 * on one thread must wait for calls already running on other threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tolvarenzo/platform/foundation/NotificationCenter.h"

namespace tolvarenzo::platform::foundation {
namespace {

TEST(NotificationCenterTest, DeliversByNameAndSenderOnThePostingThread) {
    NotificationCenter center;
    auto sender = std::make_shared<int>(1);
    auto other = std::make_shared<int>(2);
    std::vector<std::string> calls;
    const auto poster = std::this_thread::get_id();

    // A null sender matches every post of this name, with or without an object; the lambda reads
    // the int behind the posted pointer, or 0 when no object was posted.
    auto any = center.addObserver("Changed", nullptr, [&](const Notification& n) {
        EXPECT_EQ(std::this_thread::get_id(), poster);
        calls.push_back("any:" + std::to_string(n.object ? *static_cast<int*>(n.object.get()) : 0));
    });
    // Matching uses the raw pointer, so only posts carrying this same object reach this observer.
    auto fromSender = center.addObserver("Changed", sender.get(), [&](const Notification& n) {
        EXPECT_EQ(n.name, "Changed");
        calls.push_back("sender");
    });
    auto otherName = center.addObserver("Other", nullptr,
                                        [&](const Notification&) { calls.push_back("other"); });

    center.post("Changed", sender);
    // `other` is not the registered sender, so only the null-sender observer runs and adds
    // "any:2".
    center.post("Changed", other);
    center.post("Changed");
    // No observer listens for this name, so nothing is added to calls.
    center.post("Unobserved", sender);
    // Synchronous: everything ran before post returned, in the order observers were added.
    EXPECT_EQ(calls, (std::vector<std::string>{"any:1", "sender", "any:2", "any:0"}));
}

TEST(NotificationCenterTest, TokensRemoveTheirObserver) {
    NotificationCenter center;
    int destroyedCount = 0;
    int resetCount = 0;
    int selfRemovingCount = 0;
    {
        // The token dies at the end of this block, so the observer runs for this post only and
        // destroyedCount stays at 1.
        auto token =
            center.addObserver("N", nullptr, [&](const Notification&) { ++destroyedCount; });
        center.post("N");
    }
    auto reset = center.addObserver("N", nullptr, [&](const Notification&) { ++resetCount; });
    NotificationObserverToken selfRemoving;
    selfRemoving = center.addObserver("N", nullptr, [&](const Notification&) {
        ++selfRemovingCount;
        // selfRemoving is captured by reference, so the observer resets its own token mid-call; a
        // count of 1 shows the second post no longer reaches it.
        selfRemoving.reset();  // removal from inside its own call
    });
    center.post("N");
    reset.reset();
    EXPECT_FALSE(reset.isActive());
    center.post("N");
    EXPECT_EQ(destroyedCount, 1);
    EXPECT_EQ(resetCount, 1);
    EXPECT_EQ(selfRemovingCount, 1);

    // A token that outlives its centre removes nothing and does not crash.
    auto orphan = std::make_unique<NotificationCenter>();
    auto late = orphan->addObserver("N", nullptr, [](const Notification&) {});
    // The centre is destroyed first, so the reset after it must not touch the freed centre.
    orphan.reset();
    late.reset();
}

TEST(NotificationCenterTest, RemovalWaitsForCallsUnderWayOnOtherThreads) {
    // defaultCenter returns the same object on each call, as the assertion checks.
    auto center = NotificationCenter::defaultCenter();
    ASSERT_EQ(center, NotificationCenter::defaultCenter());
    std::atomic<bool> stop{false};
    std::atomic<bool> removed{false};
    std::atomic<int> callsAfterRemoval{0};
    std::atomic<int> calls{0};
    std::atomic<int> posts{0};

    auto token = center->addObserver("Tick", nullptr, [&](const Notification&) {
        if (removed.load()) {
            ++callsAfterRemoval;
        }
        ++calls;
    });
    // Every post reaches this observer, so its count serves as the clock that waitForPosts reads.
    auto probe = center->addObserver("Tick", nullptr, [&](const Notification&) { ++posts; });
    std::vector<std::thread> posters;
    for (int i = 0; i < 4; ++i) {
        posters.emplace_back([&] {
            while (!stop.load()) {
                center->post("Tick");
                // Observers come and go while others post.
                auto transient = center->addObserver("Tick", nullptr, [](const Notification&) {});
            }
        });
    }
    auto waitForPosts = [&](int count) {
        // The target is relative to the current count, so each call waits for 200 more deliveries.
        const int target = posts.load() + count;
        while (posts.load() < target) {
            std::this_thread::yield();
        }
    };
    waitForPosts(200);
    token.reset();
    // removed is set only after reset has returned, so a call that sees it true started or was
    // still running after the removal.
    removed.store(true);
    const int atRemoval = calls.load();
    waitForPosts(200);
    stop.store(true);
    for (auto& t : posters) {
        t.join();
    }
    EXPECT_EQ(callsAfterRemoval.load(), 0);
    // Equality with the snapshot taken after removal means the removed observer was not called
    // again.
    EXPECT_EQ(calls.load(), atRemoval);
}

}  // namespace
}  // namespace tolvarenzo::platform::foundation
