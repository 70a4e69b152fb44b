#pragma once

#include <string>

#include "tolvarenzo/facade/TolvarenzoError.h"
#include "tolvarenzo/records/GetCSPDInfoResponse.h"
#include "tolvarenzo/records/GetNationalities.h"

namespace tolvarenzo {

// How the facade reports journey opening and the reference-data calls. Every call comes on
// the main thread; a missing journey session is reported during the host's call when it
// calls from the main thread, else as the main queue's next work.
class TolvarenzoJourneyDelegate {
  public:
    virtual ~TolvarenzoJourneyDelegate() = default;

    virtual void didFinishCreatingJourneyWithError(TolvarenzoError error) = 0;
    virtual void didFinishCreatingJourneyWithSuccess(const std::string& journeyId) = 0;
    virtual void didGetNationalitiesWithSuccess(const GetNationalities& response) = 0;
    virtual void didGetNationalitiesWithError(TolvarenzoError error) = 0;
    virtual void didGetCSPDInfoWithSuccess(const GetCSPDInfoResponse& response) = 0;
    virtual void didGetCSPDInfoWithError(TolvarenzoError error) = 0;
};

}  // namespace tolvarenzo
