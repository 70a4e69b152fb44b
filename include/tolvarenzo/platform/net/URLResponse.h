#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tolvarenzo/platform/foundation/URL.h"

namespace tolvarenzo::platform::net {

class HTTPURLResponse;

// The answer's metadata. Replies over HTTP are HTTPURLResponse; other schemes give the base.
class URLResponse {
  public:
    explicit URLResponse(std::optional<foundation::URL> url) : url_(std::move(url)) {}
    virtual ~URLResponse() = default;

    const std::optional<foundation::URL>& url() const { return url_; }

    // This response as an HTTP response, or null when it is none.
    virtual const HTTPURLResponse* asHTTP() const { return nullptr; }

  private:
    std::optional<foundation::URL> url_;
};

class HTTPURLResponse final : public URLResponse {
  public:
    using Header = std::pair<std::string, std::string>;

    HTTPURLResponse(std::optional<foundation::URL> url, int statusCode,
                    std::vector<Header> headerFields)
        : URLResponse(std::move(url)),
          statusCode_(statusCode),
          headerFields_(std::move(headerFields)) {}

    const HTTPURLResponse* asHTTP() const override { return this; }

    int statusCode() const { return statusCode_; }
    // The final response's headers in the order received.
    const std::vector<Header>& allHeaderFields() const { return headerFields_; }
    // The first header of that name, compared without regard to case.
    std::optional<std::string> value(std::string_view forHTTPHeaderField) const;

  private:
    int statusCode_;
    std::vector<Header> headerFields_;
};

}  // namespace tolvarenzo::platform::net
