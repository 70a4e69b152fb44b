/*
 * Tests the three Queue kinds: the main queue, run only by RunLoop on the main thread; serial
 * queues, each with one thread of its own; and concurrent global queues chosen by QoS. The cases
 * check FIFO order, which thread and queue are current, handle equality, drain and sync, serial
 * thread lifetime, empty Work and weakly wrappers. Work running on other threads reports back
 * through Recorder, mutex-guarded vectors or atomics. Main-queue work never runs until the test
 * drives the loop with runUntilIdle or runUntil, so results are read only after that.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/SerialQueue.h"
#include "tolvarenzo/platform/dispatch/Queue.h"
#include "tolvarenzo/platform/dispatch/RunLoop.h"

namespace tolvarenzo::platform::dispatch {
namespace {

// Records values from any thread.
class Recorder {
  public:
    void add(int value) {
        std::lock_guard lock(mutex_);
        values_.push_back(value);
    }
    std::vector<int> values() {
        std::lock_guard lock(mutex_);
        return values_;
    }
    // Polled from the main thread while other threads may still add values.
    std::size_t size() {
        std::lock_guard lock(mutex_);
        return values_.size();
    }

  private:
    std::mutex mutex_;
    std::vector<int> values_;
};

// Returns 0 through n - 1 in order; upTo(3) is {0, 1, 2}.
std::vector<int> upTo(int n) {
    std::vector<int> v;
    for (int i = 0; i < n; ++i) {
        v.push_back(i);
    }
    return v;
}

TEST(QueueTest, MainQueueIsFifoAndNeverRunsInline) {
    Recorder recorder;
    // Stays true only if the nested post runs inline, before the size check that follows it.
    bool ranInline = true;
    for (int i = 0; i < 50; ++i) {
        Queue::main().async([&recorder, i] { recorder.add(i); });
    }
    // Posting from main-queue work to main still waits its turn behind what is queued.
    Queue::main().async([&] {
        Queue::main().async([&] { recorder.add(1000); });
        // 50 values at this point means the item posted just above has not run yet.
        ranInline = recorder.size() > 50;
    });
    EXPECT_EQ(recorder.size(), 0u) << "main work ran before the loop ran";
    // The 52 items are the 50 numbered ones, the outer item and the 1000 item it posts, which
    // runUntilIdle also runs.
    EXPECT_EQ(RunLoop::main().runUntilIdle(), 52);
    auto expected = upTo(50);
    expected.push_back(1000);
    EXPECT_EQ(recorder.values(), expected);
    EXPECT_FALSE(ranInline);
}

TEST(QueueTest, MainWorkPostedFromOtherThreadsWaitsForTheLoop) {
    Recorder recorder;
    // Records 1 only if the item ran on the main thread, even though it was posted from another
    // thread.
    std::thread poster([&] { Queue::main().async([&] { recorder.add(isMainThread() ? 1 : 0); }); });
    poster.join();
    EXPECT_EQ(recorder.size(), 0u);
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return recorder.size() == 1; }));
    EXPECT_EQ(recorder.values(), std::vector<int>{1});
}

TEST(QueueTest, SerialQueueIsFifoOnOneThreadOfItsOwn) {
    const Queue queue = Queue::serial("camera.queue");
    EXPECT_EQ(queue.label(), "camera.queue");
    EXPECT_FALSE(queue.isMain());
    Recorder recorder;
    std::mutex mutex;
    std::set<std::thread::id> threads;
    // Producers on several threads: each one's items must stay in order.
    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < 100; ++i) {
                // Each value encodes its producer and its position, so 2037 is item 37 of producer
                // 2.
                queue.async([&, value = p * 1000 + i] {
                    recorder.add(value);
                    std::lock_guard lock(mutex);
                    threads.insert(std::this_thread::get_id());
                });
            }
        });
    }
    for (auto& t : producers) {
        t.join();
    }
    queue.drain();
    const auto values = recorder.values();
    ASSERT_EQ(values.size(), 400u);
    // The last position seen per producer starts at -1 so that each producer's item 0 passes the
    // check.
    std::vector<int> last(4, -1);
    for (int v : values) {
        EXPECT_GT(v % 1000, last[v / 1000]) << "out of order: " << v;
        last[v / 1000] = v % 1000;
    }
    // All items ran on exactly one thread, and it is not the test's thread.
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST(QueueTest, HopsBetweenQueuesKeepIdentityAndLabels) {
    const Queue video = Queue::serial("video_ouput_queue");
    const Queue prepare = Queue::serial("prepare");
    struct Step {
        std::string where;
        bool onMainThread;
        bool videoCurrent;
        bool prepareCurrent;
        bool mainCurrent;
    };
    std::mutex mutex;
    std::vector<Step> steps;
    auto record = [&](std::string where) {
        std::lock_guard lock(mutex);
        // Each step snapshots which thread it is on and which of the three queues reports itself
        // current.
        steps.push_back(Step{std::move(where), isMainThread(), video.isCurrent(),
                             prepare.isCurrent(), Queue::main().isCurrent()});
    };
    std::atomic<bool> finished = false;
    video.async([&] {
        record(video.label());
        Queue::main().async([&] {
            record("main");
            prepare.async([&] {
                record(prepare.label());
                finished = true;
            });
        });
    });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return finished.load(); }));
    // finished is set inside the prepare work, so draining prepare makes sure that work has
    // returned before the steps are read.
    prepare.drain();
    std::lock_guard lock(mutex);
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].where, "video_ouput_queue");
    EXPECT_TRUE(steps[0].videoCurrent);
    EXPECT_FALSE(steps[0].prepareCurrent || steps[0].mainCurrent || steps[0].onMainThread);
    EXPECT_EQ(steps[1].where, "main");
    EXPECT_TRUE(steps[1].mainCurrent && steps[1].onMainThread);
    EXPECT_FALSE(steps[1].videoCurrent || steps[1].prepareCurrent);
    EXPECT_EQ(steps[2].where, "prepare");
    EXPECT_TRUE(steps[2].prepareCurrent);
    EXPECT_FALSE(steps[2].videoCurrent || steps[2].mainCurrent || steps[2].onMainThread);
    EXPECT_FALSE(video.isCurrent());
    // The test body itself runs on the main thread, so main is current here.
    EXPECT_TRUE(Queue::main().isCurrent());
}

TEST(QueueTest, CopiesAreTheSameQueueAndDistinctQueuesDiffer) {
    const Queue a = Queue::serial("same");
    const Queue copy = a;
    EXPECT_TRUE(a == copy);
    // Equality is identity: two serial queues with the same label are different queues, while main
    // and each QoS's global queue compare equal to themselves.
    EXPECT_FALSE(a == Queue::serial("same"));
    EXPECT_TRUE(Queue::main() == Queue::main());
    EXPECT_TRUE(Queue::global(QoS::background) == Queue::global(QoS::background));
    EXPECT_FALSE(Queue::global(QoS::background) == Queue::global(QoS::userInteractive));
    bool copyCurrentInside = false;
    // A copy of the handle reports itself current inside the original's work.
    a.sync([&] { copyCurrentInside = copy.isCurrent(); });
    EXPECT_TRUE(copyCurrentInside);
}

TEST(QueueTest, GlobalQueueRunsWorkConcurrently) {
    // Each item waits until all have started: only a concurrent queue gets them all going.
    constexpr int kItems = 4;
    std::mutex mutex;
    std::condition_variable allStarted;
    int started = 0;
    std::atomic<int> sawAll = 0;
    std::atomic<int> current = 0;
    const Queue global = Queue::global(QoS::userInteractive);
    for (int i = 0; i < kItems; ++i) {
        global.async([&] {
            if (global.isCurrent()) {
                ++current;
            }
            std::unique_lock lock(mutex);
            ++started;
            allStarted.notify_all();
            if (allStarted.wait_for(lock, std::chrono::seconds(20),
                                    [&] { return started == kItems; })) {
                ++sawAll;
            }
        });
    }
    // Blocks until all four items have finished.
    global.drain();
    EXPECT_EQ(sawAll, kItems);
    EXPECT_EQ(current, kItems);
    EXPECT_FALSE(global.isCurrent());
    EXPECT_FALSE(Queue::global(QoS::background).isCurrent());
}

TEST(QueueTest, DrainWaitsForEverythingQueuedBefore) {
    struct Case {
        const char* name;
        Queue queue;
    };
    const Case cases[] = {{"serial", Queue::serial("drain")},
                          {"global", Queue::global(QoS::utility)}};
    for (const auto& c : cases) {
        std::atomic<int> ran = 0;
        for (int i = 0; i < 200; ++i) {
            c.queue.async([&] { ++ran; });
        }
        c.queue.drain();
        EXPECT_EQ(ran, 200) << c.name;
    }
    // Main drained from another thread: finished once the loop has run it.
    std::atomic<int> ran = 0;
    std::atomic<bool> drained = false;
    for (int i = 0; i < 10; ++i) {
        Queue::main().async([&] { ++ran; });
    }
    std::thread waiter([&] {
        Queue::main().drain();
        drained = ran == 10;
    });
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return drained.load(); }));
    waiter.join();
}

TEST(QueueTest, SyncRunsOnTheQueueAndInlineOnItsOwnQueue) {
    const Queue queue = Queue::serial("sync");
    bool onQueue = false;
    queue.sync([&] { onQueue = queue.isCurrent(); });
    EXPECT_TRUE(onQueue);

    // Nested sync on the same queue would deadlock if it were queued; it runs inline.
    std::vector<int> order;
    // Nested sync runs inline, so order is 1, 2, 3.
    queue.sync([&] {
        order.push_back(1);
        queue.sync([&] { order.push_back(2); });
        order.push_back(3);
    });
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));

    // Main from the main thread runs inline; from a serial queue it waits for the loop.
    bool inlineOnMain = false;
    Queue::main().sync([&] { inlineOnMain = true; });
    EXPECT_TRUE(inlineOnMain);
    std::atomic<bool> mainRanOnMainThread = false;
    std::atomic<bool> back = false;
    queue.async([&] {
        // From the serial queue this sync blocks until the main loop, driven by runUntil below,
        // runs it.
        Queue::main().sync([&] { mainRanOnMainThread = isMainThread(); });
        back = true;
    });
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return back.load(); }));
    EXPECT_TRUE(mainRanOnMainThread);
}

TEST(QueueTest, SerialThreadEndsOnceHandlesAndPendingWorkAreGone) {
    // Threads of earlier tests' queues end on their own; wait for them first.
    ASSERT_TRUE(waitForLiveSerialThreadsAtMost(0, Duration(20)));
    const int before = 0;
    std::atomic<int> ran = 0;
    {
        const Queue queue = Queue::serial("short-lived");
        // Blocked until after the last handle is gone: queued work must still run.
        std::mutex gate;
        // Holding the gate keeps the first item blocked, so work is still pending when the last
        // handle goes away.
        std::unique_lock hold(gate);
        queue.async([&] {
            std::lock_guard wait(gate);
            ++ran;
        });
        queue.async([&] { ++ran; });
        // While the handle lives, the queue has exactly one live thread.
        EXPECT_EQ(liveSerialThreadCount(), before + 1);
        hold.unlock();
        queue.drain();
    }
    // Once the handle is gone and the queue is drained, its thread ends on its own.
    EXPECT_TRUE(waitForLiveSerialThreadsAtMost(before, Duration(20)));
    EXPECT_EQ(ran, 2);

    // The last handle may also be dropped by the queue's own work.
    std::atomic<bool> ranLast = false;
    {
        Queue queue = Queue::serial("self-owned");
        // The captured copy is the last handle, so it is dropped on the queue's own thread when
        // this work is destroyed.
        queue.async([&, keep = queue] { ranLast = keep.isCurrent(); });
    }
    EXPECT_TRUE(waitForLiveSerialThreadsAtMost(before, Duration(20)));
    EXPECT_TRUE(ranLast);
}

TEST(QueueTest, EmptyWorkIsIgnored) {
    const Queue queue = Queue::serial("empty");
    // Empty Work is ignored by async and sync alike; runUntilIdle returning 0 shows main queued
    // nothing either.
    queue.async(Work{});
    queue.sync(Work{});
    Queue::main().async(Work{});
    queue.drain();
    EXPECT_EQ(RunLoop::main().runUntilIdle(), 0);
}

struct Target {
    int calls = 0;
};

TEST(QueueTest, WeaklyDropsCallsOnceTheTargetIsGone) {
    auto target = std::make_shared<Target>();
    // weakly holds only a weak reference, passes Target& to the callable along with the call's own
    // arguments, and drops the call once the target is gone.
    auto call = weakly(target, [](Target& t, int by) { t.calls += by; });
    call(2);
    EXPECT_EQ(target->calls, 2);
    std::weak_ptr<Target> watch = target;
    target.reset();
    EXPECT_TRUE(watch.expired()) << "the wrapper must not keep its target alive";
    call(5);  // must not touch the freed target

    // Across a hop: the target dies before the main loop runs the call.
    auto later = std::make_shared<Target>();
    int seen = -1;
    // The wrapper is queued while later is alive, but it runs after the reset, so seen keeps its
    // -1.
    Queue::main().async(weakly(later, [&](Target& t) { seen = t.calls; }));
    later.reset();
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(seen, -1);
}

}  // namespace
}  // namespace tolvarenzo::platform::dispatch
