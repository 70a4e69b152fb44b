/*
 * SocialStatus's JSON conversion, with both directions handed to the shared RecordAccess read and
 * write.
 */
#include "tolvarenzo/records/SocialStatus.h"

namespace tolvarenzo {

std::optional<SocialStatus> SocialStatus::fromJson(const nlohmann::json& json) {
    return records::RecordAccess::read<SocialStatus>(json);
}

nlohmann::json SocialStatus::toJson() const {
    return records::RecordAccess::write(*this);
}

}  // namespace tolvarenzo
