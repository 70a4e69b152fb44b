/*
 * TolvarenzoScreeningResponse's JSON conversion, each direction a single call into the shared
 * RecordAccess read and write templates.
 */
#include "tolvarenzo/records/TolvarenzoScreeningResponse.h"

namespace tolvarenzo {

std::optional<TolvarenzoScreeningResponse> TolvarenzoScreeningResponse::fromJson(
    const nlohmann::json& json) {
    return records::RecordAccess::read<TolvarenzoScreeningResponse>(json);
}

nlohmann::json TolvarenzoScreeningResponse::toJson() const {
    return records::RecordAccess::write(*this);
}

}  // namespace tolvarenzo
