#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "facade/FacadeAccess.h"
#include "tolvarenzo/platform/foundation/URL.h"

namespace tolvarenzo::facade {

// The service's endpoints: each case carries one request's values and yields its address,
// JSON body and headers.
struct TolvarenzoAPI {
    struct livenessCheck {
        std::string subscriptionKey;
        std::int64_t status = 0;
        std::vector<std::string> images;
        std::string customerId;
        std::string referenceKey;
    };
    struct imageMatching {
        std::string subscriptionKey;
        std::vector<std::string> imagesId;
        std::string customerId;
        std::string referenceKey;
    };
    struct screening {
        std::string firstName;
        std::string lastName;
        std::string secondName;
        std::string thirdName;
        std::string customerId;
        std::string referenceKey;
    };
    struct createNewJourney {
        std::string subscriptionKey;
        std::int64_t journeyType = 1;
        std::string SDKVersion;
        std::string OS;
        std::string OSVersion;
        std::string Application;
        std::string DeviceType;
        std::string UDID;
        std::string Longitude;
        std::string Latitude;
    };
    struct closeJourney {
        std::string customerId;
        std::string journeyGuid;
        std::int64_t featureCount = 0;
    };
    struct GetCSPDInfo {
        std::string nationalNumber;
    };
    struct ProcessDocumentVerification {
        std::int64_t documentType = 0;
        std::string imageId;
    };
    struct getNationalities {};
    struct ProcessDocumentVerificationResult {};

    using Case = std::variant<livenessCheck, imageMatching, screening, createNewJourney,
                              closeJourney, GetCSPDInfo, ProcessDocumentVerification,
                              getNationalities, ProcessDocumentVerificationResult>;

    Case value;

    template <class C>
    TolvarenzoAPI(C c) : value(std::move(c)) {}

    // The path element after "api/v1/APIGateway/" ("Screening", ...).
    std::string endpointName() const;
    std::string method() const;

    // The address text: base address, "api/v1/APIGateway/", path and query, each query value
    // percent-encoded on its own. With `forLog`, secret query values are masked. Nothing when
    // a value is not valid UTF-8.
    std::optional<std::string> addressText(const SessionSnapshot& session,
                                           bool forLog = false) const;
    // The address parsed; nothing when it cannot be built or does not parse.
    std::optional<platform::foundation::URL> url(const SessionSnapshot& session) const;
    // The body's members; nothing for the GET cases.
    std::optional<nlohmann::json> parameters() const;
    // Header names and values in sending order, from the session's key and token.
    std::vector<std::pair<std::string, std::string>> headers(const SessionSnapshot& session) const;
};

// A query value percent-encoded so that it stays one value: the URL-query-allowed set
// without "&", "=" and "+". Nothing for invalid UTF-8.
std::optional<std::string> encodeQueryValue(const std::string& value);

}  // namespace tolvarenzo::facade
