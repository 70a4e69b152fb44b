/*
 * Maps URL error codes to and from their integer raw values and builds errors in the URL error
 * domain. Each code in the table gets a fixed message; codes outside it still get an error, only
 * without a message.
 */
#include "tolvarenzo/platform/net/URLError.h"

#include <array>

namespace tolvarenzo::platform::net {
namespace {

struct Known {
    URLErrorCode code;
    const char* text;
};

// The lookup functions scan this table, so a code must appear here to be recognised by
// fromRawValue or to get text from makeURLError.
constexpr std::array<Known, 14> known{{
    {URLErrorCode::unknown, "An unknown error occurred."},
    {URLErrorCode::cancelled, "cancelled"},
    {URLErrorCode::badURL, "bad URL"},
    {URLErrorCode::timedOut, "The request timed out."},
    {URLErrorCode::unsupportedURL, "unsupported URL"},
    {URLErrorCode::cannotFindHost, "A server with the specified hostname could not be found."},
    {URLErrorCode::cannotConnectToHost, "Could not connect to the server."},
    {URLErrorCode::networkConnectionLost, "The network connection was lost."},
    {URLErrorCode::notConnectedToInternet, "The Internet connection appears to be offline."},
    {URLErrorCode::badServerResponse, "The server returned a malformed response."},
    {URLErrorCode::dataLengthExceedsMaximum, "resource exceeds maximum size"},
    {URLErrorCode::secureConnectionFailed,
     "An SSL error has occurred and a secure connection to the server cannot be made."},
    {URLErrorCode::serverCertificateUntrusted, "The certificate for this server is invalid."},
    {URLErrorCode::invalidHeaderValue,
     "The request has a header or method that would break its framing; it was not sent."},
}};

}  // namespace

int rawValue(URLErrorCode code) {
    return static_cast<int>(code);
}

template <>
std::optional<URLErrorCode> fromRawValue<URLErrorCode>(int raw) {
    // Only raw values listed in the table map back; any other integer yields nullopt, even one
    // that casts to a declared enumerator.
    for (const auto& entry : known) {
        if (rawValue(entry.code) == raw) {
            return entry.code;
        }
    }
    return std::nullopt;
}

foundation::Error makeURLError(URLErrorCode code) {
    for (const auto& entry : known) {
        if (entry.code == code) {
            return foundation::Error{urlErrorDomain, rawValue(code), entry.text};
        }
    }
    // A code missing from the table keeps its domain and raw value but gets an empty message.
    return foundation::Error{urlErrorDomain, rawValue(code), {}};
}

std::optional<URLErrorCode> urlErrorCode(const foundation::Error& error) {
    // An error from another domain yields nullopt even when its numeric code equals a URL error's
    // raw value.
    if (error.domain != urlErrorDomain) {
        return std::nullopt;
    }
    return fromRawValue<URLErrorCode>(static_cast<int>(error.code));
}

}  // namespace tolvarenzo::platform::net
