/*
 * Converts a JSON value to bytes, either compact or indented by two spaces, and checks whether
 * bytes parse as JSON; serialization failures come back as an error value rather than as an
 * exception.
 */
#include "tolvarenzo/platform/net/JSONSerialization.h"

namespace tolvarenzo::platform::net {

foundation::Result<foundation::Data> JSONSerialization::data(const nlohmann::json& withJSONObject,
                                                             JSONWritingOptions options) {
    try {
        // nlohmann reads an indent of -1 as compact single-line output, so only prettyPrinted adds
        // newlines.
        const int indent = options == JSONWritingOptions::prettyPrinted ? 2 : -1;
        return foundation::dataFromString(
            withJSONObject.dump(indent, ' ', false, nlohmann::json::error_handler_t::strict));
    } catch (const nlohmann::json::exception& error) {
        // The strict handler throws on strings that are not valid UTF-8; the library's error id
        // becomes the error code.
        return foundation::Error{"JSONSerialization", error.id, error.what()};
    }
}

bool JSONSerialization::isValidJSON(const foundation::Data& data) {
    return nlohmann::json::accept(data.begin(), data.end());
}

}  // namespace tolvarenzo::platform::net
