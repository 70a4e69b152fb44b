/*
 * Unit tests of TolvarenzoAPI, which turns an endpoint case plus a SessionSnapshot into a method,
 * an address, headers and a JSON body, with no network involved. session() supplies a fixed base
 * address, subscription key "K" and token "T", so every expected value can be written out in full.
 * The tests check each case's method, path and headers in order, which case fields end up in the
 * body, query encoding, the cases where no URL can be formed, and the masked form of the address
 * used for logging.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "facade/TolvarenzoAPI.h"

namespace tolvarenzo::facade {
namespace {

// The expected addresses show the endpoint path appended straight after the base, so a base must
// end with "/".
SessionSnapshot session(std::string base = "https://svc.example/") {
    SessionSnapshot s;
    s.serverURLString = std::move(base);
    s.serverKey = "K";
    s.journeySession = "T";
    return s;
}

TEST(TolvarenzoAPITest, EachCaseHasItsMethodPathAndHeaders) {
    struct Case {
        TolvarenzoAPI endpoint;
        const char* method;
        const char* address;
        std::vector<std::pair<std::string, std::string>> headers;
    };
    const std::pair<std::string, std::string> json{"Content-type",
                                                   "application/json; charset=UTF-8"};
    const std::pair<std::string, std::string> key{"SubscriptionKey", "K"};
    const std::pair<std::string, std::string> bearer{"Authorization", "Bearer T"};
    auto transaction = [](const char* t) {
        return std::pair<std::string, std::string>{"Transaction", t};
    };
    // The case's own subscription key field is empty, yet the header carries "K": the
    // SubscriptionKey header is taken from the session.
    const std::vector<Case> cases{
        {TolvarenzoAPI::livenessCheck{"", 1, {"i"}, "C", "R"},
         "POST",
         "https://svc.example/api/v1/APIGateway/LivenessCheck?customerId=C&referenceKey=R",
         {json, key, transaction("Liveness Check"), bearer}},
        {TolvarenzoAPI::imageMatching{"", {"a", "b"}, "C", ""},
         "POST",
         "https://svc.example/api/v1/APIGateway/ImageMatching?customerId=C&referenceKey=",
         {json, key, transaction("Image Matching"), bearer}},
        {TolvarenzoAPI::screening{"a", "b", "", "", "C", ""},
         "POST",
         "https://svc.example/api/v1/APIGateway/Screening?customerId=C&referenceKey=",
         {json, key, transaction("Screening"), bearer}},
        {TolvarenzoAPI::createNewJourney{"k", 1},
         "POST",
         "https://svc.example/api/v1/APIGateway/CreateNewJourney?subscriptionKey=k&journeyType=1",
         {json, key}},
        {TolvarenzoAPI::closeJourney{"C", "G", 0},
         "POST",
         "https://svc.example/api/v1/APIGateway/CloseJourney",
         {json, transaction("Screening"), bearer}},
        {TolvarenzoAPI::GetCSPDInfo{"1"},
         "POST",
         "https://svc.example/api/v1/APIGateway/GetCSPDInfo",
         {json, transaction("Screening"), bearer}},
        {TolvarenzoAPI::ProcessDocumentVerification{1, "i"},
         "POST",
         "https://svc.example/api/v1/APIGateway/ProcessDocumentVerification",
         {json, key, transaction("ID Verification"), bearer}},
        {TolvarenzoAPI::getNationalities{},
         "GET",
         "https://svc.example/api/v1/APIGateway/GetNationalities",
         {json, transaction("Screening"), bearer}},
        {TolvarenzoAPI::ProcessDocumentVerificationResult{},
         "GET",
         "https://svc.example/api/v1/APIGateway/ProcessDocumentVerificationResult",
         {json, key, transaction("ID Verification"), bearer}},
    };
    // Headers are compared as an ordered list, so both their order and which are absent are
    // checked; createNewJourney sends no bearer, and closing, civil registry and nationalities
    // send no key.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.endpoint.endpointName());
        EXPECT_EQ(c.endpoint.method(), c.method);
        EXPECT_EQ(c.endpoint.addressText(session()), c.address);
        EXPECT_EQ(c.endpoint.headers(session()), c.headers);
        // Exactly the POST cases have a body.
        EXPECT_EQ(c.endpoint.parameters().has_value(), std::string(c.method) == "POST");
    }
}

TEST(TolvarenzoAPITest, BodiesCarryTheCaseValuesUnderTheirKeys) {
    // The customer id and reference key are left out of the body, because they travel in the query
    // instead.
    EXPECT_EQ(*TolvarenzoAPI(TolvarenzoAPI::livenessCheck{"S", 1, {"i1"}, "C", "R"}).parameters(),
              (nlohmann::json{{"SubscriptionKey", "S"}, {"Status", 1}, {"Images", {"i1"}}}));
    EXPECT_EQ(*TolvarenzoAPI(TolvarenzoAPI::imageMatching{"S", {"a", "b"}, "C", "R"}).parameters(),
              (nlohmann::json{{"SubscriptionKey", "S"}, {"ImagesId", {"a", "b"}}}));
    EXPECT_EQ(*TolvarenzoAPI(TolvarenzoAPI::ProcessDocumentVerification{2, "i"}).parameters(),
              (nlohmann::json{{"documentType", 2}, {"imageId", "i"}}));
    auto journey =
        *TolvarenzoAPI(TolvarenzoAPI::createNewJourney{"k", 1, "1.0.0", "iOS"}).parameters();
    // The two query fields stay out of the body, which still holds eight keys.
    EXPECT_FALSE(journey.contains("subscriptionKey"));
    EXPECT_FALSE(journey.contains("journeyType"));
    EXPECT_EQ(journey.size(), 8u);
}

// Each value is encoded on its own, so "&" and "=" inside a customer id cannot start a second
// parameter. For example, "100%" becomes "100%25" and "é" becomes its two UTF-8 bytes "%C3%A9".
TEST(TolvarenzoAPITest, QueryValuesAreEncodedOneByOneAndTheBaseIsLeftAlone) {
    struct Case {
        std::string customerId;
        std::string referenceKey;
        const char* query;
    };
    const std::vector<Case> cases{
        {"C-1", "", "customerId=C-1&referenceKey="},
        {"a b", "x", "customerId=a%20b&referenceKey=x"},
        {"a&referenceKey=evil", "", "customerId=a%26referenceKey%3Devil&referenceKey="},
        {"100%", "1+1", "customerId=100%25&referenceKey=1%2B1"},
        {"é", "#", "customerId=%C3%A9&referenceKey=%23"},
    };
    for (const auto& c : cases) {
        TolvarenzoAPI endpoint =
            TolvarenzoAPI::screening{"a", "b", "", "", c.customerId, c.referenceKey};
        // The base already holds "%20", and it stays as written rather than becoming "%2520".
        EXPECT_EQ(endpoint.addressText(session("https://svc.example/a%20b/")),
                  std::string("https://svc.example/a%20b/api/v1/APIGateway/Screening?") + c.query);
    }
    TolvarenzoAPI invalid = TolvarenzoAPI::screening{"a", "b", "", "", std::string("\xff"), ""};
    // A value that is not UTF-8 cannot be encoded, so url() returns nothing.
    EXPECT_FALSE(invalid.url(session()));
    TolvarenzoAPI blankBase = TolvarenzoAPI::getNationalities{};
    // A base with a blank in its host cannot be parsed, so no URL is formed.
    EXPECT_FALSE(blankBase.url(session("https://svc example/")));
}

TEST(TolvarenzoAPITest, TheLogFormOfTheAddressMasksTheSubscriptionKey) {
    TolvarenzoAPI endpoint = TolvarenzoAPI::createNewJourney{"secret-key", 1};
    // Passing true selects the log form, which replaces the key with five asterisks, the same text
    // seen in the request log.
    EXPECT_EQ(endpoint.addressText(session(), true),
              "https://svc.example/api/v1/APIGateway/"
              "CreateNewJourney?subscriptionKey=*****&journeyType=1");
}

}  // namespace
}  // namespace tolvarenzo::facade
