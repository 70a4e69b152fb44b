/*
 * SubscriptionResponse's JSON conversion; both directions go through RecordAccess, which reaches
 * the private field list as a friend.
 */
#include "records/SubscriptionResponse.h"

namespace tolvarenzo {

std::optional<SubscriptionResponse> SubscriptionResponse::fromJson(const nlohmann::json& json) {
    return records::RecordAccess::read<SubscriptionResponse>(json);
}

nlohmann::json SubscriptionResponse::toJson() const {
    return records::RecordAccess::write(*this);
}

}  // namespace tolvarenzo
