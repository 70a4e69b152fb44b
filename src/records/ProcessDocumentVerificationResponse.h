/*
 * Holds the reply's one optional message behind a const getter. The private constructor and the
 * RecordAccess friendship mean new instances come from fromJson, whose read fills message_ from
 * the JSON key "message".
 */
#pragma once

#include <optional>
#include <string>
#include <tuple>

#include <nlohmann/json.hpp>

#include "tolvarenzo/records/ReplyRecord.h"

namespace tolvarenzo {

// The reply to a document-verification step; its message says what comes next.
class ProcessDocumentVerificationResponse {
  public:
    static std::optional<ProcessDocumentVerificationResponse> fromJson(const nlohmann::json& json);
    nlohmann::json toJson() const;

    const std::optional<std::string>& message() const { return message_; }

  private:
    friend struct records::RecordAccess;
    ProcessDocumentVerificationResponse() = default;

    static constexpr auto fields() {
        using R = ProcessDocumentVerificationResponse;
        return std::tuple{records::field("message", &R::message_)};
    }

    std::optional<std::string> message_;
};

}  // namespace tolvarenzo
