/*
 * Forwards ImageMatchingResponse's fromJson and toJson to records::RecordAccess, which does the
 * JSON reading and writing.
 */
#include "tolvarenzo/records/ImageMatchingResponse.h"

namespace tolvarenzo {

std::optional<ImageMatchingResponse> ImageMatchingResponse::fromJson(const nlohmann::json& json) {
    return records::RecordAccess::read<ImageMatchingResponse>(json);
}

nlohmann::json ImageMatchingResponse::toJson() const {
    return records::RecordAccess::write(*this);
}

}  // namespace tolvarenzo
