#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "tolvarenzo/records/RawValue.h"

namespace tolvarenzo {

// The kinds of identity document the service accepts for a nationality; in JSON a string
// holding the raw text.
enum class NationalityIdTypeName { idCard, passport };

constexpr std::string_view rawValue(NationalityIdTypeName value) {
    return value == NationalityIdTypeName::idCard ? "ID Card" : "Passport";
}

// Exact, case-sensitive match of the whole text.
template <>
inline std::optional<NationalityIdTypeName> fromRawValue<NationalityIdTypeName>(
    std::string_view raw) {
    if (raw == "ID Card") {
        return NationalityIdTypeName::idCard;
    }
    if (raw == "Passport") {
        return NationalityIdTypeName::passport;
    }
    return std::nullopt;
}

}  // namespace tolvarenzo

template <>
struct std::hash<tolvarenzo::NationalityIdTypeName> {
    std::size_t operator()(tolvarenzo::NationalityIdTypeName value) const noexcept {
        return std::hash<std::string_view>{}(tolvarenzo::rawValue(value));
    }
};
