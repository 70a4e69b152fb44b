#pragma once

#include <cstdint>
#include <optional>
#include <string>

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
    std::uint64_t serviceGeneration = 0;
};

// The kit's own access to the shared instance's internal state.
struct FacadeAccess {
    static SessionSnapshot snapshot();

    // Installs the outcome of a journey opening unless the address or key changed since the
    // opening was sent. Returns whether it was installed.
    static bool installJourney(std::uint64_t serviceGeneration, bool keyIsValid,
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
};

}  // namespace tolvarenzo::facade
