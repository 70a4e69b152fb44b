/*
 * JSON conversion for GetNationalities, with records::RecordAccess doing the reading and writing
 * in both directions.
 */
#include "tolvarenzo/records/GetNationalities.h"

namespace tolvarenzo {

std::optional<GetNationalities> GetNationalities::fromJson(const nlohmann::json& json) {
    return records::RecordAccess::read<GetNationalities>(json);
}

nlohmann::json GetNationalities::toJson() const {
    return records::RecordAccess::write(*this);
}

}  // namespace tolvarenzo
