/*
 * Both JSON directions for ExtractedField go through records::RecordAccess; toJson writes the
 * current values without changing them.
 */
#include "tolvarenzo/records/ExtractedField.h"

namespace tolvarenzo {

std::optional<ExtractedField> ExtractedField::fromJson(const nlohmann::json& json) {
    return records::RecordAccess::read<ExtractedField>(json);
}

nlohmann::json ExtractedField::toJson() const {
    return records::RecordAccess::write(*this);
}

}  // namespace tolvarenzo
