/*
 * Screens a customer's names against the service and reports the outcome to a delegate guarded by
 * mutex_ and returned by copy. screenCustomer first checks that the first and last names are
 * non-empty, then that a journey token exists, and reports each early failure through
 * reportOnMainThread. Otherwise it sends a screening request with the names and the shared
 * customer id. The reply and failure callbacks look up the delegate when they report and call it
 * directly; a missing reply and a failed request both become serverError.
 */
#include "tolvarenzo/facade/TolvaComply.h"

#include "facade/FacadeAccess.h"
#include "facade/MainThreadReport.h"
#include "facade/SessionGate.h"
#include "facade/TolvarenzoAPIClient.h"
#include "tolvarenzo/facade/Tolvarenzo.h"

namespace tolvarenzo {

using facade::TolvarenzoAPI;
using facade::TolvarenzoAPIClient;

std::shared_ptr<TolvaComplyDelegate> TolvaComply::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_;
}

void TolvaComply::setDelegate(std::shared_ptr<TolvaComplyDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

void TolvaComply::screenCustomer(const std::string& firstName,
                                 const std::optional<std::string>& secondName,
                                 const std::optional<std::string>& thirdName,
                                 const std::string& lastName) {
    // The middle names are optional, but an empty first or last name stops here with
    // emptyNamesError before the session is checked at all.
    if (firstName.empty() || lastName.empty()) {
        facade::reportOnMainThread([this] {
            if (auto d = delegate()) {
                d->emptyNamesError(TolvarenzoError::emptyScreeningNameError);
            }
        });
        return;
    }
    // tokenPresent lets through a journey whose token is the empty string; only an absent token
    // fails here.
    if (!facade::passesSessionGate(facade::SessionStrength::tokenPresent)) {
        facade::reportOnMainThread([this] {
            if (auto d = delegate()) {
                d->screeningFinishedWithError(TolvarenzoError::journeyIsNotGenerated);
            }
        });
        return;
    }
    TolvarenzoAPI::screening values{firstName,
                                    lastName,
                                    secondName.value_or(""),
                                    thirdName.value_or(""),
                                    facade::FacadeAccess::snapshot().customerId,
                                    ""};
    auto reportError = [this] {
        if (auto d = delegate()) {
            d->screeningFinishedWithError(TolvarenzoError::serverError);
        }
    };
    TolvarenzoAPIClient::request<TolvarenzoScreeningResponse>(
        values,
        [this, reportError](std::optional<TolvarenzoScreeningResponse> reply, auto, auto) {
            if (!reply) {
                reportError();
                return;
            }
            if (auto d = delegate()) {
                d->screeningFinishedWithSuccess(*reply);
            }
        },
        [reportError](auto) { reportError(); });
}

}  // namespace tolvarenzo
