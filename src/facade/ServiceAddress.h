#pragma once

#include <optional>
#include <string>

#include "tolvarenzo/facade/TolvarenzoError.h"
#include "tolvarenzo/platform/net/Loopback.h"

namespace tolvarenzo::facade {

// Whether the kit may talk to this base address: https, or plain http to a loopback host
// (127.0.0.0/8, ::1, localhost). Absent address: severURLIsNil; empty: emptyServerURL;
// anything else refused: nonValidServerURL. Nothing when it may.
std::optional<TolvarenzoError> checkServiceAddress(
    const std::optional<std::string>& serverURLString);

using platform::net::isLoopbackHost;

}  // namespace tolvarenzo::facade
