#include "facade/ServiceAddress.h"

#include <algorithm>
#include <cctype>

#include "tolvarenzo/platform/foundation/URL.h"

namespace tolvarenzo::facade {

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool isLoopbackIPv4(const std::string& host) {
    int parts = 0;
    std::size_t pos = 0;
    int first = -1;
    while (pos <= host.size()) {
        auto end = host.find('.', pos);
        if (end == std::string::npos)
            end = host.size();
        auto part = host.substr(pos, end - pos);
        if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), ::isdigit)) {
            return false;
        }
        int value = std::stoi(part);
        if (value > 255)
            return false;
        if (parts == 0)
            first = value;
        ++parts;
        pos = end + 1;
        if (end == host.size())
            break;
    }
    return parts == 4 && first == 127;
}

}  // namespace

bool isLoopbackHost(const std::string& host) {
    auto h = lower(host);
    return h == "localhost" || h == "[::1]" || h == "::1" || isLoopbackIPv4(h);
}

std::optional<TolvarenzoError> checkServiceAddress(
    const std::optional<std::string>& serverURLString) {
    if (!serverURLString) {
        return TolvarenzoError::severURLIsNil;
    }
    if (serverURLString->empty()) {
        return TolvarenzoError::emptyServerURL;
    }
    auto url = platform::foundation::URL::fromString(*serverURLString);
    if (!url || !url->scheme() || !url->host() || url->host()->empty()) {
        return TolvarenzoError::nonValidServerURL;
    }
    auto scheme = lower(*url->scheme());
    if (scheme == "https" || (scheme == "http" && isLoopbackHost(*url->host()))) {
        return std::nullopt;
    }
    return TolvarenzoError::nonValidServerURL;
}

}  // namespace tolvarenzo::facade
