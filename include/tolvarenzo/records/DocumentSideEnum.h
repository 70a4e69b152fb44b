/*
 * Maps the two document sides to fixed 64-bit numbers and back, and hashes each side by that
 * number.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "tolvarenzo/records/RawValue.h"

namespace tolvarenzo {

// The side of a document.
enum class DocumentSideEnum : std::int64_t { front = 0, back = 1 };

constexpr std::int64_t rawValue(DocumentSideEnum value) {
    return static_cast<std::int64_t>(value);
}

template <>
inline std::optional<DocumentSideEnum> fromRawValue<DocumentSideEnum>(std::int64_t raw) {
    // Any number other than 0 or 1, such as 2 or -1, gives nullopt, so a new side needs its own
    // case here.
    switch (raw) {
        case 0:
            return DocumentSideEnum::front;
        case 1:
            return DocumentSideEnum::back;
        default:
            return std::nullopt;
    }
}

}  // namespace tolvarenzo

template <>
struct std::hash<tolvarenzo::DocumentSideEnum> {
    std::size_t operator()(tolvarenzo::DocumentSideEnum value) const noexcept {
        return std::hash<std::int64_t>{}(tolvarenzo::rawValue(value));
    }
};
