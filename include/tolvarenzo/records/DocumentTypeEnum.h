/*
 * Converts the three document kinds to and from fixed 64-bit numbers starting at 1, and hashes
 * each kind by its number so it can key unordered containers.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "tolvarenzo/records/RawValue.h"

namespace tolvarenzo {

// The kind of document a document screen is capturing.
enum class DocumentTypeEnum : std::int64_t { id = 1, passport = 2, drivingLicense = 3 };

constexpr std::int64_t rawValue(DocumentTypeEnum value) {
    return static_cast<std::int64_t>(value);
}

template <>
inline std::optional<DocumentTypeEnum> fromRawValue<DocumentTypeEnum>(std::int64_t raw) {
    switch (raw) {
        case 1:
            return DocumentTypeEnum::id;
        case 2:
            return DocumentTypeEnum::passport;
        case 3:
            return DocumentTypeEnum::drivingLicense;
        // Numbering starts at 1, so 0, like 4 or any negative value, has no kind and gives
        // nullopt.
        default:
            return std::nullopt;
    }
}

}  // namespace tolvarenzo

template <>
struct std::hash<tolvarenzo::DocumentTypeEnum> {
    std::size_t operator()(tolvarenzo::DocumentTypeEnum value) const noexcept {
        return std::hash<std::int64_t>{}(tolvarenzo::rawValue(value));
    }
};
