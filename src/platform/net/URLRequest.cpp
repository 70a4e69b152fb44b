/*
 * Stores a request's URL, cache policy, timeout and an ordered list of header fields. Fields are
 * looked up and replaced by names that headerNamesEqual treats as the same.
 */
#include "tolvarenzo/platform/net/URLRequest.h"

#include <algorithm>

#include "HeaderNames.h"

namespace tolvarenzo::platform::net {

URLRequest::URLRequest(foundation::URL url, CachePolicy cachePolicy, double timeoutInterval)
    : url_(std::move(url)), cachePolicy_(cachePolicy), timeoutInterval_(timeoutInterval) {}

void URLRequest::setValue(std::optional<std::string> value, std::string_view forHTTPHeaderField) {
    auto existing = std::find_if(headers_.begin(), headers_.end(), [&](const Header& header) {
        return headerNamesEqual(header.first, forHTTPHeaderField);
    });
    // Passing nullopt removes the field; only the first matching entry is erased.
    if (!value) {
        if (existing != headers_.end()) {
            headers_.erase(existing);
        }
        return;
    }
    if (existing != headers_.end()) {
        *existing = Header(std::string(forHTTPHeaderField), std::move(*value));
        return;
    }
    // New names go at the end, so fields keep the order in which they were first set.
    headers_.emplace_back(std::string(forHTTPHeaderField), std::move(*value));
}

std::optional<std::string> URLRequest::value(std::string_view forHTTPHeaderField) const {
    for (const auto& [name, value] : headers_) {
        if (headerNamesEqual(name, forHTTPHeaderField)) {
            return value;
        }
    }
    return std::nullopt;
}

}  // namespace tolvarenzo::platform::net
