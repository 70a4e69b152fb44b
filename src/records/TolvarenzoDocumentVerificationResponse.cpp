/*
 * TolvarenzoDocumentVerificationResponse's JSON conversion; fromJson returns whatever
 * RecordAccess::read yields, nullopt included, and toJson returns what RecordAccess::write builds.
 */
#include "tolvarenzo/records/TolvarenzoDocumentVerificationResponse.h"

namespace tolvarenzo {

std::optional<TolvarenzoDocumentVerificationResponse>
TolvarenzoDocumentVerificationResponse::fromJson(const nlohmann::json& json) {
    return records::RecordAccess::read<TolvarenzoDocumentVerificationResponse>(json);
}

nlohmann::json TolvarenzoDocumentVerificationResponse::toJson() const {
    return records::RecordAccess::write(*this);
}

}  // namespace tolvarenzo
