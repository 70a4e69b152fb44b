/*
 * Turns scanner error values into messages and into platform errors of the scanner's domain, with
 * the value as the code, and reads such errors back.
 */
#include "tolvarenzo/scanning/ImageScannerControllerError.h"

namespace tolvarenzo {

std::string errorDescription(ImageScannerControllerError error) {
    switch (error) {
        case ImageScannerControllerError::authorization:
            return "Failed to get the user's authorization for camera.";
        case ImageScannerControllerError::inputDevice:
            return "Could not setup input device.";
        case ImageScannerControllerError::capture:
            return "Could not capture picture.";
        case ImageScannerControllerError::ciImageCreation:
            return "Internal Error - Could not create CIImage";
    }
    // Reached only by values outside the four cases, which get the capture message.
    return "Could not capture picture.";
}

platform::foundation::Error makeError(ImageScannerControllerError error) {
    return {imageScannerControllerErrorDomain, static_cast<std::int64_t>(error),
            errorDescription(error)};
}

std::optional<ImageScannerControllerError> imageScannerControllerError(
    const platform::foundation::Error& error) {
    // Another domain or a code outside 0–3 gives no value.
    if (error.domain != imageScannerControllerErrorDomain || error.code < 0 || error.code > 3) {
        return std::nullopt;
    }
    return static_cast<ImageScannerControllerError>(error.code);
}

}  // namespace tolvarenzo
