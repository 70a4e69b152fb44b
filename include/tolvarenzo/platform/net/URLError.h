#pragma once

#include <optional>

#include "tolvarenzo/platform/foundation/Error.h"

namespace tolvarenzo::platform::net {

// Domain of the transport errors a URL session reports.
inline constexpr const char* urlErrorDomain = "URLErrorDomain";

// Codes of transport errors (raw values are the error's code).
enum class URLErrorCode {
    unknown = -1,
    cancelled = -999,
    badURL = -1000,
    timedOut = -1001,
    unsupportedURL = -1002,
    cannotFindHost = -1003,
    cannotConnectToHost = -1004,
    networkConnectionLost = -1005,
    notConnectedToInternet = -1009,
    badServerResponse = -1011,
    // The reply body is longer than the session's configured maximum.
    dataLengthExceedsMaximum = -1103,
    secureConnectionFailed = -1200,
    serverCertificateUntrusted = -1202,
    // A header name or value would change the request's framing (CR, LF or NUL); not sent.
    invalidHeaderValue = -1900,
};

int rawValue(URLErrorCode code);
template <class E>
std::optional<E> fromRawValue(int raw);
template <>
std::optional<URLErrorCode> fromRawValue<URLErrorCode>(int raw);

// The error of that code in urlErrorDomain, with the code's standard text.
foundation::Error makeURLError(URLErrorCode code);
// The code of a transport error; none for errors of other domains or unknown codes.
std::optional<URLErrorCode> urlErrorCode(const foundation::Error& error);

}  // namespace tolvarenzo::platform::net
