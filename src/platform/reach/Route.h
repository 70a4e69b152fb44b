#pragma once

#include <linux/netlink.h>
#include <sys/socket.h>

#include <cstdint>

#include <optional>
#include <string>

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

// The route the kernel would take to `destination` (AF_INET or AF_INET6); nullopt when there
// is none; an error when the kernel could not be asked.
foundation::Result<std::optional<Route>> lookUpRoute(const sockaddr& destination);
// The IPv4 default route of the main table with the lowest metric.
foundation::Result<std::optional<Route>> lookUpDefaultRoute();

// The flags a route gives; `cellular` says whether its device is a wwan device.
ReachabilityFlags flagsForRoute(const std::optional<Route>& route, bool cellular);

// Whether the network interface is a cellular modem's: its device type under `sysfsNet`
// (/sys/class/net/<name>/uevent) is "wwan".
bool isWwanInterface(const std::string& name, const std::string& sysfsNet = "/sys/class/net");
// The name of an interface index, empty when there is none.
std::string interfaceName(int index);

}  // namespace tolvarenzo::platform::reach
