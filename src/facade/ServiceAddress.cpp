/*
 * Decides whether a base address may be used by checking in order: absent, then empty, then
 * unparsable or hostless, and finally the scheme.
 */
#include "facade/ServiceAddress.h"

#include <algorithm>
#include <cctype>

#include "tolvarenzo/platform/foundation/URL.h"
#include "tolvarenzo/platform/net/Loopback.h"

namespace tolvarenzo::facade {

namespace {

std::string lower(std::string s) {
    // Each char goes to tolower through unsigned char, because a negative char value would be
    // outside the range tolower accepts.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace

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
    // The scheme is compared lower-cased, so "HTTPS" passes too; plain http is accepted only when
    // the host is a loopback host.
    auto scheme = lower(*url->scheme());
    if (scheme == "https" || (scheme == "http" && platform::net::isLoopbackHost(*url->host()))) {
        return std::nullopt;
    }
    return TolvarenzoError::nonValidServerURL;
}

}  // namespace tolvarenzo::facade
