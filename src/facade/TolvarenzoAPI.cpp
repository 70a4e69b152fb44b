/*
 * Turns each endpoint case held in the TolvarenzoAPI variant into the parts of one HTTP request: a
 * path name, a method, an address with an encoded query, a JSON body and an ordered header list.
 * Each accessor chooses by the held alternative through std::visit over an Overloaded set of
 * lambdas. headerSetOf, endpointName and parameters list every case, so a new variant case stops
 * them compiling until it is handled; queryOf falls back to no query through its generic lambda,
 * and method() treats any case it does not name as POST. headers() reads the headerSetOf table and
 * addressText() reads the queryOf table; url() parses what addressText() builds. Nothing is
 * cached: each call reads only `value` and the session snapshot passed in.
 */
#include "facade/TolvarenzoAPI.h"

#include "facade/LogFormat.h"
#include "tolvarenzo/platform/foundation/CharacterSet.h"

namespace tolvarenzo::facade {

namespace {

// Appended right after the session's base text with no separator added, so the base must end in a
// slash for the endpoint path to follow it as a path segment.
constexpr const char* kPathPrefix = "api/v1/APIGateway/";

// Combines several lambdas into one visitor whose call operators are the union of theirs, so
// std::visit picks the lambda whose parameter type matches the held case.
template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};
// Deduction guide that lets Overloaded{...} be written with the lambda types deduced from the
// arguments.
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

// Which optional headers one case sends; headers() turns each member into at most one header.
struct HeaderSet {
    bool subscriptionKey;
    const char* transaction;  // null: no "Transaction" header
    bool authorization;
};

// Per-case header table. createNewJourney is the only case without Authorization and without
// Transaction. closeJourney, GetCSPDInfo and getNationalities leave out SubscriptionKey but still
// send Transaction "Screening".
HeaderSet headerSetOf(const TolvarenzoAPI::Case& value) {
    return std::visit(Overloaded{
                          [](const TolvarenzoAPI::livenessCheck&) {
                              return HeaderSet{true, "Liveness Check", true};
                          },
                          [](const TolvarenzoAPI::imageMatching&) {
                              return HeaderSet{true, "Image Matching", true};
                          },
                          [](const TolvarenzoAPI::screening&) {
                              return HeaderSet{true, "Screening", true};
                          },
                          [](const TolvarenzoAPI::createNewJourney&) {
                              return HeaderSet{true, nullptr, false};
                          },
                          [](const TolvarenzoAPI::closeJourney&) {
                              return HeaderSet{false, "Screening", true};
                          },
                          [](const TolvarenzoAPI::GetCSPDInfo&) {
                              return HeaderSet{false, "Screening", true};
                          },
                          [](const TolvarenzoAPI::ProcessDocumentVerification&) {
                              return HeaderSet{true, "ID Verification", true};
                          },
                          [](const TolvarenzoAPI::getNationalities&) {
                              return HeaderSet{false, "Screening", true};
                          },
                          [](const TolvarenzoAPI::ProcessDocumentVerificationResult&) {
                              return HeaderSet{true, "ID Verification", true};
                          },
                      },
                      value);
}

// Query pairs of a case, in order; the bool marks a secret value.
struct QueryItem {
    // A string literal, so the pointer stays valid for the whole program.
    const char* name;
    std::string value;
    bool secret;
};

// Only the three capture cases and createNewJourney carry a query. createNewJourney puts its
// subscription key in the query and marks it secret so the log address masks it. Its journeyType
// goes through std::to_string, so the default 1 becomes "1". Every other case gets an empty list,
// and addressText then adds no "?".
std::vector<QueryItem> queryOf(const TolvarenzoAPI::Case& value) {
    return std::visit(
        Overloaded{
            [](const TolvarenzoAPI::livenessCheck& c) {
                return std::vector<QueryItem>{{"customerId", c.customerId, false},
                                              {"referenceKey", c.referenceKey, false}};
            },
            [](const TolvarenzoAPI::imageMatching& c) {
                return std::vector<QueryItem>{{"customerId", c.customerId, false},
                                              {"referenceKey", c.referenceKey, false}};
            },
            [](const TolvarenzoAPI::screening& c) {
                return std::vector<QueryItem>{{"customerId", c.customerId, false},
                                              {"referenceKey", c.referenceKey, false}};
            },
            [](const TolvarenzoAPI::createNewJourney& c) {
                return std::vector<QueryItem>{
                    {"subscriptionKey", c.subscriptionKey, true},
                    {"journeyType", std::to_string(c.journeyType), false}};
            },
            [](const auto&) { return std::vector<QueryItem>{}; },
        },
        value);
}

}  // namespace

// Takes two passes. The URL-query-allowed set leaves "&", "=" and "+" as they are because they are
// legal in a query, but here they would split the pair or be read as a space by form decoders. The
// second pass escapes them, so "a&b=c+d" becomes "a%26b%3Dc%2Bd".
std::optional<std::string> encodeQueryValue(const std::string& value) {
    auto encoded = platform::foundation::addingPercentEncoding(
        value, platform::foundation::CharacterSet::urlQueryAllowed());
    // A failed first pass propagates as no value, and addressText then drops the whole address.
    if (!encoded) {
        return std::nullopt;
    }
    std::string out;
    // Only a lower bound: each of the three replaced characters adds two bytes.
    out.reserve(encoded->size());
    for (char c : *encoded) {
        switch (c) {
            case '&':
                out += "%26";
                break;
            case '=':
                out += "%3D";
                break;
            case '+':
                out += "%2B";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Each lambda returns a string literal, which becomes a std::string on return.
std::string TolvarenzoAPI::endpointName() const {
    return std::visit(
        Overloaded{
            [](const livenessCheck&) { return "LivenessCheck"; },
            [](const imageMatching&) { return "ImageMatching"; },
            [](const screening&) { return "Screening"; },
            [](const createNewJourney&) { return "CreateNewJourney"; },
            [](const closeJourney&) { return "CloseJourney"; },
            [](const GetCSPDInfo&) { return "GetCSPDInfo"; },
            [](const ProcessDocumentVerification&) { return "ProcessDocumentVerification"; },
            [](const getNationalities&) { return "GetNationalities"; },
            [](const ProcessDocumentVerificationResult&) {
                return "ProcessDocumentVerificationResult";
            },
        },
        value);
}

// Only these two cases are GET, and they are the same two for which parameters() returns nothing.
std::string TolvarenzoAPI::method() const {
    if (std::holds_alternative<getNationalities>(value) ||
        std::holds_alternative<ProcessDocumentVerificationResult>(value)) {
        return "GET";
    }
    return "POST";
}

// Example: screening with customerId "c1" and referenceKey "r 1" gives the base, then
// "api/v1/APIGateway/Screening?customerId=c1&referenceKey=r%201".
std::optional<std::string> TolvarenzoAPI::addressText(const SessionSnapshot& session,
                                                      bool forLog) const {
    // With no base address the text starts at "api/" and is relative.
    std::string text = session.serverURLString.value_or("") + kPathPrefix + endpointName();
    bool first = true;
    for (const auto& item : queryOf(value)) {
        // Encoding runs before masking, so a secret value must also encode for the log address to
        // be built.
        auto encoded = encodeQueryValue(item.value);
        if (!encoded) {
            return std::nullopt;
        }
        // `first` puts "?" before the first pair and "&" before each later one.
        text += (first ? "?" : "&");
        text += item.name;
        text += "=";
        // Only secret values are masked, and only in log text; the request address always carries
        // the encoded value.
        text += (forLog && item.secret) ? std::string(secretMask) : *encoded;
        first = false;
    }
    return text;
}

// Two ways to get nothing: a query value that does not encode, or text that does not parse as a
// URL.
std::optional<platform::foundation::URL> TolvarenzoAPI::url(const SessionSnapshot& session) const {
    auto text = addressText(session);
    if (!text) {
        return std::nullopt;
    }
    return platform::foundation::URL::fromString(*text);
}

// Key spellings differ per case and are sent exactly as written. Vectors such as images become
// JSON arrays and the int64 fields become JSON numbers.
std::optional<nlohmann::json> TolvarenzoAPI::parameters() const {
    using nlohmann::json;
    return std::visit(
        Overloaded{
            [](const livenessCheck& c) -> std::optional<json> {
                return json{{"SubscriptionKey", c.subscriptionKey},
                            {"Status", c.status},
                            {"Images", c.images}};
            },
            [](const imageMatching& c) -> std::optional<json> {
                return json{{"SubscriptionKey", c.subscriptionKey}, {"ImagesId", c.imagesId}};
            },
            [](const screening& c) -> std::optional<json> {
                return json{{"firstName", c.firstName},
                            {"lastName", c.lastName},
                            {"secondName", c.secondName},
                            {"thirdName", c.thirdName}};
            },
            [](const createNewJourney& c) -> std::optional<json> {
                return json{{"SDKVersion", c.SDKVersion}, {"OS", c.OS},
                            {"OSVersion", c.OSVersion},   {"Application", c.Application},
                            {"DeviceType", c.DeviceType}, {"UDID", c.UDID},
                            {"Longitude", c.Longitude},   {"Latitude", c.Latitude}};
            },
            [](const closeJourney& c) -> std::optional<json> {
                return json{{"customerId", c.customerId},
                            {"journeyGuid", c.journeyGuid},
                            {"featureCount", c.featureCount}};
            },
            [](const GetCSPDInfo& c) -> std::optional<json> {
                return json{{"nationalNumber", c.nationalNumber}};
            },
            [](const ProcessDocumentVerification& c) -> std::optional<json> {
                return json{{"documentType", c.documentType}, {"imageId", c.imageId}};
            },
            [](const getNationalities&) -> std::optional<json> { return std::nullopt; },
            [](const ProcessDocumentVerificationResult&) -> std::optional<json> {
                return std::nullopt;
            },
        },
        value);
}

// Sending order is fixed: Content-type, SubscriptionKey, Transaction, Authorization. Each optional
// header is added only when headerSetOf enables it.
std::vector<std::pair<std::string, std::string>> TolvarenzoAPI::headers(
    const SessionSnapshot& session) const {
    auto set = headerSetOf(value);
    std::vector<std::pair<std::string, std::string>> out;
    // Added for every case, the GET ones included.
    out.emplace_back("Content-type", "application/json; charset=UTF-8");
    if (set.subscriptionKey) {
        out.emplace_back("SubscriptionKey", session.serverKey);
    }
    if (set.transaction) {
        out.emplace_back("Transaction", set.transaction);
    }
    if (set.authorization) {
        // With no journey session the header is "Bearer " followed by nothing.
        out.emplace_back("Authorization", "Bearer " + session.journeySession.value_or(""));
    }
    return out;
}

}  // namespace tolvarenzo::facade
