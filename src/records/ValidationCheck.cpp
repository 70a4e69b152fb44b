/*
 * ValidationCheck's JSON conversion; reading and writing are each one call into RecordAccess.
 */
#include "tolvarenzo/records/ValidationCheck.h"

namespace tolvarenzo {

std::optional<ValidationCheck> ValidationCheck::fromJson(const nlohmann::json& json) {
    return records::RecordAccess::read<ValidationCheck>(json);
}

nlohmann::json ValidationCheck::toJson() const {
    return records::RecordAccess::write(*this);
}

}  // namespace tolvarenzo
