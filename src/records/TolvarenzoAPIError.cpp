/*
 * TolvarenzoAPIError's JSON conversion in both directions, delegated to RecordAccess, which
 * reaches the private members as a friend.
 */
#include "records/TolvarenzoAPIError.h"

namespace tolvarenzo {

std::optional<TolvarenzoAPIError> TolvarenzoAPIError::fromJson(const nlohmann::json& json) {
    return records::RecordAccess::read<TolvarenzoAPIError>(json);
}

nlohmann::json TolvarenzoAPIError::toJson() const {
    return records::RecordAccess::write(*this);
}

}  // namespace tolvarenzo
