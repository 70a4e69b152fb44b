/*
 * Checks the shared instance's journey token against the strength a call needs: tokenWithText
 * rejects an absent or empty token, and tokenPresent rejects only an absent one.
 */
#include "facade/SessionGate.h"

#include "facade/FacadeAccess.h"
#include "tolvarenzo/platform/foundation/Console.h"

namespace tolvarenzo::facade {

bool passesSessionGate(SessionStrength strength) {
    const auto session = FacadeAccess::snapshot().journeySession;
    const bool passes = session && (strength == SessionStrength::tokenPresent || !session->empty());
    if (!passes) {
        platform::foundation::print(
            "Generate journey session\nCall Tolvarenzo.shared.setSettings(WITH_PARAMETERS)");
    }
    return passes;
}

}  // namespace tolvarenzo::facade
