#pragma once

#include <optional>
#include <string>
#include <tuple>

#include <nlohmann/json.hpp>

#include "tolvarenzo/records/ReplyRecord.h"

namespace tolvarenzo {

// The reply to an image upload: the identifier the service gave the image.
struct UploadImageResponse {
    std::optional<std::string> imageId;

    static std::optional<UploadImageResponse> fromJson(const nlohmann::json& json);
    nlohmann::json toJson() const;

  private:
    friend struct records::RecordAccess;

    static constexpr auto fields() {
        using R = UploadImageResponse;
        return std::tuple{records::field("imageId", &R::imageId)};
    }
};

}  // namespace tolvarenzo
