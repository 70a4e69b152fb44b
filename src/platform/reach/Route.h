#pragma once

#include <linux/netlink.h>
#include <sys/socket.h>

#include <cstdint>

#include <optional>
#include <string>

#include "platform/reach/NetlinkSocket.h"
#include "tolvarenzo/platform/foundation/Result.h"
#include "tolvarenzo/platform/reach/ReachabilityFlags.h"

namespace tolvarenzo::platform::reach {

// The kernel's route to a destination, as far as reachability cares.
struct Route {
    bool local = false;       // a route to one of this machine's own addresses
    bool hasGateway = false;  // leaves through a router rather than on the link itself
    int outputInterface = 0;  // interface index, 0 when the kernel named none
};

// One route message (RTM_NEWROUTE) as read; a message too short to hold one reads as an empty
// route of type 0.
struct RouteMessage {
    Route route;
    unsigned char type = 0;  // RTN_*
    unsigned char dstLength = 0;
    std::uint32_t table = 0;
    std::uint32_t priority = 0;
};
RouteMessage parseRouteMessage(const nlmsghdr* header);

// The route the kernel would take to `destination` (AF_INET or AF_INET6), asked over `socket`
// (no packet is sent): rules, tables and metrics as the kernel applies them. nullopt when there
// is none or the route refuses traffic (unreachable, prohibited, blackhole); an error when the
// kernel could not be asked. Messages for anyone else that arrive meanwhile (the socket's
// events) are skipped and counted in `others`.
foundation::Result<std::optional<Route>> lookUpRoute(const NetlinkSocket& socket,
                                                     const sockaddr& destination, int& others);

// A network interface as the kernel has it now.
struct Link {
    std::string name;
    bool up = false;       // switched on
    bool carrier = false;  // and connected: a cable, a radio association, a peer
};
// The interface with index `index`, asked over `socket`; nullopt when there is none.
foundation::Result<std::optional<Link>> lookUpLink(const NetlinkSocket& socket, int index,
                                                   int& others);

// The flags a route gives; `cellular` says whether its device is a wwan device.
ReachabilityFlags flagsForRoute(const std::optional<Route>& route, bool cellular);

// Whether the network interface is a cellular modem's: its device type under `sysfsNet`
// (/sys/class/net/<name>/uevent) is "wwan".
bool isWwanInterface(const std::string& name, const std::string& sysfsNet = "/sys/class/net");

}  // namespace tolvarenzo::platform::reach
