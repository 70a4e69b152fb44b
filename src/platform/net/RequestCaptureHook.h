#pragma once

#include <optional>

#include "tolvarenzo/platform/foundation/Data.h"
#include "tolvarenzo/platform/net/URLRequest.h"

namespace tolvarenzo::platform::net {

// Hands a request about to be sent to every live RequestCapture.
void recordSentRequest(const URLRequest& request, const std::optional<foundation::Data>& body);

}  // namespace tolvarenzo::platform::net
