#pragma once

#include <optional>
#include <string>
#include <tuple>

#include <nlohmann/json.hpp>

#include "tolvarenzo/records/ReplyRecord.h"

namespace tolvarenzo {

// The reply to journey closing; any record read counts as success.
struct CloseJourneyResponse {
    std::optional<std::string> status;

    static std::optional<CloseJourneyResponse> fromJson(const nlohmann::json& json);
    nlohmann::json toJson() const;

  private:
    friend struct records::RecordAccess;

    static constexpr auto fields() {
        using R = CloseJourneyResponse;
        return std::tuple{records::field("status", &R::status)};
    }
};

}  // namespace tolvarenzo
