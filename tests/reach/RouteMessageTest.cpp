/*
 * Checks parseRouteMessage against RTM_NEWROUTE replies built by hand. RouteMessageBuilder places
 * an rtmsg after the netlink header and appends aligned attributes, one call at a time. It can
 * also record a claimed length that differs from the bytes it holds. build() copies the bytes into
 * a word buffer and stamps the netlink header over the front. The test runs a table of cases
 * through the parser and compares route flags, output interface, type, table and priority.
 */
#include <gtest/gtest.h>

#include <linux/rtnetlink.h>

#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "platform/reach/Route.h"

namespace tolvarenzo::platform::reach {
namespace {

// Builds one RTM_NEWROUTE message the way the kernel lays it out. Everything is copied in
// byte by byte, as the kernel's reply arrives in a receive buffer.
class RouteMessageBuilder {
  public:
    // The buffer starts as header plus rtmsg, with the header bytes left zero; only build() fills
    // them in, so the length is decided there.
    explicit RouteMessageBuilder(unsigned char type, unsigned char table = RT_TABLE_MAIN) {
        rtmsg message{};
        message.rtm_family = AF_INET;
        message.rtm_type = type;
        message.rtm_table = table;
        // NLMSG_LENGTH(sizeof(rtmsg)) is NLMSG_HDRLEN plus the rtmsg size, so the rtmsg lands
        // right after the aligned header, at byte 16, and the buffer is 28 bytes.
        bytes_.resize(NLMSG_LENGTH(sizeof(rtmsg)));
        std::memcpy(bytes_.data() + NLMSG_HDRLEN, &message, sizeof message);
    }

    RouteMessageBuilder& attribute(unsigned short type, const void* data, std::size_t size) {
        // Pads the previous attribute out to the alignment boundary first, so each attribute
        // header sits where the parser's attribute walk expects it.
        bytes_.resize(NLMSG_ALIGN(bytes_.size()));
        rtattr header{};
        header.rta_type = type;
        // rta_len counts the header and payload but not the trailing padding. For a u32 it is
        // RTA_LENGTH(4) = 8, and after a bare rtmsg the buffer grows from 28 to 36 bytes.
        header.rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
        const auto start = bytes_.size();
        bytes_.resize(start + RTA_ALIGN(header.rta_len));
        std::memcpy(bytes_.data() + start, &header, sizeof header);
        std::memcpy(bytes_.data() + start + RTA_LENGTH(0), data, size);
        return *this;
    }
    RouteMessageBuilder& u32(unsigned short type, std::uint32_t value) {
        return attribute(type, &value, sizeof value);
    }
    RouteMessageBuilder& gateway() { return u32(RTA_GATEWAY, 0x0102000a); }
    // Next hops as (interface, through a gateway).
    RouteMessageBuilder& multipath(const std::vector<std::pair<int, bool>>& hops) {
        // Each hop is an rtnexthop, an 8-byte struct. A hop through a gateway carries a nested
        // RTA_GATEWAY header, and the gateway's 4 payload bytes stay as the zeros left by resize.
        std::vector<unsigned char> payload;
        for (const auto& [interfaceIndex, viaGateway] : hops) {
            const std::size_t start = payload.size();
            const std::size_t gatewaySize = RTA_LENGTH(sizeof(std::uint32_t));
            // rtnh_len covers the hop and its nested attribute: 8 bytes on the link, 8 + 8 = 16
            // through a gateway. So {{3, false}, {4, true}} makes a 24-byte RTA_MULTIPATH payload.
            const std::size_t size = sizeof(rtnexthop) + (viaGateway ? RTA_ALIGN(gatewaySize) : 0);
            payload.resize(start + RTNH_ALIGN(size));
            rtnexthop hop{};
            hop.rtnh_len = static_cast<unsigned short>(size);
            hop.rtnh_ifindex = interfaceIndex;
            std::memcpy(payload.data() + start, &hop, sizeof hop);
            if (viaGateway) {
                rtattr gateway{};
                gateway.rta_type = RTA_GATEWAY;
                gateway.rta_len = static_cast<unsigned short>(gatewaySize);
                std::memcpy(payload.data() + start + sizeof hop, &gateway, sizeof gateway);
            }
        }
        return attribute(RTA_MULTIPATH, payload.data(), payload.size());
    }
    // Cuts the message short by `bytes` (a reply that ends inside its last attribute).
    RouteMessageBuilder& truncate(std::size_t bytes) {
        // The bytes stay in the buffer; only nlmsg_len shrinks. With one u32 attribute,
        // truncate(2) claims 34 of 36 bytes, so that attribute's rta_len of 8 runs past the
        // claimed end.
        length_ = bytes_.size() - bytes;
        return *this;
    }
    // Sets nlmsg_len without touching the bytes. NLMSG_LENGTH(4) is 20, short of the 28 bytes that
    // a header plus rtmsg need.
    RouteMessageBuilder& lengthOnly(std::size_t length) {
        length_ = length;
        return *this;
    }

    // The message in a word-aligned buffer.
    std::vector<std::uint32_t> build() const {
        nlmsghdr header{};
        header.nlmsg_len = static_cast<std::uint32_t>(length_ ? *length_ : bytes_.size());
        header.nlmsg_type = RTM_NEWROUTE;
        // A uint32 vector gives the 4-byte alignment that the nlmsghdr cast needs. It is
        // zero-filled past the copied bytes, with one spare word.
        std::vector<std::uint32_t> words((bytes_.size() + 3) / 4 + 1);
        std::memcpy(words.data(), bytes_.data(), bytes_.size());
        // Copied after the body so that it overwrites the zeroed header that the constructor left.
        std::memcpy(words.data(), &header, sizeof header);
        return words;
    }

  private:
    std::vector<unsigned char> bytes_;
    std::optional<std::size_t> length_;
};

TEST(RouteMessage, ReadsTypeGatewayInterfaceTableAndMetric) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> message;
        bool local;
        bool hasGateway;
        int outputInterface;
        unsigned char type;
        std::uint32_t table;
        std::uint32_t priority;
    };
    std::vector<Case> cases;
    cases.push_back({"through a gateway",
                     RouteMessageBuilder(RTN_UNICAST).gateway().u32(RTA_OIF, 2).build(), false,
                     true, 2, RTN_UNICAST, RT_TABLE_MAIN, 0});
    cases.push_back({"local",
                     RouteMessageBuilder(RTN_LOCAL, RT_TABLE_LOCAL).u32(RTA_OIF, 1).build(), true,
                     false, 1, RTN_LOCAL, RT_TABLE_LOCAL, 0});
    // rtm_table says RT_TABLE_COMPAT, but the expected table is 1000, so RTA_TABLE takes
    // precedence over the rtmsg field. RTA_PRIORITY supplies the priority.
    cases.push_back({"table and metric as attributes",
                     RouteMessageBuilder(RTN_UNICAST, RT_TABLE_COMPAT)
                         .u32(RTA_TABLE, 1000)
                         .u32(RTA_PRIORITY, 600)
                         .u32(RTA_OIF, 5)
                         .build(),
                     false, false, 5, RTN_UNICAST, 1000, 600});
    // A gateway on any hop sets hasGateway, while the output interface comes from the first hop
    // (3).
    cases.push_back({"next hops, the second through a gateway",
                     RouteMessageBuilder(RTN_UNICAST).multipath({{3, false}, {4, true}}).build(),
                     false, true, 3, RTN_UNICAST, RT_TABLE_MAIN, 0});
    cases.push_back({"next hops on the link",
                     RouteMessageBuilder(RTN_UNICAST).multipath({{6, false}, {7, false}}).build(),
                     false, false, 6, RTN_UNICAST, RT_TABLE_MAIN, 0});
    // RTA_VIA counts as a gateway. With no RTA_OIF, the interface stays 0.
    cases.push_back({"IPv6 through an IPv4 router",
                     RouteMessageBuilder(RTN_UNICAST).u32(RTA_VIA, 0x0a000102).build(), false, true,
                     0, RTN_UNICAST, RT_TABLE_MAIN, 0});
    // The cut-off RTA_OIF is not read, so the interface stays 0, yet type and table still come
    // from the intact rtmsg.
    cases.push_back({"message ends inside its last attribute",
                     RouteMessageBuilder(RTN_UNICAST).u32(RTA_OIF, 9).truncate(2).build(), false,
                     false, 0, RTN_UNICAST, RT_TABLE_MAIN, 0});
    // Too short for an rtmsg, so every field reads as zero, including type and table.
    cases.push_back({"too short to hold a route",
                     RouteMessageBuilder(RTN_UNICAST).lengthOnly(NLMSG_LENGTH(4)).build(), false,
                     false, 0, 0, 0, 0});
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = parseRouteMessage(reinterpret_cast<const nlmsghdr*>(c.message.data()));
        EXPECT_EQ(read.route.local, c.local);
        EXPECT_EQ(read.route.hasGateway, c.hasGateway);
        EXPECT_EQ(read.route.outputInterface, c.outputInterface);
        EXPECT_EQ(read.type, c.type);
        EXPECT_EQ(read.table, c.table);
        EXPECT_EQ(read.priority, c.priority);
    }
}

}  // namespace
}  // namespace tolvarenzo::platform::reach
