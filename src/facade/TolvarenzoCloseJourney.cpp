/*
 * Closes the current journey with the service and reports the outcome to a delegate held under a
 * mutex. closeJourneyAPI checks the session gate first and reports journeyIsNotGenerated without
 * sending anything when it fails. Otherwise it sends a closeJourney case built from the caller's
 * customer id and the snapshot's journey GUID. A decoded reply maps to success; a missing or
 * unreadable reply, or any request failure, maps to serverError.
 */
#include "tolvarenzo/facade/TolvarenzoCloseJourney.h"

#include "facade/FacadeAccess.h"
#include "facade/MainThreadReport.h"
#include "facade/SessionGate.h"
#include "facade/TolvarenzoAPIClient.h"
#include "records/CloseJourneyResponse.h"
#include "tolvarenzo/platform/foundation/Console.h"

namespace tolvarenzo {

using facade::TolvarenzoAPI;
using facade::TolvarenzoAPIClient;

// Copies the shared pointer under the lock, so the delegate stays alive through the call even if
// another thread replaces it.
std::shared_ptr<TolvarenzoCloseJourneyDelegate> TolvarenzoCloseJourney::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_;
}

void TolvarenzoCloseJourney::setDelegate(std::shared_ptr<TolvarenzoCloseJourneyDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

void TolvarenzoCloseJourney::closeJourneyAPI(const std::optional<std::string>& customerId) {
    // Gate failure is reported through reportOnMainThread, and no request is made.
    if (!facade::passesSessionGate(facade::SessionStrength::tokenWithText)) {
        facade::reportOnMainThread([this] {
            if (auto d = delegate()) {
                d->didFinishCloseJourneyWithError(TolvarenzoError::journeyIsNotGenerated);
            }
        });
        return;
    }
    // featureCount is always 0; absent ids are sent as empty strings.
    TolvarenzoAPI::closeJourney values{
        customerId.value_or(""), facade::FacadeAccess::snapshot().journeyGuid.value_or(""), 0};
    TolvarenzoAPIClient::request<CloseJourneyResponse>(
        values,
        [this](std::optional<CloseJourneyResponse> reply, auto, auto) {
            // Read when the reply arrives, so the delegate set at that moment is the one told;
            // with none set the result is dropped.
            auto d = delegate();
            if (!d) {
                return;
            }
            if (reply) {
                d->didFinishCloseJourneyWithSuccess();
            } else {
                d->didFinishCloseJourneyWithError(TolvarenzoError::serverError);
            }
        },
        [this](auto) {
            platform::foundation::print("Request failed");
            if (auto d = delegate()) {
                d->didFinishCloseJourneyWithError(TolvarenzoError::serverError);
            }
        });
}

}  // namespace tolvarenzo
