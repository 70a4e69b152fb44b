/*
 * Decides whether a host string names the local machine, comparing without regard to case. It
 * accepts localhost, the IPv6 loopback with or without brackets, and any dotted four-part IPv4
 * address whose first octet is 127.
 */
#include "tolvarenzo/platform/net/Loopback.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace tolvarenzo::platform::net {
namespace {

bool isLoopbackIPv4(std::string_view host) {
    int parts = 0;
    int first = -1;
    std::size_t pos = 0;
    while (true) {
        auto end = host.find('.', pos);
        if (end == std::string_view::npos) {
            end = host.size();
        }
        const auto part = host.substr(pos, end - pos);
        if (part.empty() || part.size() > 3 ||
            !std::all_of(part.begin(), part.end(),
                         [](unsigned char c) { return std::isdigit(c) != 0; })) {
            return false;
        }
        const int value = std::stoi(std::string(part));
        if (value > 255) {
            return false;
        }
        if (parts == 0) {
            first = value;
        }
        ++parts;
        if (end == host.size()) {
            break;
        }
        pos = end + 1;
    }
    // Once all four parts are in range, only the first octet decides.
    return parts == 4 && first == 127;
}

}  // namespace

bool isLoopbackHost(std::string_view host) {
    std::string lower(host);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower == "localhost" || lower == "[::1]" || lower == "::1" || isLoopbackIPv4(lower);
}

}  // namespace tolvarenzo::platform::net
