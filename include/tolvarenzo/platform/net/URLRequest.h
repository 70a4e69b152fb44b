#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tolvarenzo/platform/foundation/Data.h"
#include "tolvarenzo/platform/foundation/URL.h"

namespace tolvarenzo::platform::net {

// Accepted for parity; nothing is cached anywhere (no disk or memory HTTP cache).
enum class CachePolicy { useProtocolCachePolicy, reloadIgnoringLocalCacheData };

// What to send: address, method, headers, optional body and time-out.
class URLRequest {
  public:
    using Header = std::pair<std::string, std::string>;

    explicit URLRequest(foundation::URL url,
                        CachePolicy cachePolicy = CachePolicy::useProtocolCachePolicy,
                        double timeoutInterval = 60.0);

    const foundation::URL& url() const { return url_; }
    void setURL(foundation::URL url) { url_ = std::move(url); }

    CachePolicy cachePolicy() const { return cachePolicy_; }

    // Seconds the exchange may take, connection included; 60 by default.
    double timeoutInterval() const { return timeoutInterval_; }
    void setTimeoutInterval(double seconds) { timeoutInterval_ = seconds; }

    // "GET" by default.
    const std::string& httpMethod() const { return httpMethod_; }
    void setHttpMethod(std::string method) { httpMethod_ = std::move(method); }

    // Absent: no body. An upload task's bytes replace it.
    const std::optional<foundation::Data>& httpBody() const { return httpBody_; }
    void setHttpBody(std::optional<foundation::Data> body) { httpBody_ = std::move(body); }

    // Sets a header; names compare without regard to case, so this replaces an earlier header
    // of the same name (the new name's spelling is the one sent). An absent value removes it.
    // The value is sent verbatim (a trailing blank included).
    void setValue(std::optional<std::string> value, std::string_view forHTTPHeaderField);
    // The header's value, looked up without regard to case.
    std::optional<std::string> value(std::string_view forHTTPHeaderField) const;
    // The headers in the order first set.
    const std::vector<Header>& allHTTPHeaderFields() const { return headers_; }

  private:
    foundation::URL url_;
    CachePolicy cachePolicy_;
    double timeoutInterval_;
    std::string httpMethod_ = "GET";
    std::optional<foundation::Data> httpBody_;
    std::vector<Header> headers_;
};

}  // namespace tolvarenzo::platform::net
