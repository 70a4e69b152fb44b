/*
 * Gives the host the single process-wide documents entry object.
 */
#include "tolvarenzo/capture/TolvarenzoDocuments.h"
#include "tolvarenzo/facade/Tolvarenzo.h"

namespace tolvarenzo {

TolvarenzoDocuments& Tolvarenzo::documentsCheck() {
    return TolvarenzoDocuments::instance();
}

}  // namespace tolvarenzo
