/*
 * Gives the facade the single process-wide liveness check object.
 */
#include "tolvarenzo/facade/Tolvarenzo.h"
#include "tolvarenzo/liveness/TolvarenzoLivenessCheck.h"

namespace tolvarenzo {

TolvarenzoLivenessCheck& Tolvarenzo::livenessCheck() { return TolvarenzoLivenessCheck::instance(); }

}  // namespace tolvarenzo
