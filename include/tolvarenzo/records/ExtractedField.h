/*
 * Holds one name/value pair of optional text that cannot be changed once made; since the default
 * constructor is private and only records::RecordAccess is a friend, outside code gets one through
 * fromJson or by copying.
 */
#pragma once

#include <optional>
#include <string>
#include <tuple>

#include <nlohmann/json.hpp>

#include "tolvarenzo/records/ReplyRecord.h"

namespace tolvarenzo {

// One value the service read from the document.
class ExtractedField {
  public:
    static std::optional<ExtractedField> fromJson(const nlohmann::json& json);
    nlohmann::json toJson() const;

    const std::optional<std::string>& name() const { return name_; }
    const std::optional<std::string>& value() const { return value_; }

  private:
    friend struct records::RecordAccess;
    ExtractedField() = default;

    static constexpr auto fields() {
        using R = ExtractedField;
        // Both keys equal the member names without the underscore.
        return std::tuple{records::field("name", &R::name_), records::field("value", &R::value_)};
    }

    std::optional<std::string> name_;
    std::optional<std::string> value_;
};

}  // namespace tolvarenzo
