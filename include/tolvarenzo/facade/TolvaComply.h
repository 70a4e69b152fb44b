#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "tolvarenzo/facade/TolvarenzoError.h"
#include "tolvarenzo/records/TolvarenzoScreeningResponse.h"

namespace tolvarenzo {

class Tolvarenzo;

// Reports of name screening, every one on the main thread. The check reports (empty names,
// no session) come during the call when the host calls from the main thread, else as the
// main queue's next work; the outcome of the request comes once it is answered.
class TolvaComplyDelegate {
  public:
    virtual ~TolvaComplyDelegate() = default;

    virtual void screeningFinishedWithSuccess(const TolvarenzoScreeningResponse& response) = 0;
    // `message` carries the error case.
    virtual void screeningFinishedWithError(TolvarenzoError message) = 0;
    virtual void emptyNamesError(TolvarenzoError error) = 0;
};

// Asks the service to screen a customer's names. Reached through Tolvarenzo::comply().
class TolvaComply {
  public:
    TolvaComply(const TolvaComply&) = delete;
    TolvaComply& operator=(const TolvaComply&) = delete;

    std::shared_ptr<TolvaComplyDelegate> delegate() const;
    void setDelegate(std::shared_ptr<TolvaComplyDelegate> delegate);

    void screenCustomer(const std::string& firstName, const std::optional<std::string>& secondName,
                        const std::optional<std::string>& thirdName, const std::string& lastName);

  private:
    friend class Tolvarenzo;
    TolvaComply() = default;

    mutable std::mutex mutex_;
    std::shared_ptr<TolvaComplyDelegate> delegate_;
};

}  // namespace tolvarenzo
