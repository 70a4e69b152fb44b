/*
 * Holds the nationality-list reply as three optionals; the private default constructor and the
 * friend records::RecordAccess mean outside code gets one only from fromJson or a copy, and no
 * setter can change it afterwards.
 */
#pragma once

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "tolvarenzo/records/Nationality.h"
#include "tolvarenzo/records/ReplyRecord.h"

namespace tolvarenzo {

// The service's list of nationalities.
class GetNationalities {
  public:
    static std::optional<GetNationalities> fromJson(const nlohmann::json& json);
    nlohmann::json toJson() const;

    // An absent list and an empty list are different values; the reference points into this object
    // and is valid only while it lives.
    const std::optional<std::vector<Nationality>>& nationalities() const { return nationalities_; }
    const std::optional<bool>& isSuccess() const { return isSuccess_; }
    const std::optional<std::vector<std::string>>& errors() const { return errors_; }

  private:
    friend struct records::RecordAccess;
    GetNationalities() = default;

    static constexpr auto fields() {
        using R = GetNationalities;
        return std::tuple{records::field("nationalities", &R::nationalities_),
                          records::field("isSuccess", &R::isSuccess_),
                          records::field("errors", &R::errors_)};
    }

    std::optional<std::vector<Nationality>> nationalities_;
    std::optional<bool> isSuccess_;
    std::optional<std::vector<std::string>> errors_;
};

}  // namespace tolvarenzo
