/*
 * Declares one error item whose fields are private and exposed read-only through accessors. The
 * default constructor is private too, so outside code gets an instance from fromJson or by
 * copying. The JSON key "description" maps to errorDescription_, while "code" keeps its own name.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include <nlohmann/json.hpp>

#include "tolvarenzo/records/ReplyRecord.h"

namespace tolvarenzo {

// One error item of the document-verification reply.
class TolvarenzoAPIError {
  public:
    static std::optional<TolvarenzoAPIError> fromJson(const nlohmann::json& json);
    nlohmann::json toJson() const;

    const std::optional<std::int64_t>& code() const { return code_; }
    const std::optional<std::string>& errorDescription() const { return errorDescription_; }

  private:
    friend struct records::RecordAccess;
    TolvarenzoAPIError() = default;

    static constexpr auto fields() {
        using R = TolvarenzoAPIError;
        return std::tuple{records::field("code", &R::code_),
                          records::field("description", &R::errorDescription_)};
    }

    std::optional<std::int64_t> code_;
    std::optional<std::string> errorDescription_;
};

}  // namespace tolvarenzo
