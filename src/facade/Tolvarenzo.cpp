/*
 * Holds the kit's shared state in one process-wide Tolvarenzo guarded by a single std::mutex, and
 * opens journeys against the configured service. setSettings stores the address and key, then
 * hands its held lock to createJourney. createJourney clears the journey data, bumps the journey
 * epoch and copies out the key and address before releasing the lock, checking the address and
 * sending the opening request. Replies and other writers go through FacadeAccess, whose install
 * and store calls compare the epoch they were given with the current one, so answers to a
 * superseded opening are dropped.
 */
#include "tolvarenzo/facade/Tolvarenzo.h"

#include "facade/FacadeAccess.h"
#include "facade/MainThreadReport.h"
#include "facade/ServiceAddress.h"
#include "facade/SessionGate.h"
#include "facade/TolvarenzoAPIClient.h"
#include "records/DeviceData.h"
#include "records/SubscriptionResponse.h"
#include "tolvarenzo/facade/TolvaComply.h"
#include "tolvarenzo/facade/TolvarenzoCloseJourney.h"
#include "tolvarenzo/platform/dispatch/Queue.h"
#include "tolvarenzo/platform/foundation/Bundle.h"
#include "tolvarenzo/platform/foundation/Console.h"
#include "tolvarenzo/platform/foundation/URL.h"
#include "tolvarenzo/platform/foundation/UUID.h"
#include "tolvarenzo/platform/ui/Device.h"

namespace tolvarenzo {

using facade::FacadeAccess;
using facade::TolvarenzoAPI;
using facade::TolvarenzoAPIClient;
using platform::dispatch::Queue;

// The customer id is a fresh UUID string made once, when the shared instance is first built;
// neither setSettings nor resetForTesting changes it afterwards.
Tolvarenzo::Tolvarenzo() : customerId_(platform::foundation::UUID().uuidString()) {}

// Each of these function-local statics is built on first use, with initialization the language
// makes thread-safe, and lives until the program exits.
Tolvarenzo& Tolvarenzo::shared() {
    static Tolvarenzo instance;
    return instance;
}

// TolvaComply's request callbacks capture this, which stays valid because this instance lives for
// the rest of the program.
TolvaComply& Tolvarenzo::comply() {
    static TolvaComply instance;
    return instance;
}

TolvarenzoCloseJourney& Tolvarenzo::closeJourney() {
    static TolvarenzoCloseJourney instance;
    return instance;
}

// The shared pointer is copied under the lock, so the caller keeps the delegate alive even if
// another thread replaces it right after.
std::shared_ptr<TolvarenzoJourneyDelegate> Tolvarenzo::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_;
}

void Tolvarenzo::setDelegate(std::shared_ptr<TolvarenzoJourneyDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

// Each expansion defines a getter that copies the member out under mutex_ and a setter that moves
// the value in under it, so no reference into guarded state escapes.
#define TOLVA_GUARDED_PROPERTY(Type, getter, setter, member) \
    Type Tolvarenzo::getter() const {                        \
        std::lock_guard lock(mutex_);                        \
        return member;                                       \
    }                                                        \
    void Tolvarenzo::setter(Type value) {                    \
        std::lock_guard lock(mutex_);                        \
        member = std::move(value);                           \
    }

// These four hold one journey's captured data: createJourney clears all of them, and
// FacadeAccess's epoch-checked stores fill them in again.
TOLVA_GUARDED_PROPERTY(std::optional<std::vector<TolvarenzoDocument>>, scannedDocuments,
                       setScannedDocuments, scannedDocuments_)
TOLVA_GUARDED_PROPERTY(std::optional<platform::ui::Image>, livenessImage, setLivenessImage,
                       livenessImage_)
TOLVA_GUARDED_PROPERTY(std::optional<std::string>, livenessImageId, setLivenessImageId,
                       livenessImageId_)
TOLVA_GUARDED_PROPERTY(std::optional<std::vector<ServerImageDocument>>, imagesIds, setImagesIds,
                       imagesIds_)

#undef TOLVA_GUARDED_PROPERTY

void Tolvarenzo::setSettings(std::string serverKey, std::optional<std::string> serverURLString,
                             bool needsLogging, TolvarenzoJourneyType journeyType) {
    // The slash is added only to a non-empty string that parses as a URL; for example a base
    // ending in "/v2" becomes "/v2/". A string that does not parse is kept as given, and
    // checkServiceAddress then refuses it with nonValidServerURL.
    if (serverURLString && !serverURLString->empty() &&
        platform::foundation::URL::fromString(*serverURLString) && serverURLString->back() != '/') {
        serverURLString->push_back('/');
    }
    std::unique_lock lock(mutex_);
    // An absent argument keeps the stored address, so passing std::nullopt changes only the key,
    // logging and type, and reopens against the previous address.
    const auto newAddress = serverURLString ? serverURLString : serverURLString_;
    // A token belongs to the service and key it was issued for: never send it elsewhere.
    if (newAddress != serverURLString_ || serverKey != serverKey_) {
        journeySession_.reset();
        journeyGuid_.reset();
    }
    serverURLString_ = newAddress;
    serverKey_ = std::move(serverKey);
    needsLogging_ = needsLogging;
    journeyType_ = journeyType;
    // The lock is handed over still held, so other threads see the settings just written and the
    // epoch bump in createJourney together.
    createJourney(std::move(lock));
}

// Precondition: lock owns mutex_. The key and address are copied out before unlocking, so the
// request matches this epoch even if setSettings runs again while it is under way.
void Tolvarenzo::createJourney(std::unique_lock<std::mutex> lock) {
    scannedDocuments_.reset();
    livenessImage_.reset();
    livenessImageId_.reset();
    imagesIds_.reset();
    // The epoch is bumped before the address is checked, so even a refused address makes an
    // earlier opening's reply stale and installJourney rejects it.
    const std::uint64_t epoch = ++journeyEpoch_;
    const std::string key = serverKey_;
    const std::optional<std::string> address = serverURLString_;
    lock.unlock();

    // Every report here is posted to the main queue, even when already on the main thread. The
    // delegate is looked up when the report runs, so one set after this call still hears the
    // result; with none set, the report is dropped.
    auto report = [](auto call) {
        Queue::main().async([call] {
            if (auto delegate = Tolvarenzo::shared().delegate()) {
                call(*delegate);
            }
        });
    };

    // A refused address reports the error from checkServiceAddress and sends nothing; this path
    // writes no session or keyIsValid state.
    if (auto refused = facade::checkServiceAddress(address)) {
        report([error = *refused](TolvarenzoJourneyDelegate& d) {
            d.didFinishCreatingJourneyWithError(error);
        });
        return;
    }

    TolvarenzoAPI::createNewJourney values;
    values.subscriptionKey = key;
    values.journeyType = 1;
    values.SDKVersion = "1.0.0";
    values.OS = "iOS";
    values.OSVersion = platform::ui::Device::current().systemVersion();
    // Values the platform cannot supply, such as a missing bundle or device identifier, are sent
    // as empty strings rather than left out.
    values.Application = platform::foundation::Bundle::main().bundleIdentifier().value_or("");
    values.DeviceType = modelName();
    values.UDID = deviceIdentifier().value_or("");
    values.Longitude = "";
    values.Latitude = "";

    TolvarenzoAPIClient::request<SubscriptionResponse>(
        values,
        [epoch, report](std::optional<SubscriptionResponse> reply, auto, auto) {
            // A subscribed reply opens a journey only with a token to send: without one, or
            // with an empty one, it is a refusal.
            const bool opens = reply && reply->isSubscriped.value_or(false) && reply->token &&
                               !reply->token->empty();
            // A reply that opens a journey but carries no guid yields the empty string, which is
            // both stored and passed to didFinishCreatingJourneyWithSuccess.
            const std::string journeyGuid = opens ? reply->journeyGuid.value_or("") : "";
            // A refusal passes an outer std::nullopt as the session, so installJourney sets
            // keyIsValid to false but leaves any stored token and guid as they were. An opening
            // passes the token wrapped once, which replaces both.
            const bool installed =
                opens ? FacadeAccess::installJourney(epoch, true, reply->token, journeyGuid)
                      : FacadeAccess::installJourney(epoch, false, std::nullopt, std::nullopt);
            if (!installed) {
                // A newer opening was sent before this one was answered: it holds.
                report([](TolvarenzoJourneyDelegate& d) {
                    d.didFinishCreatingJourneyWithError(TolvarenzoError::createJourneyError);
                });
                return;
            }
            // With no reply at all the error is createJourneyError; a reply that was not
            // subscribed or had no usable token is reported below as serverError.
            if (!reply) {
                report([](TolvarenzoJourneyDelegate& d) {
                    d.didFinishCreatingJourneyWithError(TolvarenzoError::createJourneyError);
                });
                return;
            }
            if (!opens) {
                report([](TolvarenzoJourneyDelegate& d) {
                    d.didFinishCreatingJourneyWithError(TolvarenzoError::serverError);
                });
                return;
            }
            report([journeyGuid](TolvarenzoJourneyDelegate& d) {
                d.didFinishCreatingJourneyWithSuccess(journeyGuid);
            });
        },
        [report](auto) {
            // A failed request writes no state, not even keyIsValid, and is not checked against
            // the epoch, so it always reports createJourneyError.
            report([](TolvarenzoJourneyDelegate& d) {
                d.didFinishCreatingJourneyWithError(TolvarenzoError::createJourneyError);
            });
        });
}

// This call needs a token with at least one character. The gate prints its hint itself, and
// reportOnMainThread runs the error report inline when the caller is already on the main thread.
void Tolvarenzo::getNationalities() {
    if (!facade::passesSessionGate(facade::SessionStrength::tokenWithText)) {
        facade::reportOnMainThread([] {
            if (auto d = Tolvarenzo::shared().delegate()) {
                d->didGetNationalitiesWithError(TolvarenzoError::journeyIsNotGenerated);
            }
        });
        return;
    }
    // The delegate is looked up at the moment of reporting, so a delegate swapped while the
    // request was under way receives the outcome.
    auto reportError = [] {
        if (auto d = Tolvarenzo::shared().delegate()) {
            d->didGetNationalitiesWithError(TolvarenzoError::serverError);
        }
    };
    TolvarenzoAPIClient::request<GetNationalities>(
        TolvarenzoAPI::getNationalities{},
        [reportError](std::optional<GetNationalities> reply, auto, auto) {
            if (!reply) {
                reportError();
                return;
            }
            if (auto d = Tolvarenzo::shared().delegate()) {
                d->didGetNationalitiesWithSuccess(*reply);
            }
        },
        [reportError](auto) {
            platform::foundation::print("Request failed");
            reportError();
        });
}

// This follows the same steps as getNationalities, gate then request, with the national number
// moved into the request values.
void Tolvarenzo::getCSPDInfo(std::string nationalNumber) {
    if (!facade::passesSessionGate(facade::SessionStrength::tokenWithText)) {
        facade::reportOnMainThread([] {
            if (auto d = Tolvarenzo::shared().delegate()) {
                d->didGetCSPDInfoWithError(TolvarenzoError::journeyIsNotGenerated);
            }
        });
        return;
    }
    auto reportError = [] {
        if (auto d = Tolvarenzo::shared().delegate()) {
            d->didGetCSPDInfoWithError(TolvarenzoError::serverError);
        }
    };
    TolvarenzoAPIClient::request<GetCSPDInfoResponse>(
        TolvarenzoAPI::GetCSPDInfo{std::move(nationalNumber)},
        [reportError](std::optional<GetCSPDInfoResponse> reply, auto, auto) {
            if (!reply) {
                reportError();
                return;
            }
            if (auto d = Tolvarenzo::shared().delegate()) {
                d->didGetCSPDInfoWithSuccess(*reply);
            }
        },
        [reportError](auto) {
            platform::foundation::print("Request failed");
            reportError();
        });
}

namespace facade {

// All session fields are copied in one locked read, so the caller sees the address, key, token,
// guid, customer id, logging flag and epoch from the same moment.
SessionSnapshot FacadeAccess::snapshot() {
    auto& t = Tolvarenzo::shared();
    std::lock_guard lock(t.mutex_);
    return {t.serverURLString_, t.serverKey_,    t.journeySession_, t.journeyGuid_,
            t.customerId_,      t.needsLogging_, t.journeyEpoch_};
}

// This is the value to pass back to the store calls below, whose writes take effect only while no
// newer journey has been opened.
std::uint64_t FacadeAccess::journeyEpoch() {
    auto& t = Tolvarenzo::shared();
    std::lock_guard lock(t.mutex_);
    return t.journeyEpoch_;
}

// The store runs with mutex_ held, and a std::mutex is not recursive, so it must not call any
// Tolvarenzo accessor that locks it again. On an epoch mismatch nothing is written, and false
// tells the caller its data belonged to a superseded journey.
template <class Store>
bool FacadeAccess::storeIfCurrent(std::uint64_t epoch, Store store) {
    auto& t = Tolvarenzo::shared();
    std::lock_guard lock(t.mutex_);
    if (epoch != t.journeyEpoch_) {
        return false;
    }
    store(t);
    return true;
}

bool FacadeAccess::storeLivenessImage(std::uint64_t epoch, platform::ui::Image image) {
    return storeIfCurrent(epoch, [&](Tolvarenzo& t) { t.livenessImage_ = std::move(image); });
}

bool FacadeAccess::storeLivenessImageId(std::uint64_t epoch, std::string imageId) {
    return storeIfCurrent(epoch, [&](Tolvarenzo& t) { t.livenessImageId_ = std::move(imageId); });
}

bool FacadeAccess::storeImagesIds(std::uint64_t epoch, std::vector<ServerImageDocument> imagesIds) {
    return storeIfCurrent(epoch, [&](Tolvarenzo& t) { t.imagesIds_ = std::move(imagesIds); });
}

bool FacadeAccess::storeScannedDocuments(std::uint64_t epoch,
                                         std::vector<TolvarenzoDocument> documents) {
    return storeIfCurrent(epoch,
                          [&](Tolvarenzo& t) { t.scannedDocuments_ = std::move(documents); });
}

// When the epoch matches, keyIsValid is always written, but the token and guid only when
// journeySession is engaged. The inner optional can carry an absent token; an outer nullopt means
// leave the token and guid alone.
bool FacadeAccess::installJourney(std::uint64_t epoch, bool keyIsValid,
                                  std::optional<std::optional<std::string>> journeySession,
                                  std::optional<std::string> journeyGuid) {
    auto& t = Tolvarenzo::shared();
    std::lock_guard lock(t.mutex_);
    if (epoch != t.journeyEpoch_) {
        return false;
    }
    t.keyIsValid_ = keyIsValid;
    if (journeySession) {
        t.journeySession_ = *journeySession;
        t.journeyGuid_ = std::move(journeyGuid);
    }
    return true;
}

bool FacadeAccess::keyIsValid() {
    auto& t = Tolvarenzo::shared();
    std::lock_guard lock(t.mutex_);
    return t.keyIsValid_;
}

std::optional<TolvarenzoJourneyType> FacadeAccess::journeyType() {
    auto& t = Tolvarenzo::shared();
    std::lock_guard lock(t.mutex_);
    return t.journeyType_;
}

// The token and guid are written without any epoch check, replacing whatever the current journey
// holds.
void FacadeAccess::setJourneySession(std::optional<std::string> token,
                                     std::optional<std::string> journeyGuid) {
    auto& t = Tolvarenzo::shared();
    std::lock_guard lock(t.mutex_);
    t.journeySession_ = std::move(token);
    t.journeyGuid_ = std::move(journeyGuid);
}

// Every setting and journey field is cleared, but the epoch is bumped rather than zeroed, so a
// reply to an opening sent before the reset cannot match a later journey's epoch. The customer id
// is kept as it is.
void FacadeAccess::resetForTesting() {
    auto& t = Tolvarenzo::shared();
    {
        std::lock_guard lock(t.mutex_);
        t.delegate_.reset();
        t.serverKey_.clear();
        t.serverURLString_.reset();
        t.needsLogging_ = false;
        t.scannedDocuments_.reset();
        t.livenessImage_.reset();
        t.livenessImageId_.reset();
        t.imagesIds_.reset();
        t.keyIsValid_ = false;
        t.journeyType_.reset();
        t.journeySession_.reset();
        t.journeyGuid_.reset();
        ++t.journeyEpoch_;
    }
    // The other two shared objects are cleared through their own setDelegate, after mutex_ has
    // been released.
    Tolvarenzo::comply().setDelegate(nullptr);
    Tolvarenzo::closeJourney().setDelegate(nullptr);
}

}  // namespace facade

}  // namespace tolvarenzo
