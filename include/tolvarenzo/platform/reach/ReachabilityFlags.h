#pragma once

#include <cstdint>

namespace tolvarenzo::platform::reach {

// What a reachability handle says about its target, as a set of bits.
using ReachabilityFlags = std::uint32_t;

namespace flags {
inline constexpr ReachabilityFlags transientConnection = 1;
inline constexpr ReachabilityFlags reachable = 2;
inline constexpr ReachabilityFlags connectionRequired = 4;
inline constexpr ReachabilityFlags connectionOnTraffic = 8;
inline constexpr ReachabilityFlags interventionRequired = 0x10;
inline constexpr ReachabilityFlags connectionOnDemand = 0x20;
inline constexpr ReachabilityFlags isLocalAddress = 0x10000;
inline constexpr ReachabilityFlags isDirect = 0x20000;
inline constexpr ReachabilityFlags isWWAN = 0x40000;
}  // namespace flags

}  // namespace tolvarenzo::platform::reach
