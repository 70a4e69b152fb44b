/*
 * Holds one document check as three strings (its name, value and result), filled only through
 * fields() by records::RecordAccess.
 */
#pragma once

#include <optional>
#include <string>
#include <tuple>

#include <nlohmann/json.hpp>

#include "tolvarenzo/records/ReplyRecord.h"

namespace tolvarenzo {

// One check of the document.
class ValidationCheck {
  public:
    static std::optional<ValidationCheck> fromJson(const nlohmann::json& json);
    nlohmann::json toJson() const;

    const std::optional<std::string>& name() const { return name_; }
    // Always text: a JSON true or 3 here fails this check, and with it the enclosing
    // ValidationResult and verification response.
    const std::optional<std::string>& value() const { return value_; }
    const std::optional<std::string>& result() const { return result_; }

  private:
    friend struct records::RecordAccess;
    ValidationCheck() = default;

    static constexpr auto fields() {
        using R = ValidationCheck;
        return std::tuple{records::field("name", &R::name_), records::field("value", &R::value_),
                          records::field("result", &R::result_)};
    }

    std::optional<std::string> name_;
    std::optional<std::string> value_;
    std::optional<std::string> result_;
};

}  // namespace tolvarenzo
