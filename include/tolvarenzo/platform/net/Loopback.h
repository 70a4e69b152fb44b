#pragma once

#include <string_view>

namespace tolvarenzo::platform::net {

// Whether a URL's host names this machine's loopback interface: "localhost", an IPv4
// address in 127.0.0.0/8 written as four decimal parts, or ::1 (with or without brackets).
// Letter case does not matter.
bool isLoopbackHost(std::string_view host);

}  // namespace tolvarenzo::platform::net
