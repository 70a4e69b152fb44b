#pragma once

#include <nlohmann/json.hpp>

#include "tolvarenzo/platform/foundation/Data.h"
#include "tolvarenzo/platform/foundation/Result.h"

namespace tolvarenzo::platform::net {

enum class JSONWritingOptions { compact, prettyPrinted };

struct JSONSerialization {
    // The JSON text of `object` as UTF-8 bytes; pretty-printed means line breaks and an
    // indent of two blanks per level. Fails (text in the error) when a string in it is not
    // valid UTF-8.
    static foundation::Result<foundation::Data> data(
        const nlohmann::json& withJSONObject,
        JSONWritingOptions options = JSONWritingOptions::prettyPrinted);

    // True when `data` reads as one JSON value of any kind (a bare number or string counts).
    static bool isValidJSON(const foundation::Data& data);
};

}  // namespace tolvarenzo::platform::net
