/*
 * Looks up a response header by name and returns the first entry that headerNamesEqual matches, or
 * nullopt.
 */
#include "tolvarenzo/platform/net/URLResponse.h"

#include "HeaderNames.h"

namespace tolvarenzo::platform::net {

std::optional<std::string> HTTPURLResponse::value(std::string_view forHTTPHeaderField) const {
    for (const auto& [name, value] : headerFields_) {
        if (headerNamesEqual(name, forHTTPHeaderField)) {
            return value;
        }
    }
    return std::nullopt;
}

}  // namespace tolvarenzo::platform::net
