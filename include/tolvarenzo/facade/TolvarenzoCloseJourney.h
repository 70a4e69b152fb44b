#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "tolvarenzo/facade/TolvarenzoError.h"

namespace tolvarenzo {

class Tolvarenzo;

// Reports of journey closing, every one on the main thread. A missing session is reported
// during the call when the host calls from the main thread, else as the main queue's next
// work; the outcome of the request once it is answered.
class TolvarenzoCloseJourneyDelegate {
  public:
    virtual ~TolvarenzoCloseJourneyDelegate() = default;

    virtual void didFinishCloseJourneyWithSuccess() = 0;
    virtual void didFinishCloseJourneyWithError(TolvarenzoError error) = 0;
};

// Closes the current journey with the service. Reached through Tolvarenzo::closeJourney().
class TolvarenzoCloseJourney {
  public:
    TolvarenzoCloseJourney(const TolvarenzoCloseJourney&) = delete;
    TolvarenzoCloseJourney& operator=(const TolvarenzoCloseJourney&) = delete;

    std::shared_ptr<TolvarenzoCloseJourneyDelegate> delegate() const;
    void setDelegate(std::shared_ptr<TolvarenzoCloseJourneyDelegate> delegate);

    void closeJourneyAPI(const std::optional<std::string>& customerId);

  private:
    friend class Tolvarenzo;
    TolvarenzoCloseJourney() = default;

    mutable std::mutex mutex_;
    std::shared_ptr<TolvarenzoCloseJourneyDelegate> delegate_;
};

}  // namespace tolvarenzo
