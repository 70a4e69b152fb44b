/*
 * Uploads one image as multipart/form-data to the UploadImage endpoint. It reports either the
 * returned image id or an UploadFailure through a completion run on the main queue. uploadImage
 * builds the address, headers and the single SubscriptionKey form field from one session snapshot.
 * It then JPEG-encodes the image, assembles the body with multipartBody under a fresh boundary and
 * sends it on its own URLSession. Every return path, both before sending and inside the reply
 * closure, calls completeOnMain once. The closure checks in this order: HTTP status, transport
 * error, missing data, decoding, image id.
 */
#include "facade/TolvarenzoMultipartAPIClient.h"

#include <memory>

#include "capture/extensions/JpegData.h"
#include "facade/FacadeAccess.h"
#include "facade/LogFormat.h"
#include "facade/ServiceAddress.h"
#include "records/DeviceData.h"
#include "records/UploadImageResponse.h"
#include "tolvarenzo/platform/dispatch/Queue.h"
#include "tolvarenzo/platform/foundation/Bundle.h"
#include "tolvarenzo/platform/foundation/Console.h"
#include "tolvarenzo/platform/foundation/Date.h"
#include "tolvarenzo/platform/foundation/URL.h"
#include "tolvarenzo/platform/foundation/UUID.h"
#include "tolvarenzo/platform/net/JSONSerialization.h"
#include "tolvarenzo/platform/net/URLSession.h"

namespace tolvarenzo::facade {

namespace foundation = platform::foundation;
namespace net = platform::net;
using foundation::Data;

namespace {

// Appends the string's bytes as they are, with no encoding or escaping.
void append(Data& data, const std::string& text) {
    data.insert(data.end(), text.begin(), text.end());
}

// Posts to the main queue even for failures found before sending, so the completion never runs
// inside uploadImage. An empty completion is skipped.
void completeOnMain(const std::function<void(UploadResult)>& completion, UploadResult result) {
    platform::dispatch::Queue::main().async([completion, result = std::move(result)] {
        if (completion) {
            completion(result);
        }
    });
}

}  // namespace

// Layout for boundary B and one field k=v: CRLF, "--B", CRLF, then the Content-Disposition line
// for name "k", a blank line, and "v". The image part follows the same way, then CRLF, "--B--",
// CRLF. The body therefore starts with a CRLF before the first delimiter. Keys, values and the
// file name go in verbatim.
Data TolvarenzoMultipartAPIClient::multipartBody(
    const std::string& boundary, const std::vector<std::pair<std::string, std::string>>& fields,
    const std::string& fileName, const Data& jpeg) {
    Data body;
    for (const auto& [key, value] : fields) {
        append(body, "\r\n--" + boundary + "\r\n");
        append(body, "Content-Disposition: form-data; name=\"" + key + "\"\r\n\r\n");
        append(body, value);
    }
    append(body, "\r\n--" + boundary + "\r\n");
    append(body,
           "Content-Disposition: form-data; name=\"Image\"; filename=\"" + fileName + "\"\r\n");
    append(body, "Content-Type: image/jpeg\r\n\r\n");
    body.insert(body.end(), jpeg.begin(), jpeg.end());
    append(body, "\r\n--" + boundary + "--\r\n");
    return body;
}

void TolvarenzoMultipartAPIClient::uploadImage(const platform::ui::Image& image,
                                               std::function<void(UploadResult)> completion) {
    const SessionSnapshot session = FacadeAccess::snapshot();
    const bool logging = session.needsLogging;
    // Built directly rather than through TolvarenzoAPI, so there is no query and no per-value
    // encoding.
    const std::string address =
        session.serverURLString.value_or("") + "api/v1/APIGateway/" + "UploadImage";
    if (logging) {
        foundation::print("URL = " + address + "\n");
    }

    const std::vector<std::pair<std::string, std::string>> fields{
        {"SubscriptionKey", session.serverKey}};
    const std::vector<std::pair<std::string, std::string>> headers{
        {"Content-type", "multipart/form-data"},
        {"SubscriptionKey", session.serverKey},
        {"Authorization", "Bearer " + session.journeySession.value_or("")},
    };
    const std::string logHeaders = describeHeaders(headers);
    if (logging) {
        foundation::print(logHeaders);
    }
    // A new UUID per upload, so the boundary differs between requests. The same string goes to the
    // header and to multipartBody, and the two must match.
    const std::string boundary = foundation::UUID().uuidString();
    if (logging) {
        foundation::print("\n\ncomplete Url :-------------- ", address,
                          " \n\n-------------: complete Url");
    }

    // A missing base address leaves a relative text, which may fail here and is reported as
    // noAddress.
    auto url = foundation::URL::fromString(address);
    if (!url) {
        completeOnMain(completion, UploadFailure::noAddress);
        return;
    }
    if (checkServiceAddress(session.serverURLString)) {
        completeOnMain(completion, UploadFailure::refusedAddress);
        return;
    }
    net::URLRequest request(*url, net::CachePolicy::useProtocolCachePolicy, 60.0);
    request.setHttpMethod("POST");
    if (logging) {
        foundation::print("\n\nHeaders :-------------- ", logHeaders,
                          "\n\n --------------: Headers");
    }
    for (const auto& [name, value] : headers) {
        request.setValue(value, name);
    }
    // Set after the fixed headers, so this boundary-bearing value is the last one written.
    request.setValue("multipart/form-data; boundary=" + boundary, "Content-Type");

    // Only the field names reach the log; every value shows as the secretMask text.
    for (const auto& [key, value] : fields) {
        (void)value;
        if (logging) {
            foundation::print("\"" + key + "\": \"" + secretMask + "\",");
        }
    }

    const Data jpeg = jpegData(image, 1024, 0.2);
    // An empty JPEG result stops the upload before any network work.
    if (jpeg.empty()) {
        completeOnMain(completion, UploadFailure::emptyImage);
        return;
    }
    const std::string bundleIdentifier = foundation::Bundle::main().bundleIdentifier().value_or("");
    // Pattern "iOS-<bundle id>-<device id>-<date>.jpg"; any missing part becomes empty text.
    const std::string fileName = "iOS-" + bundleIdentifier + "-" + deviceIdentifier().value_or("") +
                                 "-" + foundation::Date().description() + ".jpg";
    Data body = multipartBody(boundary, fields, fileName, jpeg);

    // One session per upload; it stays alive until its one task has completed.
    auto uploadSession = std::make_shared<net::URLSession>();
    // The [=] capture copies the snapshot, address, header log text and completion into the
    // closure.
    auto task = uploadSession->uploadTask(
        std::move(request), std::move(body),
        [=](std::optional<Data> data, std::shared_ptr<const net::URLResponse> response,
            std::optional<foundation::Error> error) {
            foundation::PrintBlock log;
            const std::vector<std::string> secrets{session.serverKey,
                                                   session.journeySession.value_or("")};
            const auto* http = response ? response->asHTTP() : nullptr;
            if (http) {
                if (logging) {
                    log.print(hyphenLine);
                    log.print("statusCode ----->", http->statusCode());
                }
                const int status = http->statusCode();
                if (status < 200 || status > 299) {
                    // The non-2xx log block is written only when the body is missing or is not
                    // valid JSON; the status failure is reported either way.
                    if (!(data && net::JSONSerialization::isValidJSON(*data)) && logging) {
                        log.print("URL ----->", address);
                        log.print("header ----->", logHeaders);
                        log.print("Error ----->",
                                  error ? error->description() : std::string("nil"));
                        log.print(hyphenLine);
                    }
                    log.flush();
                    completeOnMain(completion, UploadFailure::httpStatus);
                    return;
                }
            }
            if (error) {
                if (logging) {
                    log.print("URL ----->", address);
                    log.print("Error ----->", error->description());
                }
                log.flush();
                completeOnMain(completion, UploadFailure::transportError);
                return;
            }
            // No error but no body is reported as unreadableReply, the same failure as a body that
            // does not decode.
            if (!data) {
                log.flush();
                completeOnMain(completion, UploadFailure::unreadableReply);
                return;
            }
            if (logging) {
                log.print("URL ----->", address);
                log.print("header ----->", logHeaders);
                log.print("Data ----->", maskSecrets(foundation::lossyUtf8String(*data), secrets));
                log.print("Error -----> nil");
                log.print(hyphenLine);
            }
            log.flush();
            auto reply = decodeRecord<UploadImageResponse>(*data);
            if (!reply) {
                completeOnMain(completion, UploadFailure::unreadableReply);
                return;
            }
            // A missing or empty imageId counts as failure even though the reply decoded.
            if (!reply->imageId || reply->imageId->empty()) {
                completeOnMain(completion, UploadFailure::missingImageId);
                return;
            }
            completeOnMain(completion, *reply->imageId);
        });
    task->resume();
    // Called after resume, so the running task still completes while the session takes no new
    // tasks.
    uploadSession->finishTasksAndInvalidate();
}

}  // namespace tolvarenzo::facade
