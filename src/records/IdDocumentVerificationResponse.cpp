/*
 * Converts IdDocumentVerificationResponse to and from JSON via records::RecordAccess, which as a
 * friend reaches the private constructor and members.
 */
#include "records/IdDocumentVerificationResponse.h"

namespace tolvarenzo {

std::optional<IdDocumentVerificationResponse> IdDocumentVerificationResponse::fromJson(
    const nlohmann::json& json) {
    return records::RecordAccess::read<IdDocumentVerificationResponse>(json);
}

nlohmann::json IdDocumentVerificationResponse::toJson() const {
    return records::RecordAccess::write(*this);
}

}  // namespace tolvarenzo
