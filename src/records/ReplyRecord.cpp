/*
 * Converts between JSON values and the plain types the reply records hold. parseJson turns text
 * into a value, the read helpers each take one JSON value and yield a typed optional, and
 * writeFloat builds a float's JSON form. The readers return nullopt for a value of the wrong kind
 * or one that does not fit, so a record can treat any bad field the same way.
 */
#include "tolvarenzo/records/ReplyRecord.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace tolvarenzo::records {

std::optional<nlohmann::json> parseJson(std::string_view text) {
    try {
        // With exceptions off, bad text comes back as a discarded value instead of a throw; the
        // catch covers other library exceptions, so every failure ends as nullopt.
        auto json = nlohmann::json::parse(text.begin(), text.end(), nullptr,
                                          /*allow_exceptions=*/false);
        if (json.is_discarded()) {
            return std::nullopt;
        }
        return json;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> readString(const nlohmann::json& json) {
    if (!json.is_string()) {
        return std::nullopt;
    }
    return json.get_ref<const std::string&>();
}

std::optional<bool> readBool(const nlohmann::json& json) {
    if (!json.is_boolean()) {
        return std::nullopt;
    }
    return json.get<bool>();
}

std::optional<std::int64_t> readInt64(const nlohmann::json& json) {
    if (json.is_number_unsigned()) {
        const auto value = json.get<std::uint64_t>();
        // 2^63 arrives as the unsigned 9223372036854775808, which is above the signed maximum and
        // yields nullopt.
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(value);
    }
    if (json.is_number_integer()) {
        return json.get<std::int64_t>();
    }
    if (!json.is_number_float()) {
        return std::nullopt;
    }
    // 5.0 or 1e2 is a whole number; the range check keeps the cast defined.
    const double value = json.get<double>();
    // 2^63 is exact as a double while the signed maximum is not, so the upper test is >= and −2^63
    // itself still passes; 5.5 fails the trunc test.
    constexpr double limit = 9223372036854775808.0;  // 2^63
    if (!std::isfinite(value) || std::trunc(value) != value || value < -limit || value >= limit) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(value);
}

std::optional<float> readFloat(const nlohmann::json& json) {
    if (!json.is_number()) {
        return std::nullopt;
    }
    const double value = json.get<double>();
    // Numbers at or past this bound would round to infinity: they do not fit a float.
    static const double bound = std::ldexp(1.0, 128) * (1.0 - std::ldexp(1.0, -25));
    if (!std::isfinite(value) || std::fabs(value) >= bound) {
        return std::nullopt;
    }
    return static_cast<float>(value);
}

nlohmann::json writeFloat(float value) {
    if (!std::isfinite(value)) {
        // nlohmann::json dumps a non-finite number as null.
        return nlohmann::json(static_cast<double>(value));
    }
    char text[32];
    // to_chars gives the shortest digits that read back as the same float, so 0.1f is stored as
    // the double 0.1 and not as its widened value 0.10000000149011612.
    const auto written = std::to_chars(text, text + sizeof text, value);
    double shortest = 0;
    if (written.ec != std::errc() ||
        std::from_chars(text, written.ptr, shortest).ec != std::errc()) {
        return nlohmann::json(static_cast<double>(value));
    }
    return nlohmann::json(shortest);
}

}  // namespace tolvarenzo::records
