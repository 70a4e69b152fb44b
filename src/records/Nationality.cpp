/*
 * Nationality's JSON round trip, with each direction handed to records::RecordAccess.
 */
#include "tolvarenzo/records/Nationality.h"

namespace tolvarenzo {

std::optional<Nationality> Nationality::fromJson(const nlohmann::json& json) {
    return records::RecordAccess::read<Nationality>(json);
}

nlohmann::json Nationality::toJson() const {
    return records::RecordAccess::write(*this);
}

}  // namespace tolvarenzo
