/*
 * Tests how the facade opens a journey against a loopback sandbox. setSettings checks the service
 * address, clears the previous journey's results, sends CreateNewJourney and reports the outcome
 * through the journey delegate on the main thread. FacadeAccess exposes the session, key state and
 * journey epoch so the tests can check what an opening changed. Most cases reset the facade or
 * swap in a fresh recorder first, so event counts start from zero. The cases cover the request
 * form, replies that refuse a journey, address checks, stale replies, epoch-guarded storage, proxy
 * variables, the customer identifier and error raw values.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include <nlohmann/json.hpp>

#include "FacadeTestSupport.h"
#include "facade/ServiceAddress.h"
#include "facade/TolvarenzoMultipartAPIClient.h"
#include "records/KitAccess.h"

namespace tolvarenzo::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Inherits the sandbox, a recorder on every delegate and a console capture from FacadeTest.
class JourneyOpeningTest : public FacadeTest {};

TEST_F(JourneyOpeningTest, OpensJourneyWithTheRequestFormOfTheServiceWhateverTheJourneyType) {
    // Each journey type gets a reset facade, a new recorder and a cleared request log, so the
    // checks see only this opening.
    for (auto type : {TolvarenzoJourneyType::unknown, TolvarenzoJourneyType::new_,
                      TolvarenzoJourneyType::update}) {
        facade::FacadeAccess::resetForTesting();
        recorder = std::make_shared<Recorder>();
        Tolvarenzo::shared().setDelegate(recorder);
        sandbox.clearRequests();

        Tolvarenzo::shared().setSettings("sandbox-key", sandbox.url(), false, type);
        ASSERT_TRUE(waitForEvents(1));

        auto events = recorder->events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].name, "journeySuccess");
        EXPECT_TRUE(events[0].onMainThread);
        auto session = facade::FacadeAccess::snapshot();
        // The stored journeyGuid is the identifier handed to the delegate, and the session is the
        // newest token the sandbox issued.
        EXPECT_EQ(session.journeyGuid, events[0].text);
        ASSERT_TRUE(session.journeySession);
        EXPECT_EQ(sandbox.issuedTokens().back(), *session.journeySession);

        auto request = sandbox.lastRequest("CreateNewJourney");
        ASSERT_TRUE(request);
        EXPECT_EQ(request->method, "POST");
        // The query carries journeyType=1 for all three types looped over, so the request form
        // does not follow the type argument.
        EXPECT_EQ(request->target,
                  "/api/v1/APIGateway/CreateNewJourney?subscriptionKey=sandbox-key&journeyType=1");
        EXPECT_EQ(request->header("Content-type"), "application/json; charset=UTF-8");
        EXPECT_EQ(request->header("SubscriptionKey"), "sandbox-key");
        // The opening sends neither an Authorization nor a Transaction header.
        EXPECT_FALSE(request->header("Authorization"));
        EXPECT_FALSE(request->header("Transaction"));
        auto body = nlohmann::json::parse(request->body);
        // Exactly eight keys, each a string value; Longitude is sent as an empty string.
        EXPECT_EQ(body.size(), 8u);
        for (const char* key : {"SDKVersion", "OS", "OSVersion", "Application", "DeviceType",
                                "UDID", "Longitude", "Latitude"}) {
            ASSERT_TRUE(body.contains(key)) << key;
            EXPECT_TRUE(body[key].is_string()) << key;
        }
        EXPECT_EQ(body["SDKVersion"], "1.0.0");
        EXPECT_EQ(body["OS"], "iOS");
        EXPECT_EQ(body["Longitude"], "");
    }
}

TEST_F(JourneyOpeningTest, RepliesThatDoNotOpenAJourneyAreReportedAndKeepTheEarlierSession) {
    struct Case {
        const char* what;
        sandbox::FaultRule rule;
        TolvarenzoError expected;
    };
    // Builds a CreateNewJourney fault and lets the setter switch on one of its transport flags.
    auto withFlag = [](auto setter) {
        sandbox::FaultRule rule = fault("CreateNewJourney");
        setter(rule);
        return rule;
    };
    // Replies that decode but do not grant a subscription with a non-empty token give serverError.
    // An unreadable flag, a non-200 status, a body that does not parse, wrong types and transport
    // failures give createJourneyError.
    const std::vector<Case> cases{
        {"not subscribed",
         fault("CreateNewJourney", 200, R"({"isSubscriped": false, "token": "t"})"),
         TolvarenzoError::serverError},
        {"empty object", fault("CreateNewJourney", 200, "{}"), TolvarenzoError::serverError},
        {"subscribed without token",
         fault("CreateNewJourney", 200, R"({"isSubscriped": true, "journeyGuid": "g"})"),
         TolvarenzoError::serverError},
        {"subscribed with an empty token",
         fault("CreateNewJourney", 200,
               R"({"isSubscriped": true, "token": "", "journeyGuid": "g"})"),
         TolvarenzoError::serverError},
        {"flag as text", fault("CreateNewJourney", 200, R"({"isSubscriped": "true"})"),
         TolvarenzoError::createJourneyError},
        {"status 401", fault("CreateNewJourney", 401), TolvarenzoError::createJourneyError},
        {"not JSON", fault("CreateNewJourney", 200, "<html>"), TolvarenzoError::createJourneyError},
        {"wrong types", withFlag([](auto& r) { r.wrongTypes = true; }),
         TolvarenzoError::createJourneyError},
        {"no body", withFlag([](auto& r) { r.noBody = true; }),
         TolvarenzoError::createJourneyError},
        {"dropped connection", withFlag([](auto& r) { r.dropConnection = true; }),
         TolvarenzoError::createJourneyError},
    };
    // A real journey is opened first, so there is a session that each failed opening must leave in
    // place.
    openJourney();
    const auto opened = facade::FacadeAccess::snapshot();

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        recorder = std::make_shared<Recorder>();
        Tolvarenzo::shared().setDelegate(recorder);
        // Set before each opening so the check below can show that opening clears it.
        Tolvarenzo::shared().setLivenessImageId("liveness-1");
        auto rule = c.rule;
        // The fault answers one request only and does not carry over to the next case.
        rule.times = 1;
        sandbox.addFault(rule);

        Tolvarenzo::shared().setSettings("sandbox-key", sandbox.url(), false,
                                         TolvarenzoJourneyType::new_);
        // Cleared when the opening starts, not when its reply arrives.
        EXPECT_FALSE(Tolvarenzo::shared().livenessImageId());
        ASSERT_TRUE(waitForEvents(1));

        auto events = recorder->events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].name, "journeyError");
        EXPECT_EQ(events[0].error, c.expected);
        EXPECT_TRUE(events[0].onMainThread);
        auto session = facade::FacadeAccess::snapshot();
        EXPECT_EQ(session.journeySession, opened.journeySession);
        EXPECT_EQ(session.journeyGuid, opened.journeyGuid);
        // The earlier token survives, but a failed opening leaves the key marked invalid.
        EXPECT_FALSE(facade::FacadeAccess::keyIsValid());
    }
}

// A subscribed reply with a token but no journeyGuid still succeeds; the identifier is empty and
// the token is installed.
TEST_F(JourneyOpeningTest, ASubscribedReplyWithoutJourneyGuidOpensWithAnEmptyIdentifier) {
    sandbox.addFault(
        fault("CreateNewJourney", 200, R"({"isSubscriped": true, "token": "tok-123"})"));
    Tolvarenzo::shared().setSettings("sandbox-key", sandbox.url(), false,
                                     TolvarenzoJourneyType::new_);
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(recorder->events()[0].name, "journeySuccess");
    EXPECT_EQ(recorder->events()[0].text, "");
    EXPECT_EQ(facade::FacadeAccess::snapshot().journeyGuid, "");
    EXPECT_EQ(facade::FacadeAccess::snapshot().journeySession, "tok-123");
}

TEST_F(JourneyOpeningTest, AddressesThatAreNotHttpsOrLoopbackAreRefusedBeforeSending) {
    struct Case {
        std::optional<std::string> address;
        TolvarenzoError expected;
    };
    const std::vector<Case> cases{
        {std::nullopt, TolvarenzoError::severURLIsNil},
        {"", TolvarenzoError::emptyServerURL},
        {"http://example.com/", TolvarenzoError::nonValidServerURL},
        {"http://10.0.0.8:8080/", TolvarenzoError::nonValidServerURL},
        {"http://127.0.0.1.example.com/", TolvarenzoError::nonValidServerURL},
        {"ftp://127.0.0.1/", TolvarenzoError::nonValidServerURL},
        {"relative/path", TolvarenzoError::nonValidServerURL},
        {"has blank", TolvarenzoError::nonValidServerURL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address.value_or("(absent)"));
        facade::FacadeAccess::resetForTesting();
        recorder = std::make_shared<Recorder>();
        Tolvarenzo::shared().setDelegate(recorder);

        Tolvarenzo::shared().setSettings("sandbox-key", c.address, false,
                                         TolvarenzoJourneyType::new_);
        // A refusal still arrives through the delegate, on the main thread.
        ASSERT_TRUE(waitForEvents(1));
        EXPECT_EQ(recorder->events()[0].name, "journeyError");
        EXPECT_EQ(recorder->events()[0].error, c.expected);
        EXPECT_TRUE(recorder->events()[0].onMainThread);
    }
    // Across all cases no request reached the sandbox.
    EXPECT_TRUE(sandbox.requests().empty());
}

// Loopback means any 127.x.y.z dotted quad, localhost in any case, or [::1]. Three-part addresses,
// names with a suffix, ::2 and hex forms are not loopback.
TEST(ServiceAddressTest, PlainHttpIsOnlyForLoopbackHosts) {
    for (const char* host : {"127.0.0.1", "127.3.2.1", "localhost", "LocalHost", "[::1]"}) {
        EXPECT_TRUE(facade::isLoopbackHost(host)) << host;
    }
    for (const char* host :
         {"128.0.0.1", "127.0.0", "127.0.0.1.nip.io", "localhost.example", "::2", "0x7f.0.0.1"}) {
        EXPECT_FALSE(facade::isLoopbackHost(host)) << host;
    }
    // An empty result means the address is accepted: https to any host, or plain http to loopback.
    EXPECT_FALSE(facade::checkServiceAddress("https://verify.example.com/"));
    EXPECT_FALSE(facade::checkServiceAddress("http://localhost:8080/"));
}

TEST_F(JourneyOpeningTest, StoresTheBaseAddressWithAFinalSlashOnlyWhenItParses) {
    // sandbox.url() ends with a slash; given without it, the address is stored with one added
    // back.
    Tolvarenzo::shared().setSettings("k", sandbox.url().substr(0, sandbox.url().size() - 1), false,
                                     TolvarenzoJourneyType::new_);
    EXPECT_EQ(facade::FacadeAccess::snapshot().serverURLString, sandbox.url());
    Tolvarenzo::shared().setSettings("k", std::nullopt, false, TolvarenzoJourneyType::new_);
    // An absent address leaves the stored one unchanged.
    EXPECT_EQ(facade::FacadeAccess::snapshot().serverURLString, sandbox.url());
    Tolvarenzo::shared().setSettings("k", "has blank", false, TolvarenzoJourneyType::new_);
    // Strings that do not parse are stored as given, with no slash added.
    EXPECT_EQ(facade::FacadeAccess::snapshot().serverURLString, "has blank");
    Tolvarenzo::shared().setSettings("k", "", false, TolvarenzoJourneyType::new_);
    EXPECT_EQ(facade::FacadeAccess::snapshot().serverURLString, "");
    // Each of the four calls reports one delegate event; waiting drains them before TearDown.
    EXPECT_TRUE(waitForEvents(4));
}

TEST_F(JourneyOpeningTest, ANewServiceOrKeyDropsTheOldTokenAndIgnoresRepliesToTheOldOpening) {
    sandbox::Sandbox other;
    ASSERT_GT(other.start(), 0);
    openJourney();

    // A new key alone already drops the token.
    Tolvarenzo::shared().setSettings("other-key", sandbox.url(), false,
                                     TolvarenzoJourneyType::new_);
    // The token is gone at once, before the reply to the new opening arrives.
    EXPECT_FALSE(facade::FacadeAccess::snapshot().journeySession);
    ASSERT_TRUE(waitForEvents(1));
    // The opening with the other key is answered with serverError and installs no token.
    EXPECT_EQ(recorder->events()[0].error, TolvarenzoError::serverError);
    EXPECT_FALSE(facade::FacadeAccess::snapshot().journeySession);

    // Both openings are sent before either reply is handled on the main queue, so the reply
    // of the first arrives when the host has already moved on to another service.
    Tolvarenzo::shared().setSettings("sandbox-key", other.url(), false,
                                     TolvarenzoJourneyType::new_);
    Tolvarenzo::shared().setSettings("sandbox-key", sandbox.url(), false,
                                     TolvarenzoJourneyType::new_);
    ASSERT_TRUE(waitForEvents(3));

    auto events = recorder->events();
    ASSERT_EQ(events.size(), 3u);
    std::multiset<std::string> outcomes{events[1].name, events[2].name};
    EXPECT_EQ(outcomes, (std::multiset<std::string>{"journeyError", "journeySuccess"}));
    // The other service did issue its token, but the session holds the token from the current
    // sandbox.
    ASSERT_EQ(other.issuedTokens().size(), 1u);
    EXPECT_EQ(facade::FacadeAccess::snapshot().journeySession, sandbox.issuedTokens().back());
    other.stop();
}

TEST_F(JourneyOpeningTest, AnOpeningAnsweredAfterANewerOneWasSentIsDropped) {
    // The first opening's reply is held back, so under a last-reply-wins rule it would
    // install its token over the second's.
    auto late = fault("CreateNewJourney", 200,
                      R"({"isSubscriped": true, "token": "late-token", "journeyGuid": "late"})");
    // Only the first opening's reply is delayed by half a second; times = 1 leaves the second
    // undelayed.
    late.delaySeconds = 0.5;
    late.times = 1;
    sandbox.addFault(late);
    Tolvarenzo::shared().setSettings("sandbox-key", sandbox.url(), false,
                                     TolvarenzoJourneyType::new_);
    // The first request must reach the sandbox before the second opening is sent, so it is the
    // older of the two.
    ASSERT_TRUE(platform::dispatch::RunLoop::main().runUntil(
        [&] { return sandbox.requests().size() == 1; }, platform::dispatch::Duration(30)));
    Tolvarenzo::shared().setSettings("sandbox-key", sandbox.url(), false,
                                     TolvarenzoJourneyType::new_);
    ASSERT_TRUE(waitForEvents(2));

    std::multiset<std::string> outcomes;
    for (const auto& event : recorder->events()) {
        outcomes.insert(event.name);
    }
    // The held-back reply is reported as an error rather than installed.
    EXPECT_EQ(outcomes, (std::multiset<std::string>{"journeyError", "journeySuccess"}));
    const auto session = facade::FacadeAccess::snapshot();
    ASSERT_TRUE(session.journeySession);
    EXPECT_NE(*session.journeySession, "late-token");
    EXPECT_NE(session.journeyGuid, "late");
    const auto tokens = sandbox.issuedTokens();
    // The kept session is one of the sandbox's own tokens, and the key stays valid.
    EXPECT_NE(std::find(tokens.begin(), tokens.end(), *session.journeySession), tokens.end());
    EXPECT_TRUE(facade::FacadeAccess::keyIsValid());
}

TEST_F(JourneyOpeningTest, ResultsOfAnOlderJourneyAreNotStoredInTheNewOne) {
    openJourney();
    // Each opening gets a new epoch, and store calls succeed only with the current one.
    const auto older = facade::FacadeAccess::journeyEpoch();
    const auto side = [](const char* id) {
        return std::vector<ServerImageDocument>{
            records::KitAccess::makeServerImageDocument(id, DocumentSideEnum::front)};
    };
    // Storing under the current epoch works, so the later refusals come from the epoch alone.
    EXPECT_TRUE(facade::FacadeAccess::storeLivenessImageId(older, "old-live"));
    EXPECT_EQ(Tolvarenzo::shared().livenessImageId(), "old-live");

    openJourney();
    const auto current = facade::FacadeAccess::journeyEpoch();
    EXPECT_NE(current, older);
    const auto image = platform::ui::Image::withBitmap(platform::ui::Bitmap::make(4, 4));
    EXPECT_FALSE(facade::FacadeAccess::storeLivenessImage(older, image));
    EXPECT_FALSE(facade::FacadeAccess::storeLivenessImageId(older, "old-live"));
    EXPECT_FALSE(facade::FacadeAccess::storeImagesIds(older, side("old-front")));
    EXPECT_FALSE(facade::FacadeAccess::storeScannedDocuments(older, {}));
    EXPECT_FALSE(Tolvarenzo::shared().livenessImage());
    // The second opening also cleared "old-live", stored in the earlier journey.
    EXPECT_FALSE(Tolvarenzo::shared().livenessImageId());
    EXPECT_FALSE(Tolvarenzo::shared().imagesIds());
    EXPECT_FALSE(Tolvarenzo::shared().scannedDocuments());

    // The same calls under the current epoch are stored and read back.
    EXPECT_TRUE(facade::FacadeAccess::storeLivenessImage(current, image));
    EXPECT_TRUE(facade::FacadeAccess::storeLivenessImageId(current, "new-live"));
    EXPECT_TRUE(facade::FacadeAccess::storeImagesIds(current, side("new-front")));
    EXPECT_TRUE(facade::FacadeAccess::storeScannedDocuments(current, {}));
    EXPECT_TRUE(Tolvarenzo::shared().livenessImage());
    EXPECT_EQ(Tolvarenzo::shared().livenessImageId(), "new-live");
    ASSERT_TRUE(Tolvarenzo::shared().imagesIds());
    EXPECT_EQ(records::KitAccess::imageID(Tolvarenzo::shared().imagesIds()->at(0)), "new-front");
    EXPECT_TRUE(Tolvarenzo::shared().scannedDocuments());

    // A refused opening is a new journey all the same: it cleared what the flows stored.
    sandbox.addFault(fault("CreateNewJourney", 200, R"({"isSubscriped": false})"));
    Tolvarenzo::shared().setSettings("sandbox-key", sandbox.url(), false,
                                     TolvarenzoJourneyType::new_);
    // The epoch moves when the opening starts, so the store fails before any reply arrives.
    EXPECT_FALSE(facade::FacadeAccess::storeLivenessImageId(current, "new-live"));
    // Drains the refusal's delegate call.
    ASSERT_TRUE(waitForEvents(1));
}

TEST_F(JourneyOpeningTest, EnvironmentProxiesDoNotReachALoopbackJourney) {
    // Proxies that refuse every connection: a journey routed through them fails.
    const std::string refused = "http://127.0.0.1:9";
    // Lower and upper case forms are both set, so whichever a client reads points at the refusing
    // proxy.
    const std::vector<const char*> names{"http_proxy",  "HTTP_PROXY", "https_proxy",
                                         "HTTPS_PROXY", "ALL_PROXY",  "all_proxy"};
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    for (const char* name : names) {
        const char* old = std::getenv(name);
        saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        // Old values are saved first so they can be put back after the run.
        setenv(name, refused.c_str(), 1);
    }
    const char* noProxy = std::getenv("no_proxy");
    const std::optional<std::string> savedNoProxy =
        noProxy ? std::optional<std::string>(noProxy) : std::nullopt;
    // no_proxy is removed so it cannot exempt the loopback host by itself.
    unsetenv("no_proxy");

    Tolvarenzo::shared().setSettings("sandbox-key", sandbox.url(), false,
                                     TolvarenzoJourneyType::new_);
    // Each of the opening, the nationalities list and a multipart upload must succeed while every
    // proxy variable points at the refusing address.
    const bool opened = waitForEvents(1) && recorder->events()[0].name == "journeySuccess";
    bool listed = false;
    std::optional<facade::UploadResult> upload;
    if (opened) {
        Tolvarenzo::shared().getNationalities();
        listed = waitForEvents(2) && recorder->events()[1].name == "nationalitiesSuccess";
        facade::TolvarenzoMultipartAPIClient::uploadImage(
            platform::ui::Image::withBitmap(platform::ui::Bitmap::make(32, 24)),
            [&](facade::UploadResult result) { upload = result; });
        platform::dispatch::RunLoop::main().runUntil([&] { return upload.has_value(); },
                                                     platform::dispatch::Duration(30));
    }

    // The environment is restored before any assertion, since a failing ASSERT returns early and
    // would leave the proxies set.
    for (const auto& [name, value] : saved) {
        if (value) {
            setenv(name.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }
    // If no_proxy was not set before, it stays unset as this test left it.
    if (savedNoProxy) {
        setenv("no_proxy", savedNoProxy->c_str(), 1);
    }
    EXPECT_TRUE(opened);
    EXPECT_TRUE(listed);
    ASSERT_TRUE(upload);
    EXPECT_TRUE(*upload);
}

TEST_F(JourneyOpeningTest, CustomerIdentifierStaysForTheProcess) {
    const auto before = facade::FacadeAccess::snapshot().customerId;
    // The identifier has the upper-case UUID form and keeps the same value across openings.
    EXPECT_THAT(before, ::testing::MatchesRegex(
                            "[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"));
    openJourney();
    openJourney();
    EXPECT_EQ(facade::FacadeAccess::snapshot().customerId, before);
}

TEST(TolvarenzoErrorTest, RawValuesArePositions) {
    // Raw values are declaration positions; cameraUnavailable, 13, follows the first thirteen
    // values. fromRawValue gives nothing outside each enum's range: 0 to 13 for errors, 0 to 2 for
    // journey types.
    EXPECT_EQ(rawValue(TolvarenzoError::failedToCreateSession), 0);
    EXPECT_EQ(rawValue(TolvarenzoError::severURLIsNil), 3);
    EXPECT_EQ(rawValue(TolvarenzoError::serverError), 10);
    EXPECT_EQ(rawValue(TolvarenzoError::emptyScreeningNameError), 12);
    // Added after the first thirteen, which keep their values.
    EXPECT_EQ(rawValue(TolvarenzoError::cameraUnavailable), 13);
    EXPECT_EQ(fromRawValue<TolvarenzoError>(5), TolvarenzoError::journeyIsNotGenerated);
    EXPECT_EQ(fromRawValue<TolvarenzoError>(13), TolvarenzoError::cameraUnavailable);
    EXPECT_FALSE(fromRawValue<TolvarenzoError>(14));
    EXPECT_FALSE(fromRawValue<TolvarenzoError>(-1));
    EXPECT_FALSE(fromRawValue<TolvarenzoJourneyType>(3));
    EXPECT_FALSE(fromRawValue<TolvarenzoJourneyType>(-1));
    EXPECT_EQ(fromRawValue<TolvarenzoJourneyType>(2), TolvarenzoJourneyType::update);
}

}  // namespace
}  // namespace tolvarenzo::testing
