#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "tolvarenzo/records/RawValue.h"

namespace tolvarenzo {

// The kit's failures as the delegates receive them. The raw value is the case's position,
// which is also its code as a platform error.
enum class TolvarenzoError {
    failedToCreateSession,
    nonValidServerURL,
    emptyServerURL,
    severURLIsNil,
    createJourneyError,
    journeyIsNotGenerated,
    complyError,
    failedToUploadImage,
    idDocumentVerificationError,
    cameraAccessDenied,
    serverError,
    imageLoadingError,
    emptyScreeningNameError,
    // The camera is allowed but cannot be used: there is none, or its pictures cannot be
    // opened (a missing or unreadable file, a device that gives no frames).
    cameraUnavailable,
};

inline std::int64_t rawValue(TolvarenzoError error) {
    return static_cast<std::int64_t>(error);
}

template <>
inline std::optional<TolvarenzoError> fromRawValue<TolvarenzoError>(std::int64_t raw) {
    if (raw < 0 || raw > static_cast<std::int64_t>(TolvarenzoError::cameraUnavailable)) {
        return std::nullopt;
    }
    return static_cast<TolvarenzoError>(raw);
}

}  // namespace tolvarenzo

template <>
struct std::hash<tolvarenzo::TolvarenzoError> {
    std::size_t operator()(tolvarenzo::TolvarenzoError error) const noexcept {
        return std::hash<std::int64_t>()(tolvarenzo::rawValue(error));
    }
};
