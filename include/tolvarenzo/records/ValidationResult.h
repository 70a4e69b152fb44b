/*
 * Holds the overall verdict text and the list of checks behind it, filled only through fields() by
 * records::RecordAccess.
 */
#pragma once

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "tolvarenzo/records/ReplyRecord.h"
#include "tolvarenzo/records/ValidationCheck.h"

namespace tolvarenzo {

// The overall verdict of the document checks and the checks themselves.
class ValidationResult {
  public:
    static std::optional<ValidationResult> fromJson(const nlohmann::json& json);
    nlohmann::json toJson() const;

    const std::optional<std::string>& result() const { return result_; }
    const std::optional<std::vector<ValidationCheck>>& validationChecks() const {
        return validationChecks_;
    }

  private:
    friend struct records::RecordAccess;
    ValidationResult() = default;

    static constexpr auto fields() {
        using R = ValidationResult;
        return std::tuple{records::field("result", &R::result_),
                          records::field("validationChecks", &R::validationChecks_)};
    }

    std::optional<std::string> result_;
    // An empty JSON array reads as a present, empty list and writes back as []; a missing or null
    // key leaves it empty and writes no key.
    std::optional<std::vector<ValidationCheck>> validationChecks_;
};

}  // namespace tolvarenzo
