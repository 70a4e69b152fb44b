/*
 * UploadImageResponse's JSON conversion, with both directions handed to the RecordAccess templates
 * and no logic of its own.
 */
#include "records/UploadImageResponse.h"

namespace tolvarenzo {

std::optional<UploadImageResponse> UploadImageResponse::fromJson(const nlohmann::json& json) {
    return records::RecordAccess::read<UploadImageResponse>(json);
}

nlohmann::json UploadImageResponse::toJson() const {
    return records::RecordAccess::write(*this);
}

}  // namespace tolvarenzo
