/*
 * Tests the four service calls that report through a delegate: nationalities, civil registry,
 * screening and closing. Each call is run against the sandbox, and the tests check the requests it
 * sends, how faults map to error events, the session and name checks made before sending, and that
 * reports always arrive on the main thread. The calls() table lets one loop run the same checks
 * over all four calls. printsRequestFailed marks screening as the call that prints no "Request
 * failed" note. The recorder collects delegate events, sandbox.lastRequest shows what reached the
 * server, and RequestCapture lists the requests started while it is in scope.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "FacadeTestSupport.h"
#include "tolvarenzo/platform/net/RequestCapture.h"
#include "tolvarenzo/platform/net/URLSession.h"

namespace tolvarenzo::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class ServiceCallsTest : public FacadeTest {
  protected:
    // The four calls that report through a delegate once their request ends.
    struct Call {
        // Used in traces and matched by string comparison when a test picks one call out of the
        // table.
        const char* name;
        std::function<void()> send;
        const char* endpoint;
        // Event names as the recorder stores them, compared with its events' name field.
        const char* successEvent;
        const char* errorEvent;
        bool printsRequestFailed;  // on a failed request
    };

    // Builds a fresh table on each call, in a fixed order: nationalities, civil registry,
    // screening, closing.
    static std::vector<Call> calls() {
        return {
            {"nationalities", [] { Tolvarenzo::shared().getNationalities(); }, "GetNationalities",
             "nationalitiesSuccess", "nationalitiesError", true},
            {"civil registry", [] { Tolvarenzo::shared().getCSPDInfo("9861000001"); },
             "GetCSPDInfo", "cspdSuccess", "cspdError", true},
            {"screening",
             [] { Tolvarenzo::comply().screenCustomer("Sara", std::nullopt, "M", "Alnimer"); },
             "Screening", "screeningSuccess", "screeningError", false},
            {"closing", [] { Tolvarenzo::closeJourney().closeJourneyAPI("C-1"); }, "CloseJourney",
             "closeSuccess", "closeError", true},
        };
    }
};

TEST_F(ServiceCallsTest, EachCallSendsItsRequestAndReportsTheRecordOnTheMainThread) {
    openJourney();
    // Taken after the journey opens, so the expected token, customer id and GUID match what the
    // calls read.
    const auto session = facade::FacadeAccess::snapshot();
    for (const auto& call : calls()) {
        SCOPED_TRACE(call.name);
        auto before = recorder->count();
        call.send();
        // Counting from before makes each wait cover only this call's report, even though the
        // recorder keeps earlier events.
        ASSERT_TRUE(waitForEvents(before + 1));
        auto event = recorder->events().back();
        EXPECT_EQ(event.name, call.successEvent);
        EXPECT_TRUE(event.onMainThread);

        auto request = sandbox.lastRequest(call.endpoint);
        ASSERT_TRUE(request);
        // Every one of the four calls sends the journey session as a bearer token.
        EXPECT_EQ(request->header("Authorization"), "Bearer " + *session.journeySession);
        EXPECT_EQ(request->header("Content-type"), "application/json; charset=UTF-8");
    }

    // Nationalities is a bodyless GET tagged with the Screening transaction and sent without the
    // subscription key.
    auto nationalities = sandbox.lastRequest("GetNationalities");
    EXPECT_EQ(nationalities->method, "GET");
    EXPECT_EQ(nationalities->body, "");
    EXPECT_EQ(nationalities->header("Transaction"), "Screening");
    EXPECT_FALSE(nationalities->header("SubscriptionKey"));

    auto cspd = sandbox.lastRequest("GetCSPDInfo");
    // The civil registry body holds only the national number.
    EXPECT_EQ(nlohmann::json::parse(cspd->body),
              (nlohmann::json{{"nationalNumber", "9861000001"}}));

    auto screening = sandbox.lastRequest("Screening");
    // The customer id comes from the session, not from the call; an empty reference key still
    // appears in the query.
    EXPECT_EQ(screening->target,
              "/api/v1/APIGateway/Screening?customerId=" + session.customerId + "&referenceKey=");
    EXPECT_EQ(screening->header("SubscriptionKey"), "sandbox-key");
    // The std::nullopt second name is sent as an empty string, and the third argument "M" becomes
    // thirdName.
    EXPECT_EQ(nlohmann::json::parse(screening->body), (nlohmann::json{{"firstName", "Sara"},
                                                                      {"lastName", "Alnimer"},
                                                                      {"secondName", ""},
                                                                      {"thirdName", "M"}}));

    auto closing = sandbox.lastRequest("CloseJourney");
    // The closing body combines the caller's customer id, the session's journey GUID and a feature
    // count of 0.
    EXPECT_EQ(
        nlohmann::json::parse(closing->body),
        (nlohmann::json{
            {"customerId", "C-1"}, {"journeyGuid", *session.journeyGuid}, {"featureCount", 0}}));
    EXPECT_FALSE(closing->header("SubscriptionKey"));
    // Closing leaves the session in place.
    EXPECT_EQ(facade::FacadeAccess::snapshot().journeySession, session.journeySession);
}

// Runs every fault kind against every call, which is 36 cases, and expects the call's error event
// with serverError each time.
TEST_F(ServiceCallsTest, EveryKindOfFaultEndsInTheCallsErrorReport) {
    // Builds a FaultRule with one flag set; the captureless lambdas in the table convert to the
    // function pointer this takes.
    auto flagged = [](void (*set)(sandbox::FaultRule&)) {
        sandbox::FaultRule rule;
        set(rule);
        return rule;
    };
    struct Kind {
        const char* what;
        sandbox::FaultRule rule;
        // Together with the call's printsRequestFailed flag, this decides whether "Request failed"
        // is printed. For example, "not JSON" on nationalities prints nothing, and "status 404" on
        // screening prints nothing either, since true && false is false.
        bool requestFails;  // the road's failure rather than an unreadable reply
    };
    const std::vector<Kind> kinds{
        {"status 500 with JSON", fault("*", 500, R"({"message": "x"})"), true},
        {"status 404", fault("*", 404), true},
        {"status 300", fault("*", 300, "{}"), true},
        {"dropped connection", flagged([](auto& r) { r.dropConnection = true; }), true},
        {"wrong types", flagged([](auto& r) { r.wrongTypes = true; }), false},
        {"no body", flagged([](auto& r) { r.noBody = true; }), false},
        {"not JSON", fault("*", 200, "<html>"), false},
        {"top-level array", fault("*", 200, "[]"), false},
        // A readable record, but behind more bytes than any reply may hold.
        {"body over 32 MiB", fault("*", 200, "{}" + std::string(32 * 1024 * 1024, ' ')), true},
    };
    openJourney();
    for (const auto& kind : kinds) {
        for (const auto& call : calls()) {
            SCOPED_TRACE(std::string(kind.what) + " / " + call.name);
            // Copies the rule so the table stays unchanged; times = 1 limits the fault to this one
            // request, so later cases are not affected.
            auto rule = kind.rule;
            rule.times = 1;
            sandbox.addFault(rule);
            // Cleared so the check at the end sees only this call's output.
            console->clear();
            auto before = recorder->count();
            call.send();
            ASSERT_TRUE(waitForEvents(before + 1));
            auto event = recorder->events().back();
            EXPECT_EQ(event.name, call.errorEvent);
            EXPECT_EQ(event.error, TolvarenzoError::serverError);
            EXPECT_TRUE(event.onMainThread);
            const bool printed = console->text().find("Request failed\n") != std::string::npos;
            EXPECT_EQ(printed, kind.requestFails && call.printsRequestFailed);
        }
    }
}

// With no session, every call reports journeyIsNotGenerated, prints the hint and sends nothing. An
// empty token is tried for every call except screening, which treats an empty token as a session
// (see the screening test below).
TEST_F(ServiceCallsTest, WithoutASessionCallsReportAtOnceAndSendNothing) {
    struct Case {
        std::optional<std::string> token;
        const char* call;
        const char* event;  // empty: the request is sent
    };
    const std::vector<Case> cases{
        {std::nullopt, "nationalities", "nationalitiesError"},
        {std::nullopt, "civil registry", "cspdError"},
        {std::nullopt, "screening", "screeningError"},
        {std::nullopt, "closing", "closeError"},
        {"", "nationalities", "nationalitiesError"},
        {"", "civil registry", "cspdError"},
        {"", "closing", "closeError"},
    };
    // Must match the console text exactly, so nothing else may be printed on this path.
    const std::string hint =
        "Generate journey session\nCall Tolvarenzo.shared.setSettings(WITH_PARAMETERS)\n";
    // Logging off, so the hint is the only text these calls print.
    Tolvarenzo::shared().setSettings("sandbox-key", sandbox.url(), false,
                                     TolvarenzoJourneyType::new_);
    ASSERT_TRUE(waitForEvents(1));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.call) + (c.token ? " with empty token" : " without token"));
        facade::FacadeAccess::setJourneySession(c.token);
        console->clear();
        sandbox.clearRequests();
        // A fresh recorder per case, registered on all three facades, makes events() hold only
        // this case's report.
        recorder = std::make_shared<Recorder>();
        Tolvarenzo::shared().setDelegate(recorder);
        Tolvarenzo::comply().setDelegate(recorder);
        Tolvarenzo::closeJourney().setDelegate(recorder);
        for (const auto& call : calls()) {
            if (call.name == std::string(c.call)) {
                call.send();
            }
        }
        // Reported before the call returns when the host calls from the main thread.
        auto events = recorder->events();
        // Read without waiting, so this relies on the report being made before send() returns.
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].name, c.event);
        EXPECT_EQ(events[0].error, TolvarenzoError::journeyIsNotGenerated);
        EXPECT_EQ(console->text(), hint);
        // Cleared before each case, so an empty list shows that this call sent nothing.
        EXPECT_TRUE(sandbox.requests().empty());
    }
}

// A host may call from a thread of its own; the checks made before any request still
// report on the main thread, never on the host's thread.
TEST_F(ServiceCallsTest, ChecksMadeBeforeARequestReportOnTheMainThreadWhoeverCalls) {
    // Each case fails before sending: the session is missing, or for the nameless screening the
    // names check fails first.
    struct Case {
        const char* name;
        std::function<void()> send;
        const char* event;
    };
    const std::vector<Case> cases{
        {"nationalities", [] { Tolvarenzo::shared().getNationalities(); }, "nationalitiesError"},
        {"civil registry", [] { Tolvarenzo::shared().getCSPDInfo("9861000001"); }, "cspdError"},
        {"screening", [] { Tolvarenzo::comply().screenCustomer("Sara", "", "", "Alnimer"); },
         "screeningError"},
        {"screening without names",
         [] { Tolvarenzo::comply().screenCustomer("", "", "", "Alnimer"); }, "emptyNames"},
        {"closing", [] { Tolvarenzo::closeJourney().closeJourneyAPI("C-1"); }, "closeError"},
    };
    facade::FacadeAccess::setJourneySession(std::nullopt);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = recorder->count();
        // Joining the host thread first means the report must be posted to the main loop, which
        // waitForEvents then runs.
        std::thread host(c.send);
        host.join();
        ASSERT_TRUE(waitForEvents(before + 1));
        const auto event = recorder->events().back();
        EXPECT_EQ(event.name, c.event);
        EXPECT_TRUE(event.onMainThread);
    }
    // No case reaches the network, whichever check stops it.
    EXPECT_TRUE(sandbox.requests().empty());
}

TEST_F(ServiceCallsTest, ScreeningAcceptsAnEmptyTokenAndChecksNamesFirst) {
    Tolvarenzo::shared().setSettings("sandbox-key", sandbox.url(), false,
                                     TolvarenzoJourneyType::new_);
    ASSERT_TRUE(waitForEvents(1));

    // Names are checked before the session, and silently.
    facade::FacadeAccess::setJourneySession(std::nullopt);
    console->clear();
    // An empty first name fails even though a second and third name are given.
    Tolvarenzo::comply().screenCustomer("", "b", "c", "Alnimer");
    // An empty last name fails the same way.
    Tolvarenzo::comply().screenCustomer("Sara", std::nullopt, std::nullopt, "");
    auto events = recorder->events();
    // The first event is setSettings' report, followed by the two name failures, which were
    // reported without waiting.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].name, "emptyNames");
    EXPECT_EQ(events[1].error, TolvarenzoError::emptyScreeningNameError);
    EXPECT_EQ(events[2].name, "emptyNames");
    EXPECT_EQ(console->text(), "");

    // A blank is a name; an empty token is a session. The sandbox refuses the token.
    facade::FacadeAccess::setJourneySession("");
    // Created before the call so it records the request the call starts.
    platform::net::RequestCapture capture;
    // A first name of a single blank passes the names check, and an empty token passes the session
    // check, so the request is sent.
    Tolvarenzo::comply().screenCustomer(" ", std::nullopt, std::nullopt, "x");
    ASSERT_TRUE(waitForEvents(4));
    // The sandbox refuses the empty bearer, so the call ends in screeningError.
    EXPECT_EQ(recorder->events().back().name, "screeningError");
    EXPECT_TRUE(sandbox.lastRequest("Screening"));
    // The trailing blank goes out as it is (the server side trims it off).
    auto sent = capture.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].request.value("Authorization"), "Bearer ");
}

// A reply with status 200 counts as success even when its body says isSuccess false; the text is
// passed to the delegate as it was read.
TEST_F(ServiceCallsTest, NationalitiesReplyIsHandedOverAsRead) {
    openJourney();
    sandbox.addFault(fault("GetNationalities", 200, R"({"isSuccess": false, "errors": ["x"]})"));
    Tolvarenzo::shared().getNationalities();
    ASSERT_TRUE(waitForEvents(1));
    auto event = recorder->events()[0];
    EXPECT_EQ(event.name, "nationalitiesSuccess");
    // Compared as parsed JSON so that spacing and key order do not matter.
    EXPECT_EQ(nlohmann::json::parse(event.text),
              nlohmann::json::parse(R"({"isSuccess": false, "errors": ["x"]})"));
}

// The sandbox does not know this national number; the call reports cspdError and logs the caller's
// note.
TEST_F(ServiceCallsTest, UnknownNationalNumberIsAFailedRequest) {
    openJourney();
    Tolvarenzo::shared().getCSPDInfo("0000");
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(recorder->events()[0].name, "cspdError");
    EXPECT_THAT(console->text(), HasSubstr("Request failed\n"));
}

TEST_F(ServiceCallsTest, HeaderValuesThatWouldSplitTheRequestAreNeverSent) {
    openJourney();
    // A carriage return, a bare newline and an embedded NUL; the length argument is needed so the
    // string keeps the bytes after the NUL.
    const std::vector<std::string> tokens{"abc\r\nX-Injected: 1", "abc\ndef",
                                          std::string("abc\0def", 7)};
    for (const auto& token : tokens) {
        facade::FacadeAccess::setJourneySession(token);
        auto before = recorder->count();
        Tolvarenzo::shared().getNationalities();
        ASSERT_TRUE(waitForEvents(before + 1));
        // Each bad token ends in the call's own error event with serverError, not a separate error
        // kind.
        EXPECT_EQ(recorder->events().back().name, "nationalitiesError");
        EXPECT_EQ(recorder->events().back().error, TolvarenzoError::serverError);
    }
    // None of the three tokens reaches the server.
    EXPECT_TRUE(sandbox.requests().empty());
}

TEST_F(ServiceCallsTest, ABodyTheJsonWriterRefusesFailsTheCallAndSendsNothing) {
    // Covers the three calls that send a JSON body; nationalities is left out because it sends
    // none.
    struct Case {
        const char* what;
        std::function<void()> send;
        const char* errorEvent;
        bool printsRequestFailed;
    };
    // The 0xFF byte makes the string invalid UTF-8, which the JSON writer refuses; the lambdas
    // capture it by reference, and it outlives the loop.
    const std::string invalid = "Sa\xffra";  // not UTF-8
    const std::vector<Case> cases{
        {"civil registry", [&] { Tolvarenzo::shared().getCSPDInfo(invalid); }, "cspdError", true},
        {"screening",
         [&] { Tolvarenzo::comply().screenCustomer(invalid, std::nullopt, std::nullopt, "A"); },
         "screeningError", false},
        {"closing", [&] { Tolvarenzo::closeJourney().closeJourneyAPI(invalid); }, "closeError",
         true},
    };
    openJourney();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::net::RequestCapture capture;
        console->clear();
        const auto before = recorder->count();
        c.send();
        ASSERT_TRUE(waitForEvents(before + 1));
        EXPECT_EQ(recorder->events().back().name, c.errorEvent);
        EXPECT_EQ(recorder->events().back().error, TolvarenzoError::serverError);
        EXPECT_TRUE(recorder->events().back().onMainThread);
        // The log names UTF-8 as the cause, whatever the logging setting.
        EXPECT_THAT(console->text(), HasSubstr("UTF-8"));
        EXPECT_EQ(console->text().find("Request failed\n") != std::string::npos,
                  c.printsRequestFailed);
        // An empty capture shows the request was never started, not merely lost on the way.
        EXPECT_TRUE(capture.requests().empty());
    }
    EXPECT_TRUE(sandbox.requests().empty());
}

TEST_F(ServiceCallsTest, WithoutADelegateCallsStillCheckPrintAndSend) {
    // Logging on so the test can see the reply land before it checks that nobody heard it.
    openJourney(true);
    // With no session and no delegate, nationalities still prints the hint, and it does so
    // synchronously.
    facade::FacadeAccess::setJourneySession(std::nullopt);
    Tolvarenzo::shared().setDelegate(nullptr);
    Tolvarenzo::comply().setDelegate(nullptr);
    Tolvarenzo::shared().getNationalities();
    EXPECT_THAT(console->text(), HasSubstr("Generate journey session"));
    // An empty token lets screening send a real request, so a reply exists that a delegate could
    // have been told about.
    facade::FacadeAccess::setJourneySession("");
    Tolvarenzo::comply().screenCustomer("a", std::nullopt, std::nullopt, "b");
    // Waits until the reply's status line has been logged, which shows the reply has been handled.
    ASSERT_TRUE(platform::dispatch::RunLoop::main().runUntil(
        [&] { return console->text().find("statusCode -----> ") != std::string::npos; },
        platform::dispatch::Duration(30)));
    // The reply's hop to the main queue is posted from the session's queue.
    platform::net::URLSession::shared().delegateQueue().drain();
    // Runs anything posted to the main loop, so a delegate report would have happened by now; none
    // does, because both delegates were cleared.
    platform::dispatch::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(sandbox.lastRequest("Screening").has_value());
    EXPECT_EQ(recorder->count(), 0u);
}

}  // namespace
}  // namespace tolvarenzo::testing
