/*
 * Converts BirthGovern to and from JSON by handing both directions to records::RecordAccess;
 * fromJson returns the optional that read produces.
 */
#include "tolvarenzo/records/BirthGovern.h"

namespace tolvarenzo {

std::optional<BirthGovern> BirthGovern::fromJson(const nlohmann::json& json) {
    return records::RecordAccess::read<BirthGovern>(json);
}

nlohmann::json BirthGovern::toJson() const {
    return records::RecordAccess::write(*this);
}

}  // namespace tolvarenzo
