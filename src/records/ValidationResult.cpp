/*
 * ValidationResult's JSON conversion, with reading and writing passed straight to RecordAccess.
 */
#include "tolvarenzo/records/ValidationResult.h"

namespace tolvarenzo {

std::optional<ValidationResult> ValidationResult::fromJson(const nlohmann::json& json) {
    return records::RecordAccess::read<ValidationResult>(json);
}

nlohmann::json ValidationResult::toJson() const {
    return records::RecordAccess::write(*this);
}

}  // namespace tolvarenzo
