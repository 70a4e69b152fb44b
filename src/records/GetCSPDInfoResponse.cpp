/*
 * GetCSPDInfoResponse is read from and written to JSON by records::RecordAccess; fromJson and
 * toJson only forward to it.
 */
#include "tolvarenzo/records/GetCSPDInfoResponse.h"

namespace tolvarenzo {

std::optional<GetCSPDInfoResponse> GetCSPDInfoResponse::fromJson(const nlohmann::json& json) {
    return records::RecordAccess::read<GetCSPDInfoResponse>(json);
}

nlohmann::json GetCSPDInfoResponse::toJson() const {
    return records::RecordAccess::write(*this);
}

}  // namespace tolvarenzo
