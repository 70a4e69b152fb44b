/*
 * Asks the kernel over rtnetlink which route it would take to an address and what state the
 * interface behind it is in, then turns the answer into reachability flags. lookUpRoute and
 * lookUpLink each build one request and pass it to exchange. exchange stamps a fresh sequence
 * number, sends the request and reads until the reply with that number and the socket's port
 * arrives, skipping event messages from joined groups. parseRouteMessage reads a route's
 * attributes, and flagsForRoute and isWwanInterface supply the flags.
 */
#include "platform/reach/Route.h"

#include <linux/if.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <vector>

#include "platform/reach/NetlinkSocket.h"

namespace tolvarenzo::platform::reach {

namespace {

using RouteResult = foundation::Result<std::optional<Route>>;

// The text is `what`, a colon and the system's description of `code`.
foundation::Error systemError(const char* what, int code) {
    return foundation::Error{"tolvarenzo.reach", code,
                             std::string(what) + ": " + std::strerror(code)};
}

// One counter for every socket in the process; it starts at 1 and wraps at 2^32. Replies are also
// matched by port, so numbers only need to differ between requests on one socket.
std::uint32_t nextSequence() {
    static std::atomic<std::uint32_t> sequence{1};
    return sequence.fetch_add(1);
}

}  // namespace

RouteMessage parseRouteMessage(const nlmsghdr* header) {
    RouteMessage entry;
    // Too short to hold an rtmsg: the default entry has type 0, which deliversTraffic rejects.
    if (header->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) {
        return entry;
    }
    const auto* message = static_cast<const rtmsg*>(NLMSG_DATA(header));
    entry.type = message->rtm_type;
    entry.dstLength = message->rtm_dst_len;
    // rtm_table holds only 8 bits; RTA_TABLE below overrides it with the full 32-bit id when
    // present.
    entry.table = message->rtm_table;
    entry.route.local = message->rtm_type == RTN_LOCAL;
    // Attributes follow the aligned rtmsg. RTA_OK stops at the first one whose length would run
    // past what is left.
    int length = static_cast<int>(RTM_PAYLOAD(header));
    for (const rtattr* attribute = RTM_RTA(message); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
        const auto payload = RTA_PAYLOAD(attribute);
        switch (attribute->rta_type) {
            case RTA_GATEWAY:
            case RTA_VIA:
                entry.route.hasGateway = true;
                break;
            case RTA_OIF:
                if (payload >= sizeof(std::int32_t)) {
                    // Copied rather than cast, because attribute data need not be aligned for an
                    // int.
                    std::memcpy(&entry.route.outputInterface, RTA_DATA(attribute),
                                sizeof(std::int32_t));
                }
                break;
            case RTA_TABLE:
                if (payload >= sizeof(std::uint32_t)) {
                    std::memcpy(&entry.table, RTA_DATA(attribute), sizeof(std::uint32_t));
                }
                break;
            case RTA_PRIORITY:
                if (payload >= sizeof(std::uint32_t)) {
                    std::memcpy(&entry.priority, RTA_DATA(attribute), sizeof(std::uint32_t));
                }
                break;
            case RTA_MULTIPATH: {
                // Several next hops: the first names the device; any gateway makes it indirect.
                int left = static_cast<int>(payload);
                const auto* hop = static_cast<const rtnexthop*>(RTA_DATA(attribute));
                bool first = true;
                // Each hop must be at least a header long and fit in what is left, so a bad length
                // ends the walk instead of reading past the attribute.
                while (left >= static_cast<int>(sizeof(rtnexthop)) &&
                       hop->rtnh_len >= sizeof(rtnexthop) && hop->rtnh_len <= left) {
                    if (first) {
                        entry.route.outputInterface = hop->rtnh_ifindex;
                        first = false;
                    }
                    // The hop's own attributes follow its 8-byte header; e.g. a 16-byte hop with
                    // an IPv4 gateway leaves 8 bytes to walk.
                    int hopLength = hop->rtnh_len - static_cast<int>(sizeof(rtnexthop));
                    for (const rtattr* inner = RTNH_DATA(hop); RTA_OK(inner, hopLength);
                         inner = RTA_NEXT(inner, hopLength)) {
                        if (inner->rta_type == RTA_GATEWAY || inner->rta_type == RTA_VIA) {
                            entry.route.hasGateway = true;
                        }
                    }
                    // Steps by the aligned length, so the next hop starts on a 4-byte boundary.
                    left -= RTNH_ALIGN(hop->rtnh_len);
                    hop = RTNH_NEXT(hop);
                }
                break;
            }
            default:
                break;
        }
    }
    return entry;
}

namespace {

// Whether a route of this type carries traffic somewhere (rather than refusing it).
bool deliversTraffic(unsigned char type) {
    switch (type) {
        // Unreachable, prohibit, blackhole and all other types fall to the default and count as
        // refusing traffic.
        case RTN_UNICAST:
        case RTN_LOCAL:
        case RTN_BROADCAST:
        case RTN_ANYCAST:
        case RTN_MULTICAST:
            return true;
        default:
            return false;
    }
}

// Sends `request` and hands the kernel's answer to `onMessage`. Returns the kernel's error
// number from an error message (0 for none), or an error. Anything else read meanwhile is
// counted in `others`.
foundation::Result<int> exchange(const NetlinkSocket& socket, nlmsghdr* request, int& others,
                                 const std::function<void(const nlmsghdr*)>& onMessage) {
    // A fresh number for each request, so an answer to an earlier, abandoned request is never
    // taken for this one.
    request->nlmsg_seq = nextSequence();
    if (!socket.send(request)) {
        return systemError("netlink send", errno);
    }
    std::vector<char> buffer(32768);
    for (;;) {
        // Blocks up to the socket's two-second timeout; running out comes back as an EAGAIN error,
        // not as an empty read.
        const auto received = socket.receive(buffer);
        if (received < 0) {
            if (errno == ENOBUFS) {
                // Events overran the socket: some were lost, and the answer may still come.
                ++others;
                continue;
            }
            return systemError("netlink receive", errno);
        }
        int length = static_cast<int>(received);
        for (auto* header = reinterpret_cast<const nlmsghdr*>(buffer.data());
             NLMSG_OK(header, length); header = NLMSG_NEXT(header, length)) {
            // Group events and replies to other requests carry another sequence number or port;
            // they are counted, not handled.
            if (header->nlmsg_seq != request->nlmsg_seq || header->nlmsg_pid != socket.portId()) {
                ++others;
                continue;
            }
            if (header->nlmsg_type == NLMSG_ERROR) {
                // An error message too short to hold nlmsgerr reads as EPROTO.
                if (header->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) {
                    return EPROTO;
                }
                const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
                // The kernel stores a negated errno, and 0 is a plain acknowledgement; e.g.
                // -ENETUNREACH is returned as ENETUNREACH.
                return -error->error;
            }
            // Only the first matching message is passed on; the request asks for no dump, so one
            // reply is expected.
            onMessage(header);
            return 0;
        }
    }
}

}  // namespace

RouteResult lookUpRoute(const NetlinkSocket& socket, const sockaddr& destination, int& others) {
    // The 64 bytes leave room for an RTA_DST of either family; the IPv6 one takes 4 + 16 bytes.
    struct {
        nlmsghdr header;
        rtmsg message;
        char attributes[64];
    } request{};
    const void* address = nullptr;
    std::size_t addressLength = 0;
    if (destination.sa_family == AF_INET) {
        address = &reinterpret_cast<const sockaddr_in&>(destination).sin_addr;
        addressLength = sizeof(in_addr);
    } else if (destination.sa_family == AF_INET6) {
        address = &reinterpret_cast<const sockaddr_in6&>(destination).sin6_addr;
        addressLength = sizeof(in6_addr);
    } else {
        return foundation::Error{"tolvarenzo.reach", EAFNOSUPPORT, "not an IP address"};
    }
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.message.rtm_family = destination.sa_family;
    // A full-length prefix, 32 or 128 bits, asks for the route to this one address.
    request.message.rtm_dst_len = static_cast<unsigned char>(addressLength * 8);
    auto* attribute = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&request) +
                                                NLMSG_ALIGN(request.header.nlmsg_len));
    attribute->rta_type = RTA_DST;
    attribute->rta_len = static_cast<unsigned short>(RTA_LENGTH(addressLength));
    std::memcpy(RTA_DATA(attribute), address, addressLength);
    // Header 16 plus rtmsg 12 gives 28; an IPv4 RTA_DST of 4 + 4 bytes brings the total to 36, and
    // an IPv6 one of 4 + 16 brings it to 48.
    request.header.nlmsg_len =
        NLMSG_ALIGN(request.header.nlmsg_len) + RTA_ALIGN(attribute->rta_len);

    std::optional<RouteMessage> found;
    const auto status = exchange(socket, &request.header, others, [&](const nlmsghdr* header) {
        // Only RTM_NEWROUTE fills found. Any other reply leaves it empty, which reads as no route
        // below.
        if (header->nlmsg_type == RTM_NEWROUTE) {
            found = parseRouteMessage(header);
        }
    });
    if (!status) {
        return status.error();
    }
    switch (status.value()) {
        case 0:
            break;
        // The kernel's ways of saying there is no way there: no route (ENETUNREACH), an
        // unreachable route (EHOSTUNREACH), a prohibiting one (EACCES), a blackhole (EINVAL),
        // a device that went (ENETDOWN, ENODEV).
        case ENETUNREACH:
        case EHOSTUNREACH:
        case EACCES:
        case EINVAL:
        case ENETDOWN:
        case ENODEV:
            return std::optional<Route>();
        default:
            return systemError("route lookup", status.value());
    }
    // No route message, or a route whose type refuses traffic, both mean there is no way there.
    if (!found || !deliversTraffic(found->type)) {
        return std::optional<Route>();
    }
    return std::optional<Route>(found->route);
}

foundation::Result<std::optional<Link>> lookUpLink(const NetlinkSocket& socket, int index,
                                                   int& others) {
    struct {
        nlmsghdr header;
        ifinfomsg message;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ifinfomsg));
    request.header.nlmsg_type = RTM_GETLINK;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    // AF_UNSPEC together with an index asks for that one interface.
    request.message.ifi_family = AF_UNSPEC;
    request.message.ifi_index = index;

    std::optional<Link> found;
    const auto status = exchange(socket, &request.header, others, [&](const nlmsghdr* header) {
        if (header->nlmsg_type != RTM_NEWLINK ||
            header->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) {
            return;
        }
        const auto* message = static_cast<const ifinfomsg*>(NLMSG_DATA(header));
        Link link;
        link.up = (message->ifi_flags & IFF_UP) != 0;
        // The carrier as the driver has it now; the operational state (IFF_RUNNING) follows it
        // only later. A dormant link still waits for its authentication.
        link.carrier =
            (message->ifi_flags & IFF_LOWER_UP) != 0 && (message->ifi_flags & IFF_DORMANT) == 0;
        int length = static_cast<int>(IFLA_PAYLOAD(header));
        for (const rtattr* attribute = IFLA_RTA(message); RTA_OK(attribute, length);
             attribute = RTA_NEXT(attribute, length)) {
            if (attribute->rta_type == IFLA_IFNAME) {
                const auto* text = static_cast<const char*>(RTA_DATA(attribute));
                // strnlen limits the name to the attribute's payload, so a name without its
                // terminator is not read past the attribute.
                link.name.assign(text, strnlen(text, RTA_PAYLOAD(attribute)));
            }
        }
        found = std::move(link);
    });
    if (!status) {
        return status.error();
    }
    // ENODEV: no interface has this index.
    if (status.value() == ENODEV) {
        return std::optional<Link>();
    }
    if (status.value() != 0) {
        return systemError("link lookup", status.value());
    }
    return found;
}

// E.g. a route with no gateway through a wwan device gives reachable | isDirect | isWWAN; no route
// at all gives 0.
ReachabilityFlags flagsForRoute(const std::optional<Route>& route, bool cellular) {
    if (!route) {
        return 0;
    }
    ReachabilityFlags result = flags::reachable;
    if (!route->hasGateway) {
        result |= flags::isDirect;
    }
    if (route->local) {
        result |= flags::isLocalAddress;
    }
    if (cellular) {
        result |= flags::isWWAN;
    }
    return result;
}

bool isWwanInterface(const std::string& name, const std::string& sysfsNet) {
    // An interface name never holds a slash or is a dot name; refuse to walk elsewhere.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        return false;
    }
    // A file that cannot be opened yields no lines, so an unknown interface reads as not wwan.
    std::ifstream uevent(sysfsNet + "/" + name + "/uevent");
    std::string line;
    while (std::getline(uevent, line)) {
        if (line == "DEVTYPE=wwan") {
            return true;
        }
    }
    return false;
}

}  // namespace tolvarenzo::platform::reach
