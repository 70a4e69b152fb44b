/*
 * Converts ProcessDocumentVerificationResponse to and from JSON through records::RecordAccess, the
 * friend that can build it despite its private constructor.
 */
#include "records/ProcessDocumentVerificationResponse.h"

namespace tolvarenzo {

std::optional<ProcessDocumentVerificationResponse> ProcessDocumentVerificationResponse::fromJson(
    const nlohmann::json& json) {
    return records::RecordAccess::read<ProcessDocumentVerificationResponse>(json);
}

nlohmann::json ProcessDocumentVerificationResponse::toJson() const {
    return records::RecordAccess::write(*this);
}

}  // namespace tolvarenzo
