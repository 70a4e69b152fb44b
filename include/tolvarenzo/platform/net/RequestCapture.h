#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "tolvarenzo/platform/foundation/Data.h"
#include "tolvarenzo/platform/net/URLRequest.h"

namespace tolvarenzo::platform::net {

// A request as handed to the transport, with the body that went with it.
struct SentRequest {
    URLRequest request;
    std::optional<foundation::Data> body;
};

// Records every request any session sends while it lives (for tests). Requests refused
// before sending are not recorded. Thread-safe; captures may nest.
class RequestCapture {
  public:
    RequestCapture();
    ~RequestCapture();
    RequestCapture(const RequestCapture&) = delete;
    RequestCapture& operator=(const RequestCapture&) = delete;

    std::vector<SentRequest> requests() const;

    struct Record;

  private:
    std::shared_ptr<Record> record_;
};

}  // namespace tolvarenzo::platform::net
