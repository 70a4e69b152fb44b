/*
 * Holds the six optional text values of one birth-place entry, read through const getters; there
 * are no setters. Because the default constructor is private, outside code gets an instance only
 * from fromJson, by copying one, or through the friend records::RecordAccess, which can also reach
 * fields(), the list pairing each key with its member. Each getter returns a reference into the
 * object, so it is valid only while that instance lives.
 */
#pragma once

#include <optional>
#include <string>
#include <tuple>

#include <nlohmann/json.hpp>

#include "tolvarenzo/records/ReplyRecord.h"

namespace tolvarenzo {

// Where a person was born, as the civil registry codes it.
class BirthGovern {
  public:
    static std::optional<BirthGovern> fromJson(const nlohmann::json& json);
    nlohmann::json toJson() const;

    const std::optional<std::string>& cityNumber() const { return cityNumber_; }
    const std::optional<std::string>& arabicCityName() const { return arabicCityName_; }
    const std::optional<std::string>& englishCityName() const { return englishCityName_; }
    const std::optional<std::string>& governNumber() const { return governNumber_; }
    const std::optional<std::string>& kadaNumber() const { return kadaNumber_; }
    const std::optional<std::string>& liwaNumber() const { return liwaNumber_; }

  private:
    friend struct records::RecordAccess;
    BirthGovern() = default;

    // Each key is the member's name without the trailing underscore; a new member must be added
    // here as well, or it is paired with no key.
    static constexpr auto fields() {
        using R = BirthGovern;
        return std::tuple{records::field("cityNumber", &R::cityNumber_),
                          records::field("arabicCityName", &R::arabicCityName_),
                          records::field("englishCityName", &R::englishCityName_),
                          records::field("governNumber", &R::governNumber_),
                          records::field("kadaNumber", &R::kadaNumber_),
                          records::field("liwaNumber", &R::liwaNumber_)};
    }

    std::optional<std::string> cityNumber_;
    std::optional<std::string> arabicCityName_;
    std::optional<std::string> englishCityName_;
    std::optional<std::string> governNumber_;
    std::optional<std::string> kadaNumber_;
    std::optional<std::string> liwaNumber_;
};

}  // namespace tolvarenzo
