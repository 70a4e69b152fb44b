/*
 * Carries the verification outcome: extracted fields, a nested ValidationResult and the service's
 * IDs for the front and back images. Reading walks down into ValidationResult and each
 * ValidationCheck, so a type mismatch at any depth yields no response at all. decodeRecord takes
 * reply bytes through parseJson to fromJson.
 */
#pragma once

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "tolvarenzo/records/ExtractedField.h"
#include "tolvarenzo/records/ReplyRecord.h"
#include "tolvarenzo/records/ValidationResult.h"

namespace tolvarenzo {

// The outcome of document verification as the host receives it.
class TolvarenzoDocumentVerificationResponse {
  public:
    static std::optional<TolvarenzoDocumentVerificationResponse> fromJson(
        const nlohmann::json& json);
    nlohmann::json toJson() const;

    const std::optional<std::vector<ExtractedField>>& extractedFields() const {
        return extractedFields_;
    }
    const std::optional<ValidationResult>& validationResult() const { return validationResult_; }
    const std::optional<std::string>& frontImageID() const { return frontImageID_; }
    const std::optional<std::string>& backImageID() const { return backImageID_; }

  private:
    friend struct records::RecordAccess;
    TolvarenzoDocumentVerificationResponse() = default;

    static constexpr auto fields() {
        using R = TolvarenzoDocumentVerificationResponse;
        return std::tuple{records::field("extractedFields", &R::extractedFields_),
                          records::field("validationResult", &R::validationResult_),
                          records::field("frontImageId", &R::frontImageID_),
                          records::field("backImageId", &R::backImageID_)};
    }

    std::optional<std::vector<ExtractedField>> extractedFields_;
    std::optional<ValidationResult> validationResult_;
    std::optional<std::string> frontImageID_;
    std::optional<std::string> backImageID_;
};

}  // namespace tolvarenzo
