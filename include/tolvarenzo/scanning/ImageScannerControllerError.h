#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "tolvarenzo/platform/foundation/Error.h"

namespace tolvarenzo {

// The failures of the document scanning core.
enum class ImageScannerControllerError { authorization, inputDevice, capture, ciImageCreation };

// The text for people; never empty.
std::string errorDescription(ImageScannerControllerError error);

// Failure reports carry platform errors; a scanner error travels as one in this domain, with
// the case as its code and errorDescription() as its text.
inline constexpr const char* imageScannerControllerErrorDomain =
    "tolvarenzo.ImageScannerControllerError";
platform::foundation::Error makeError(ImageScannerControllerError error);
// The scanner error an error stands for; nullopt for any other error.
std::optional<ImageScannerControllerError> imageScannerControllerError(
    const platform::foundation::Error& error);

}  // namespace tolvarenzo

template <>
struct std::hash<tolvarenzo::ImageScannerControllerError> {
    std::size_t operator()(tolvarenzo::ImageScannerControllerError error) const noexcept {
        return std::hash<int>{}(static_cast<int>(error));
    }
};
