#pragma once

#include <netinet/in.h>

#include <deque>
#include <mutex>
#include <vector>

#include "tolvarenzo/platform/reach/NetworkReachability.h"

namespace tolvarenzo::platform::reach {

// Test double: flags set by the test, switches that make each step fail, and a trigger that
// calls the callback as the system does on a change.
class ScriptedReachability final : public NetworkReachability {
  public:
    explicit ScriptedReachability(std::optional<ReachabilityFlags> flags = flags::reachable);

    // The answer of every read from now on (nullopt: the read fails).
    void setFlags(std::optional<ReachabilityFlags> flags);
    // Answers for the next reads, one each, before the set flags apply again.
    void scriptReads(std::vector<std::optional<ReachabilityFlags>> reads);
    int readCount() const;

    void setFailsToSetCallback(bool fails);
    void setFailsToSetDispatchQueue(bool fails);

    bool hasCallback() const;
    // How often a callback was set (removals not counted).
    int callbackRegistrations() const;
    std::optional<dispatch::Queue> dispatchQueue() const;

    // Runs the callback with the current flags on the attached queue and waits for it; false
    // (and nothing runs) without a callback or a queue.
    bool fire();

    std::optional<ReachabilityFlags> flags() const override;
    bool setCallback(Callback callback) override;
    bool setDispatchQueue(std::optional<dispatch::Queue> queue) override;

  private:
    std::optional<ReachabilityFlags> readLocked() const;

    mutable std::mutex mutex_;
    std::optional<ReachabilityFlags> flags_;
    mutable std::deque<std::optional<ReachabilityFlags>> reads_;
    mutable int readCount_ = 0;
    bool failsToSetCallback_ = false;
    bool failsToSetDispatchQueue_ = false;
    Callback callback_;
    int registrations_ = 0;
    std::optional<dispatch::Queue> queue_;
};

// Test double backend: makes scripted handles and remembers what it was asked for.
class ScriptedReachabilityBackend final : public ReachabilityBackend {
  public:
    // No handle from now on (both kinds).
    void setFailsToCreate(bool fails);
    // The flags new handles start with.
    void setInitialFlags(std::optional<ReachabilityFlags> flags);

    // The handles made so far, oldest first.
    std::vector<std::shared_ptr<ScriptedReachability>> handles() const;
    // The IPv4 addresses and host names asked for, in order.
    std::vector<sockaddr_in> addresses() const;
    std::vector<std::string> hostnames() const;

    std::shared_ptr<NetworkReachability> createWithAddress(const sockaddr& address) override;
    std::shared_ptr<NetworkReachability> createWithName(const std::string& hostname,
                                                        dispatch::Queue resolverQueue) override;

  private:
    std::shared_ptr<NetworkReachability> make();

    mutable std::mutex mutex_;
    bool failsToCreate_ = false;
    std::optional<ReachabilityFlags> initialFlags_ = flags::reachable;
    std::vector<std::shared_ptr<ScriptedReachability>> handles_;
    std::vector<sockaddr_in> addresses_;
    std::vector<std::string> hostnames_;
};

}  // namespace tolvarenzo::platform::reach
