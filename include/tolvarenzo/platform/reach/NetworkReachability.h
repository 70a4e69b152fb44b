#pragma once

#include <sys/socket.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tolvarenzo/platform/dispatch/Queue.h"
#include "tolvarenzo/platform/reach/ReachabilityFlags.h"

namespace tolvarenzo::platform::reach {

// A handle that tells whether an address or a host name can be reached, and that can report
// changes: the callback runs on the attached queue, once both are set. Every member is
// thread-safe.
class NetworkReachability {
  public:
    using Callback = std::function<void(ReachabilityFlags)>;

    virtual ~NetworkReachability() = default;

    // The flags as they are now, read afresh; nullopt when they cannot be read.
    virtual std::optional<ReachabilityFlags> flags() const = 0;

    // Sets the change callback (an empty one removes it). False when the handle cannot watch.
    virtual bool setCallback(Callback callback) = 0;
    // Attaches the handle to `queue`, or detaches it with nullopt. False when refused.
    virtual bool setDispatchQueue(std::optional<dispatch::Queue> queue) = 0;
};

// Makes reachability handles: the platform's backing, or a test double.
class ReachabilityBackend {
  public:
    virtual ~ReachabilityBackend() = default;

    // A handle for an IPv4 (sockaddr_in) or IPv6 (sockaddr_in6) address; null when the
    // backend gives none.
    virtual std::shared_ptr<NetworkReachability> createWithAddress(const sockaddr& address) = 0;
    // A handle for a host name, resolved on `resolverQueue` (never on the calling thread); null
    // when the backend gives none.
    virtual std::shared_ptr<NetworkReachability> createWithName(const std::string& hostname,
                                                                dispatch::Queue resolverQueue) = 0;
};

// The backend handles are made with: the one installed, else the netlink backing.
std::shared_ptr<ReachabilityBackend> reachabilityBackend();
// Installs a backend; null puts the netlink backing back.
void setReachabilityBackend(std::shared_ptr<ReachabilityBackend> backend);

}  // namespace tolvarenzo::platform::reach
