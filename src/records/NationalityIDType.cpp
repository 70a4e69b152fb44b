/*
 * Reads and writes NationalityIDType as JSON by forwarding both calls to records::RecordAccess.
 */
#include "tolvarenzo/records/NationalityIDType.h"

namespace tolvarenzo {

std::optional<NationalityIDType> NationalityIDType::fromJson(const nlohmann::json& json) {
    return records::RecordAccess::read<NationalityIDType>(json);
}

nlohmann::json NationalityIDType::toJson() const {
    return records::RecordAccess::write(*this);
}

}  // namespace tolvarenzo
