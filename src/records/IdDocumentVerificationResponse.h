/*
 * Holds the document-verification reply as three optional members: a nested result, a success flag
 * and a list of errors. Each is exposed only through a const getter. The constructor is private
 * and RecordAccess is a friend, so new instances are built through RecordAccess, as fromJson does.
 * fields() names the JSON keys that RecordAccess reads and writes for each member.
 */
#pragma once

#include <optional>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/TolvarenzoAPIError.h"
#include "tolvarenzo/records/ReplyRecord.h"
#include "tolvarenzo/records/TolvarenzoDocumentVerificationResponse.h"

namespace tolvarenzo {

// The envelope of the document-verification result.
class IdDocumentVerificationResponse {
  public:
    static std::optional<IdDocumentVerificationResponse> fromJson(const nlohmann::json& json);
    nlohmann::json toJson() const;

    const std::optional<TolvarenzoDocumentVerificationResponse>& response() const {
        return response_;
    }
    const std::optional<bool>& isSuccess() const { return isSuccess_; }
    const std::optional<std::vector<TolvarenzoAPIError>>& errors() const { return errors_; }

  private:
    friend struct records::RecordAccess;
    IdDocumentVerificationResponse() = default;

    // Each entry pairs a JSON key with a member pointer; the keys are the member names without the
    // trailing underscore.
    static constexpr auto fields() {
        using R = IdDocumentVerificationResponse;
        return std::tuple{records::field("response", &R::response_),
                          records::field("isSuccess", &R::isSuccess_),
                          records::field("errors", &R::errors_)};
    }

    std::optional<TolvarenzoDocumentVerificationResponse> response_;
    std::optional<bool> isSuccess_;
    std::optional<std::vector<TolvarenzoAPIError>> errors_;
};

}  // namespace tolvarenzo
