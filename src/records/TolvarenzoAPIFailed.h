#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include <nlohmann/json.hpp>

#include "tolvarenzo/records/ReplyRecord.h"

namespace tolvarenzo {

// The failure value of the request road. "code" is handled before "description".
struct TolvarenzoAPIFailed {
    std::optional<std::int64_t> code;
    std::optional<std::string> alert;

    static std::optional<TolvarenzoAPIFailed> fromJson(const nlohmann::json& json);
    nlohmann::json toJson() const;

  private:
    friend struct records::RecordAccess;

    static constexpr auto fields() {
        using R = TolvarenzoAPIFailed;
        return std::tuple{records::field("code", &R::code),
                          records::field("description", &R::alert)};
    }
};

}  // namespace tolvarenzo
