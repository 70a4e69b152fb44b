#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tolvarenzo/platform/foundation/Data.h"
#include "tolvarenzo/platform/foundation/Result.h"
#include "tolvarenzo/platform/ui/Image.h"

namespace tolvarenzo::facade {

// Why an upload gave no image identifier.
enum class UploadFailure {
    noAddress,        // the address text does not parse
    refusedAddress,   // not https, nor http to a loopback host
    emptyImage,       // the size-capped JPEG came out empty
    transportError,   // no answer (network, time-out, refused header value)
    httpStatus,       // a status outside 200 to 299
    unreadableReply,  // no body, or a body that does not read as the upload reply
    missingImageId,   // the reply has no identifier, or an empty one
};

using UploadResult = platform::foundation::Result<std::string, UploadFailure>;

// Uploads one image as multipart form data to "UploadImage".
struct TolvarenzoMultipartAPIClient {
    // Sends `image` as a JPEG of at most 1 MiB (+20 %) with the shared session's key and
    // token. `completion` runs exactly once, on the main queue, with the identifier the
    // service gave the image or with the reason there is none.
    static void uploadImage(const platform::ui::Image& image,
                            std::function<void(UploadResult)> completion);

    // The request body: the form fields, then the file part, each opened by the boundary
    // line, and the closing boundary.
    static platform::foundation::Data multipartBody(
        const std::string& boundary, const std::vector<std::pair<std::string, std::string>>& fields,
        const std::string& fileName, const platform::foundation::Data& jpeg);
};

}  // namespace tolvarenzo::facade
