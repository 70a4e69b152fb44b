/*
 * Holds the face-match result as two optionals; unlike the other reply records it has setters, so
 * a caller can change or clear either value after the record is made.
 */
#pragma once

#include <optional>
#include <tuple>
#include <utility>

#include <nlohmann/json.hpp>

#include "tolvarenzo/records/ReplyRecord.h"

namespace tolvarenzo {

// Whether the liveness photograph matches the document's front side.
class ImageMatchingResponse {
  public:
    static std::optional<ImageMatchingResponse> fromJson(const nlohmann::json& json);
    nlohmann::json toJson() const;

    const std::optional<bool>& isIdentical() const { return isIdentical_; }
    const std::optional<float>& confidence() const { return confidence_; }

    // Passing std::nullopt clears a value; the setters accept any float, with no range check on
    // confidence.
    void setIsIdentical(std::optional<bool> value) { isIdentical_ = std::move(value); }
    void setConfidence(std::optional<float> value) { confidence_ = std::move(value); }

  private:
    friend struct records::RecordAccess;
    ImageMatchingResponse() = default;

    static constexpr auto fields() {
        using R = ImageMatchingResponse;
        return std::tuple{records::field("isIdentical", &R::isIdentical_),
                          records::field("confidence", &R::confidence_)};
    }

    std::optional<bool> isIdentical_;
    std::optional<float> confidence_;
};

}  // namespace tolvarenzo
