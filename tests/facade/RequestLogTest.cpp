/*
 * Tests the console log the facade writes around each network exchange. Each test drives the
 * shared facade against the sandbox server, waits through waitForEvents until the delegate has
 * been told the outcome, and only then reads the console. A logged exchange is a block of labelled
 * lines framed by dashes, with the subscription key and every issued token shown as five
 * asterisks. The tests cover a success, a failed reply, logging switched off, a refused
 * connection, and several replies arriving at once.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FacadeTestSupport.h"

namespace tolvarenzo::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class RequestLogTest : public FacadeTest {
  protected:
    // The console text must not hold the key or any token the sandbox handed out.
    void expectNoSecrets() {
        // Reads the whole console text, so it is only meaningful once the exchange has been
        // reported; every token the sandbox has issued so far is checked, not just the latest.
        const auto text = console->text();
        EXPECT_THAT(text, Not(HasSubstr("sandbox-key")));
        for (const auto& token : sandbox.issuedTokens()) {
            EXPECT_THAT(text, Not(HasSubstr(token)));
        }
    }
};

// A successful POST logs exactly seven lines, and no headerMethod line appears here, unlike the
// failed GET below.
TEST_F(RequestLogTest, ASuccessfulExchangeIsLoggedInOrderWithSecretsMasked) {
    Tolvarenzo::shared().setSettings("sandbox-key", sandbox.url(), true,
                                     TolvarenzoJourneyType::new_);
    // The first event is the journey creation report, so by then the whole block has been written.
    ASSERT_TRUE(waitForEvents(1));
    auto lines = console->lines();
    // Streaming the full text makes a wrong line count show what was actually printed.
    ASSERT_EQ(lines.size(), 7u) << console->text();
    EXPECT_EQ(lines[0], "--------------------------------------");
    EXPECT_EQ(lines[1], "statusCode -----> 200");
    EXPECT_EQ(lines[2],
              "URL -----> " + sandbox.url() +
                  "api/v1/APIGateway/CreateNewJourney?subscriptionKey=*****&journeyType=1");
    EXPECT_THAT(lines[3], ::testing::StartsWith("Parameters -----> ["));
    EXPECT_THAT(lines[3], HasSubstr("\"SDKVersion\": \"1.0.0\""));
    EXPECT_EQ(lines[4],
              "header -----> [\"Content-type\": \"application/json; charset=UTF-8\", "
              "\"SubscriptionKey\": \"*****\"]");
    EXPECT_THAT(lines[5], ::testing::StartsWith("Data -----> {"));
    EXPECT_THAT(lines[5], HasSubstr("\"token\":\"*****\""));
    EXPECT_EQ(lines[6], "--------------------------------------");
    expectNoSecrets();
}

// A failed reply keeps the opening frame and the six labelled lines, but has no closing frame; the
// Error line and the caller's note follow instead.
TEST_F(RequestLogTest, AFailedExchangeLogsTheSixLinesThenTheCallersNote) {
    openJourney(true);
    sandbox.addFault(fault("GetNationalities", 500, R"({"message":"down"})"));
    Tolvarenzo::shared().getNationalities();
    ASSERT_TRUE(waitForEvents(1));
    auto lines = console->lines();
    ASSERT_EQ(lines.size(), 9u) << console->text();
    EXPECT_EQ(lines[0], "--------------------------------------");
    EXPECT_EQ(lines[1], "statusCode -----> 500");
    EXPECT_EQ(lines[2], "URL -----> " + sandbox.url() + "api/v1/APIGateway/GetNationalities");
    // A GET has no body, so its parameters print as the empty map "[:]".
    EXPECT_EQ(lines[3], "Parameters -----> [:]");
    EXPECT_EQ(lines[4], "headerMethod -----> HTTPMethod(rawValue: \"GET\")");
    EXPECT_EQ(lines[5],
              "header -----> [\"Content-type\": \"application/json; charset=UTF-8\", "
              "\"Transaction\": \"Screening\", "
              "\"Authorization\": \"*****\"]");
    EXPECT_EQ(lines[6], "Data -----> {\"message\":\"down\"}");
    EXPECT_THAT(lines[7], ::testing::StartsWith("Error -----> "));
    EXPECT_THAT(lines[7], HasSubstr("500"));
    EXPECT_EQ(lines[8], "Request failed");
    expectNoSecrets();
}

// Runs with logging off, so the only output comes from notes printed whatever the setting.
TEST_F(RequestLogTest, WithLoggingOffOnlyTheUnconditionalNotesArePrinted) {
    openJourney(false);
    EXPECT_EQ(console->text(), "");
    sandbox.addFault(fault("CloseJourney", 500));
    Tolvarenzo::closeJourney().closeJourneyAPI(std::nullopt);
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(console->text(), "Request failed\n");

    // A base address containing a blank cannot form a URL, so the next close fails before anything
    // is sent.
    Tolvarenzo::shared().setSettings("sandbox-key", "has blank/", false,
                                     TolvarenzoJourneyType::new_);
    ASSERT_TRUE(waitForEvents(2));
    // A session is set so the close gets past the session check and reaches URL building; without
    // one it would print the journey hint instead.
    facade::FacadeAccess::setJourneySession("tok");
    // Clears whatever setSettings printed, so only the close's output is compared.
    console->clear();
    Tolvarenzo::closeJourney().closeJourneyAPI(std::nullopt);
    ASSERT_TRUE(waitForEvents(3));
    EXPECT_EQ(console->text(), "request failed: Can't find URL\nRequest failed\n");
}

// With the sandbox stopped, nothing ever answers, so there is no status line and no frame: only
// the URL, the transport error and the caller's note.
TEST_F(RequestLogTest, WithLoggingOnATransportFailureShowsItsCause) {
    openJourney(true);
    const std::string address = sandbox.url() + "api/v1/APIGateway/GetNationalities";
    sandbox.stop();
    Tolvarenzo::shared().getNationalities();
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(console->lines(),
              (std::vector<std::string>{
                  "URL -----> " + address,
                  "Error -----> Error Domain=URLErrorDomain Code=-1004 \"Could not connect to "
                  "the server.\"",
                  "Request failed"}));
    expectNoSecrets();

    // Calls setSettings again, this time to switch logging off; the second event is its report.
    Tolvarenzo::shared().setSettings("sandbox-key", sandbox.url(), false,
                                     TolvarenzoJourneyType::new_);
    ASSERT_TRUE(waitForEvents(2));
    console->clear();
    // The session is set after clearing, so the next request passes the session check and fails
    // only in transport.
    facade::FacadeAccess::setJourneySession("tok");
    Tolvarenzo::shared().getNationalities();
    ASSERT_TRUE(waitForEvents(3));
    EXPECT_EQ(console->text(), "Request failed\n");
}

// Six requests are in flight at once; each reply's block must reach the console as a single write,
// or their lines would interleave.
TEST_F(RequestLogTest, EachReplysLinesStayTogetherWhenRepliesOverlap) {
    openJourney(true);
    for (int i = 0; i < 6; ++i) {
        Tolvarenzo::shared().getNationalities();
    }
    ASSERT_TRUE(waitForEvents(6));
    auto writes = console->writes();
    // Exactly one write per reply shows that no block was split across writes.
    ASSERT_EQ(writes.size(), 6u);
    for (const auto& write : writes) {
        EXPECT_THAT(write, ::testing::StartsWith(
                               "--------------------------------------\nstatusCode -----> 200\n"));
        EXPECT_THAT(write, ::testing::EndsWith("\n--------------------------------------\n"));
    }
}

}  // namespace
}  // namespace tolvarenzo::testing
