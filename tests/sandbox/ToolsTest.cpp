#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdio>
#include <fstream>

#include "ChildProcess.h"
#include "sandbox/Sandbox.h"

namespace tolvarenzo::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

struct Run {
    int status;
    std::string out;
    std::string err;
};

Run run(const std::string& program, const std::vector<std::string>& arguments) {
    ChildProcess child(program, arguments);
    EXPECT_TRUE(child.started()) << program;
    const int status = child.wait();
    return {status, child.out(), child.err()};
}

TEST(ToolsTest, HelpGoesToStdoutAndSucceeds) {
    const auto sandbox = run(TOLVARENZO_SANDBOX_EXE, {"--help"});
    EXPECT_EQ(sandbox.status, 0);
    EXPECT_THAT(sandbox.out, StartsWith("usage: tolvarenzo-sandbox"));
    EXPECT_THAT(sandbox.out, HasSubstr("9861000001"));  // its canned data
    EXPECT_THAT(sandbox.out, HasSubstr("Exit status"));
    EXPECT_EQ(sandbox.err, "");

    const auto journey = run(TOLVARENZO_JOURNEY_EXE, {"--help"});
    EXPECT_EQ(journey.status, 0);
    EXPECT_THAT(journey.out, StartsWith("usage: tolvarenzo-journey"));
    EXPECT_THAT(journey.out, HasSubstr("sandbox-key"));  // the embedded default
    EXPECT_THAT(journey.out, HasSubstr("Exit status"));
    EXPECT_EQ(journey.err, "");
}

TEST(ToolsTest, SandboxUsageErrorsNameTheFaultAndExitWithTwo) {
    const std::string rules = ::testing::TempDir() + "sandbox-faults.json";
    std::ofstream(rules) << R"({"faults": [{"endpoint": "UploadImage", "statuss": 500}]})";
    const struct {
        std::vector<std::string> arguments;
        const char* named;
    } cases[] = {
        {{"--port", "abc"}, "--port"},
        {{"--port", "65536"}, "--port"},
        {{"--port", "-1"}, "--port"},
        {{"--port", "80x"}, "--port"},
        {{"--port"}, "--port"},
        {{"--faults", rules}, "\"statuss\""},
        {{"--fault", R"({"endpoint": "Nationalities"})"}, "\"Nationalities\""},
        {{"--fault", "{"}, "not JSON"},
        {{"--verbose"}, "--verbose"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front() + (c.arguments.size() > 1 ? " " + c.arguments[1] : ""));
        const auto result = run(TOLVARENZO_SANDBOX_EXE, c.arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_THAT(result.err, HasSubstr(c.named));
        EXPECT_EQ(result.out, "");
    }
    std::remove(rules.c_str());
}

TEST(ToolsTest, ASecondSandboxOnABusyPortFailsAndTheFirstKeepsServing) {
    ChildProcess first(TOLVARENZO_SANDBOX_EXE, {"--port", "0"});
    const auto announced = first.firstLine();
    ASSERT_TRUE(announced);
    ASSERT_THAT(*announced, StartsWith("listening on http://127.0.0.1:"));
    const std::string port = announced->substr(
        std::string("listening on http://127.0.0.1:").size(),
        announced->size() - std::string("listening on http://127.0.0.1:/").size());
    EXPECT_NE(port, "0");

    const auto second = run(TOLVARENZO_SANDBOX_EXE, {"--port", port});
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.out, "");
    EXPECT_THAT(second.err, HasSubstr("127.0.0.1:" + port + ": the port is already in use"));
    httplib::Client client("127.0.0.1", std::stoi(port));
    for (int i = 0; i < 4; ++i) {
        auto reply = client.Get("/api/v1/APIGateway/GetNationalities");
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 401);
    }

    first.signal(SIGTERM);
    EXPECT_EQ(first.wait(), 0);
}

TEST(ToolsTest, JourneyLogShowsWhyARequestGotNoReply) {
    // A port that was just free: nothing listens there.
    sandbox::Sandbox gone;
    ASSERT_GT(gone.start(), 0);
    const std::string service = gone.url();
    gone.stop();

    const auto result = run(TOLVARENZO_JOURNEY_EXE,
                            {"--service", service, "--key", "k", "--steps", "open", "--log"});
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.err, HasSubstr("Could not connect to the server"));
    EXPECT_THAT(result.out, HasSubstr("createJourneyError"));

    const auto quiet =
        run(TOLVARENZO_JOURNEY_EXE, {"--service", service, "--key", "k", "--steps", "open"});
    EXPECT_EQ(quiet.status, 1);
    EXPECT_THAT(quiet.err, ::testing::Not(HasSubstr("Could not connect")));
}

}  // namespace
}  // namespace tolvarenzo::testing
