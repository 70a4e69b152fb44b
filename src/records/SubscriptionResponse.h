/*
 * Declares the journey-creation reply as five optional fields, plus a private list that pairs each
 * field with its JSON key. RecordAccess is a friend and reads that list for fromJson and toJson.
 * The strings here are therefore the exact keys read and written, and "isSubscriped" must keep
 * that spelling.
 */
#pragma once

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "tolvarenzo/records/ReplyRecord.h"

namespace tolvarenzo {

// The reply to journey creation. "isSubscriped" is the key as the service spells it.
struct SubscriptionResponse {
    std::optional<bool> isSubscriped;
    std::optional<std::string> token;
    std::optional<bool> isSuccess;
    std::optional<std::vector<std::string>> errors;
    std::optional<std::string> journeyGuid;

    static std::optional<SubscriptionResponse> fromJson(const nlohmann::json& json);
    nlohmann::json toJson() const;

  private:
    friend struct records::RecordAccess;

    static constexpr auto fields() {
        using R = SubscriptionResponse;
        return std::tuple{
            records::field("isSubscriped", &R::isSubscriped), records::field("token", &R::token),
            records::field("isSuccess", &R::isSuccess), records::field("errors", &R::errors),
            records::field("journeyGuid", &R::journeyGuid)};
    }
};

}  // namespace tolvarenzo
