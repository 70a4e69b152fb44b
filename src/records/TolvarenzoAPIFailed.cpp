/*
 * TolvarenzoAPIFailed's JSON conversion, with both ways delegated to RecordAccess and the type's
 * private field list.
 */
#include "records/TolvarenzoAPIFailed.h"

namespace tolvarenzo {

std::optional<TolvarenzoAPIFailed> TolvarenzoAPIFailed::fromJson(const nlohmann::json& json) {
    return records::RecordAccess::read<TolvarenzoAPIFailed>(json);
}

nlohmann::json TolvarenzoAPIFailed::toJson() const {
    return records::RecordAccess::write(*this);
}

}  // namespace tolvarenzo
