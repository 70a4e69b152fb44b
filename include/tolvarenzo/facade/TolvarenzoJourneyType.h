#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "tolvarenzo/records/RawValue.h"

namespace tolvarenzo {

// The kind of journey the host opens (stored only; the service is always asked for a new one).
// `new_` is the case the design calls `new`, a reserved word here.
enum class TolvarenzoJourneyType : std::int64_t { unknown = 0, new_ = 1, update = 2 };

inline std::int64_t rawValue(TolvarenzoJourneyType type) {
    return static_cast<std::int64_t>(type);
}

template <>
inline std::optional<TolvarenzoJourneyType> fromRawValue<TolvarenzoJourneyType>(std::int64_t raw) {
    if (raw < 0 || raw > 2) {
        return std::nullopt;
    }
    return static_cast<TolvarenzoJourneyType>(raw);
}

}  // namespace tolvarenzo

template <>
struct std::hash<tolvarenzo::TolvarenzoJourneyType> {
    std::size_t operator()(tolvarenzo::TolvarenzoJourneyType type) const noexcept {
        return std::hash<std::int64_t>()(tolvarenzo::rawValue(type));
    }
};
