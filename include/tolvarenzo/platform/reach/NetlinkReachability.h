#pragma once

#include "tolvarenzo/platform/reach/NetworkReachability.h"

namespace tolvarenzo::platform::reach {

// Reachability from the kernel's routing tables over rtnetlink:
//  - reachable when a route to the address exists; for the IPv4 zero address (the network
//    at large) when the main table has a default route;
//  - isDirect when that route has no gateway, isLocalAddress for a local route;
//  - isWWAN when the route leaves through a cellular (wwan) device;
//  - no other bit is ever set.
// Host names are resolved on the resolver queue when the handle is made and again on every
// change; until the first answer the name reads as unreachable. Changes are the kernel's
// route and link events, one callback per burst of events.
class NetlinkReachabilityBackend final : public ReachabilityBackend {
  public:
    // Whether this process can talk rtnetlink at all.
    static bool isAvailable();

    std::shared_ptr<NetworkReachability> createWithAddress(const sockaddr& address) override;
    std::shared_ptr<NetworkReachability> createWithName(const std::string& hostname,
                                                        dispatch::Queue resolverQueue) override;
};

}  // namespace tolvarenzo::platform::reach
