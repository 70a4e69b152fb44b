/*
 * Converts CloseJourneyResponse to and from JSON through records::RecordAccess, which maps its one
 * optional field under the key "status".
 */
#include "records/CloseJourneyResponse.h"

namespace tolvarenzo {

std::optional<CloseJourneyResponse> CloseJourneyResponse::fromJson(const nlohmann::json& json) {
    return records::RecordAccess::read<CloseJourneyResponse>(json);
}

nlohmann::json CloseJourneyResponse::toJson() const {
    return records::RecordAccess::write(*this);
}

}  // namespace tolvarenzo
