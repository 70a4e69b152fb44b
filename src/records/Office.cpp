/*
 * Office is converted to and from JSON entirely by records::RecordAccess.
 */
#include "tolvarenzo/records/Office.h"

namespace tolvarenzo {

std::optional<Office> Office::fromJson(const nlohmann::json& json) {
    return records::RecordAccess::read<Office>(json);
}

nlohmann::json Office::toJson() const {
    return records::RecordAccess::write(*this);
}

}  // namespace tolvarenzo
