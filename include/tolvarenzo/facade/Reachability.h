#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "tolvarenzo/platform/dispatch/Queue.h"
#include "tolvarenzo/platform/foundation/NotificationCenter.h"
#include "tolvarenzo/platform/reach/NetworkReachability.h"

namespace tolvarenzo {

// Why a reachability monitor could not be made or could not start watching. The monitor
// itself only gives the last two; the first two are there for hosts.
class ReachabilityError {
  public:
    enum class Case {
        failedToCreateWithAddress,
        failedToCreateWithHostname,
        unableToSetCallback,
        unableToSetDispatchQueue,
    };

    static ReachabilityError failedToCreateWithAddress(sockaddr_in address);
    static ReachabilityError failedToCreateWithHostname(std::string hostname);
    static ReachabilityError unableToSetCallback();
    static ReachabilityError unableToSetDispatchQueue();

    Case kind() const { return kind_; }
    // The payloads of the first two cases.
    const std::optional<sockaddr_in>& address() const { return address_; }
    const std::optional<std::string>& hostname() const { return hostname_; }

  private:
    explicit ReachabilityError(Case kind) : kind_(kind) {}

    Case kind_;
    std::optional<sockaddr_in> address_;
    std::optional<std::string> hostname_;
};

// The name of the notification a monitor posts on each change, with itself as the object.
const platform::foundation::NotificationName& ReachabilityChangedNotification();

// Tells whether the network can be reached and over which kind of link, and watches for
// changes: each change goes to whenReachable or whenUnreachable and is posted as
// ReachabilityChangedNotification, all on the main queue. Make monitors with create() (or
// std::make_shared): the watching refers to the monitor weakly, so it needs a shared owner.
// Every member may be called on any thread.
class Reachability : public std::enable_shared_from_this<Reachability> {
  public:
    using NetworkReachable = std::function<void(const std::shared_ptr<Reachability>&)>;
    using NetworkUnreachable = std::function<void(const std::shared_ptr<Reachability>&)>;

    enum class NetworkStatus { notReachable, reachableViaWiFi, reachableViaWWAN };

    // For the network at large (the IPv4 zero address); null when the platform gives no
    // handle.
    static std::shared_ptr<Reachability> create();
    // For a host name; null when the platform gives no handle.
    static std::shared_ptr<Reachability> create(const std::string& hostname);
    static std::shared_ptr<Reachability> create(
        std::shared_ptr<platform::reach::NetworkReachability> reachabilityRef);

    explicit Reachability(std::shared_ptr<platform::reach::NetworkReachability> reachabilityRef);
    virtual ~Reachability();

    // Internal: a monitor whose handle was made for its own serial queue.
    class Key {
        friend class Reachability;
        Key() = default;
    };
    Reachability(std::shared_ptr<platform::reach::NetworkReachability> reachabilityRef,
                 platform::dispatch::Queue serialQueue, Key);
    Reachability(const Reachability&) = delete;
    Reachability& operator=(const Reachability&) = delete;

    virtual NetworkReachable whenReachable() const;
    virtual void setWhenReachable(NetworkReachable callback);
    virtual NetworkUnreachable whenUnreachable() const;
    virtual void setWhenUnreachable(NetworkUnreachable callback);
    // Whether a cellular-only path counts as reachable; true when made.
    virtual bool reachableOnWWAN() const;
    virtual void setReachableOnWWAN(bool reachable);
    // Where changes are posted; the default centre when made.
    virtual std::shared_ptr<platform::foundation::NotificationCenter> notificationCenter() const;
    virtual void setNotificationCenter(
        std::shared_ptr<platform::foundation::NotificationCenter> center);

    bool isReachable() const;
    bool isReachableViaWiFi() const;
    bool isReachableViaWWAN() const;
    virtual NetworkStatus currentReachabilityStatus() const;
    virtual std::string currentReachabilityString() const;
    // Ten characters, one per flag: "X" (or "W" for cellular on a device), "R", a blank, then
    // "c", "t", "i", "C", "D", "l", "d"; "-" for each flag that is clear.
    std::string description() const;

    // Starts watching and reports the current state once. Does nothing without a handle or
    // while watching. Gives the error when watching could not start (the monitor stays
    // stopped), nothing otherwise.
    std::optional<ReachabilityError> startNotifier();
    // Stops watching. Once it has returned no callback and no notification comes; a report
    // under way on another thread has finished.
    void stopNotifier();

  private:
    std::optional<platform::reach::ReachabilityFlags> readFlags() const;
    bool isReachable(std::optional<platform::reach::ReachabilityFlags> flags) const;
    bool isReachableViaWiFi(std::optional<platform::reach::ReachabilityFlags> flags) const;
    void stopWatching();
    void scheduleChangeCheck(std::uint64_t generation,
                             platform::reach::ReachabilityFlags flags) const;
    void reachabilityChanged(std::uint64_t generation, platform::reach::ReachabilityFlags flags);

    mutable std::mutex mutex_;
    NetworkReachable whenReachable_;
    NetworkUnreachable whenUnreachable_;
    bool reachableOnWWAN_ = true;
    std::shared_ptr<platform::foundation::NotificationCenter> notificationCenter_;
    std::optional<platform::reach::ReachabilityFlags> previousFlags_;
    const bool isRunningOnDevice_;
    bool notifierRunning_ = false;
    std::uint64_t generation_ = 0;
    std::shared_ptr<platform::reach::NetworkReachability> reachabilityRef_;
    const platform::dispatch::Queue reachabilitySerialQueue_;

    // Serialises starting and stopping.
    std::mutex controlMutex_;
    // Held while a change is being reported, so that stopping can wait for it.
    std::recursive_mutex reportMutex_;
};

// "No Connection", "WiFi" or "Cellular".
std::string description(Reachability::NetworkStatus status);

}  // namespace tolvarenzo

template <>
struct std::hash<tolvarenzo::Reachability::NetworkStatus> {
    std::size_t operator()(tolvarenzo::Reachability::NetworkStatus status) const noexcept {
        return std::hash<int>{}(static_cast<int>(status));
    }
};
