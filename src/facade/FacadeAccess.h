#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tolvarenzo/facade/Tolvarenzo.h"

namespace tolvarenzo::facade {

// The facade's session state as one request sees it: read once, under the facade's lock,
// when the request is built.
struct SessionSnapshot {
    std::optional<std::string> serverURLString;
    std::string serverKey;
    std::optional<std::string> journeySession;
    std::optional<std::string> journeyGuid;
    std::string customerId;
    bool needsLogging = false;
    // The journey these values belong to (see FacadeAccess::journeyEpoch).
    std::uint64_t journeyEpoch = 0;
};

// The kit's own access to the shared instance's internal state.
struct FacadeAccess {
    static SessionSnapshot snapshot();

    // The journey open now. Every setSettings starts a new one (its opening clears what the
    // flows stored). A flow takes the epoch when it starts and stores its results through
    // the store functions below, which store nothing (and return false) once a newer
    // opening has begun: a late result of an older journey never lands in the new one.
    static std::uint64_t journeyEpoch();
    static bool storeLivenessImage(std::uint64_t epoch, platform::ui::Image image);
    static bool storeLivenessImageId(std::uint64_t epoch, std::string imageId);
    static bool storeImagesIds(std::uint64_t epoch, std::vector<ServerImageDocument> imagesIds);
    static bool storeScannedDocuments(std::uint64_t epoch,
                                      std::vector<TolvarenzoDocument> documents);

    // Installs the outcome of the opening of journey `epoch` unless a newer opening has
    // begun since. Returns whether it was installed.
    static bool installJourney(std::uint64_t epoch, bool keyIsValid,
                               std::optional<std::optional<std::string>> journeySession,
                               std::optional<std::string> journeyGuid);
    static bool keyIsValid();
    static std::optional<TolvarenzoJourneyType> journeyType();

    // For tests: puts the shared instance, and the delegates of the entry objects, back to
    // their initial state (the customer identifier stays, as it does for the process).
    static void resetForTesting();
    // For tests: a session without opening a journey.
    static void setJourneySession(std::optional<std::string> token,
                                  std::optional<std::string> journeyGuid = {});

  private:
    // Runs `store` on the shared instance, under its lock, if `epoch` is the journey open now.
    template <class Store>
    static bool storeIfCurrent(std::uint64_t epoch, Store store);
};

}  // namespace tolvarenzo::facade
