/*
 * Carries the answer to a name-screening request: its ID, status and status description, all as
 * text read and written through fields() under the ReplyRecord rule.
 */
#pragma once

#include <optional>
#include <string>
#include <tuple>

#include <nlohmann/json.hpp>

#include "tolvarenzo/records/ReplyRecord.h"

namespace tolvarenzo {

// The service's answer to a name-screening request.
class TolvarenzoScreeningResponse {
  public:
    static std::optional<TolvarenzoScreeningResponse> fromJson(const nlohmann::json& json);
    nlohmann::json toJson() const;

    const std::optional<std::string>& requestID() const { return requestID_; }
    // Free text rather than an enumeration, so any status string reads; only a non-string value,
    // such as a number, fails the record.
    const std::optional<std::string>& requestStatus() const { return requestStatus_; }
    const std::optional<std::string>& requestStatusDescription() const {
        return requestStatusDescription_;
    }

  private:
    friend struct records::RecordAccess;
    // Private, so the host gets these records only by reading JSON.
    TolvarenzoScreeningResponse() = default;

    static constexpr auto fields() {
        using R = TolvarenzoScreeningResponse;
        return std::tuple{
            records::field("requestId", &R::requestID_),
            records::field("requestStatus", &R::requestStatus_),
            records::field("requestStatusDescription", &R::requestStatusDescription_)};
    }

    std::optional<std::string> requestID_;
    std::optional<std::string> requestStatus_;
    std::optional<std::string> requestStatusDescription_;
};

}  // namespace tolvarenzo
