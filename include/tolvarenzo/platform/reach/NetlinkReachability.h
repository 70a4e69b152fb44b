#pragma once

#include "tolvarenzo/platform/reach/NetworkReachability.h"

namespace tolvarenzo::platform::reach {

// Reachability from the kernel's own route lookup over rtnetlink (RTM_GETROUTE; no packet is
// ever sent), so rules, tables, metrics and refusing routes count as they do for traffic:
//  - an address is reachable when the kernel's route to it carries traffic and the interface it
//    leaves through is up and running (a pulled cable leaves the route but stops the link);
//  - the IPv4 zero address stands for the network at large: a public address of either family
//    is looked up, IPv4 first;
//  - isDirect when that route has no gateway, isLocalAddress for a local route, isWWAN when
//    the interface is a cellular (wwan) device; no other bit is ever set.
// Host names are resolved on the resolver queue when the handle is made and again on every
// change; until the first answer the name reads as unreachable. Each handle has one netlink
// socket, for its questions and, while watched, for the kernel's link, route and rule events;
// a thread of the handle's reads the flags once per burst of events and hands them to the
// callback.
class NetlinkReachabilityBackend final : public ReachabilityBackend {
  public:
    // Whether this process can talk rtnetlink at all.
    static bool isAvailable();

    std::shared_ptr<NetworkReachability> createWithAddress(const sockaddr& address) override;
    std::shared_ptr<NetworkReachability> createWithName(const std::string& hostname,
                                                        dispatch::Queue resolverQueue) override;
};

}  // namespace tolvarenzo::platform::reach
