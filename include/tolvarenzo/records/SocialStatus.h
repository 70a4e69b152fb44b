/*
 * Holds a person's registry social status: names in two languages plus a status number and name,
 * all as text. Only records::RecordAccess fills it, through fields() and the private default
 * constructor; the host reads it through the getters.
 */
#pragma once

#include <optional>
#include <string>
#include <tuple>

#include <nlohmann/json.hpp>

#include "tolvarenzo/records/ReplyRecord.h"

namespace tolvarenzo {

// A person's social status in the civil registry.
class SocialStatus {
  public:
    static std::optional<SocialStatus> fromJson(const nlohmann::json& json);
    nlohmann::json toJson() const;

    const std::optional<std::string>& englishName() const { return englishName_; }
    const std::optional<std::string>& arabicName() const { return arabicName_; }
    const std::optional<std::string>& statusNumber() const { return statusNumber_; }
    const std::optional<std::string>& statusName() const { return statusName_; }

  private:
    friend struct records::RecordAccess;
    SocialStatus() = default;

    // Read in this order, stopping at the first key whose value is not a JSON string; the record
    // is then dropped whole.
    static constexpr auto fields() {
        using R = SocialStatus;
        return std::tuple{records::field("englishName", &R::englishName_),
                          records::field("arabicName", &R::arabicName_),
                          records::field("statusNumber", &R::statusNumber_),
                          records::field("statusName", &R::statusName_)};
    }

    std::optional<std::string> englishName_;
    std::optional<std::string> arabicName_;
    std::optional<std::string> statusNumber_;
    std::optional<std::string> statusName_;
};

}  // namespace tolvarenzo
