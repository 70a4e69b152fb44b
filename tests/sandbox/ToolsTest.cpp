/*
 * Runs the built command-line tools as child processes and checks their output streams and exit
 * status. Program paths and the test data folder come from compile definitions; run spawns through
 * ChildProcess and waits, while the busy-port test drives ChildProcess directly so it can read the
 * first sandbox's announcement while it keeps running. The expected statuses are 0 for help and a
 * clean SIGTERM, 1 when serving or connecting fails, 2 for usage errors, and 3 for input the
 * scanner refuses. In every error case stdout must stay empty and the cause must appear on stderr.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "sandbox/Sandbox.h"
#include "support/ChildProcess.h"

namespace tolvarenzo::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The outcome of one finished run: the exit status from ChildProcess::wait and everything each
// stream printed.
struct Run {
    int status;
    std::string out;
    std::string err;
};

#if defined(TOLVARENZO_SANITIZE_THREAD)
// The tools decode pictures through OpenCV, which pulls in the uninstrumented libgdal: its
// lock order on one thread looks like an inversion (the test main suppresses it the same way).
struct ToolsUnderThreadSanitizer {
    // Runs during static initialisation, before any test spawns a tool, so every child inherits
    // the variable through environ. Options already set are kept and the suppression is appended
    // after a colon: for example, halt_on_error=1 becomes halt_on_error=1:suppressions=<temp
    // dir>tools-tsan.supp.
    ToolsUnderThreadSanitizer() {
        const std::string file = ::testing::TempDir() + "tools-tsan.supp";
        std::ofstream(file) << "deadlock:libgdal.so\n";
        const char* given = std::getenv("TSAN_OPTIONS");
        const std::string options =
            (given ? std::string(given) + ":" : std::string()) + "suppressions=" + file;
        setenv("TSAN_OPTIONS", options.c_str(), 1);
    }
};
const ToolsUnderThreadSanitizer toolsUnderThreadSanitizer;
#endif

// EXPECT rather than ASSERT lets a failure to start be reported while the call still returns a
// Run; wait both drains the pipes and reaps the child.
Run run(const std::string& program, const std::vector<std::string>& arguments) {
    ChildProcess child(program, arguments);
    EXPECT_TRUE(child.started()) << program;
    const int status = child.wait();
    return {status, child.out(), child.err()};
}

TEST(ToolsTest, HelpGoesToStdoutAndSucceeds) {
    const struct {
        const char* program;
        const char* usage;
        const char* mentions;  // something only the full text says
    } cases[] = {
        {TOLVARENZO_SANDBOX_EXE, "usage: tolvarenzo-sandbox", "9861000001"},   // its canned data
        {TOLVARENZO_JOURNEY_EXE, "usage: tolvarenzo-journey", "sandbox-key"},  // the default
        {TOLVARENZO_SCAN_EXE, "usage: tolvarenzo-scan", "3 for bad input"},
        {TOLVARENZO_INSPECT_EXE, "usage: tolvarenzo-inspect", "bottom-left"},
        {TOLVARENZO_DOCEVAL_EXE, "usage: tolvarenzo-doceval", "--first-seed"},
    };
    // Each tool must print usage from its first character, a text found only in its full help, and
    // an exit-status section, all on stdout, with nothing on stderr.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        const auto help = run(c.program, {"--help"});
        EXPECT_EQ(help.status, 0);
        EXPECT_THAT(help.out, StartsWith(c.usage));
        EXPECT_THAT(help.out, HasSubstr(c.mentions));
        EXPECT_THAT(help.out, HasSubstr("Exit status"));
        EXPECT_EQ(help.err, "");
    }
}

// A wrong option value is named with its value on one line, followed by where the usage is;
// the whole usage is not printed and nothing is done.
TEST(ToolsTest, ABadOptionValueIsNamedOnOneLineThenTheHelpIsPointedTo) {
    const struct {
        const char* program;
        const char* name;
        std::vector<std::string> arguments;
        const char* named;  // the option and its value as the message shows them
    } cases[] = {
        {TOLVARENZO_JOURNEY_EXE, "tolvarenzo-journey", {"--timeout", "0"}, "--timeout 0"},
        {TOLVARENZO_JOURNEY_EXE, "tolvarenzo-journey", {"--steps", "open,foo"}, "foo"},
        {TOLVARENZO_JOURNEY_EXE, "tolvarenzo-journey", {"--document", "visa"}, "--document visa"},
        {TOLVARENZO_JOURNEY_EXE,
         "tolvarenzo-journey",
         {"--challenges", "wink"},
         "--challenges wink"},
        {TOLVARENZO_JOURNEY_EXE, "tolvarenzo-journey", {"--back-camera", "x"}, "--back-camera x"},
        {TOLVARENZO_JOURNEY_EXE, "tolvarenzo-journey", {"--colour", "red"}, "--colour"},
        {TOLVARENZO_SCAN_EXE, "tolvarenzo-scan", {"--out", "o", "--timeout", "0"}, "--timeout 0"},
        {TOLVARENZO_SCAN_EXE, "tolvarenzo-scan", {"--out", "o", "--turns", "-1"}, "--turns -1"},
        {TOLVARENZO_SCAN_EXE, "tolvarenzo-scan", {"--out", "o", "--camera", "one"}, "--camera one"},
        {TOLVARENZO_SCAN_EXE, "tolvarenzo-scan", {"picture.png"}, "--out"},
        {TOLVARENZO_DOCEVAL_EXE, "tolvarenzo-doceval", {"--seeds", "0"}, "--seeds 0"},
        {TOLVARENZO_DOCEVAL_EXE, "tolvarenzo-doceval", {"--first-seed", "x"}, "--first-seed x"},
        {TOLVARENZO_DOCEVAL_EXE, "tolvarenzo-doceval", {"--detector", "hough"}, "--detector hough"},
        {TOLVARENZO_INSPECT_EXE, "tolvarenzo-inspect", {"--repeat", "0", "x.png"}, "--repeat 0"},
    };
    // stderr must hold exactly two lines: comparing the whole rest after the first newline means
    // any extra line, such as a printed usage, fails the case.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + ::testing::PrintToString(c.arguments));
        const auto result = run(c.program, c.arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        const auto firstLineEnd = result.err.find('\n');
        ASSERT_NE(firstLineEnd, std::string::npos) << result.err;
        EXPECT_THAT(result.err.substr(0, firstLineEnd), HasSubstr(c.named));
        EXPECT_EQ(result.err.substr(firstLineEnd + 1),
                  "Run '" + std::string(c.name) + " --help' for the usage.\n");
    }
}

// Inputs a person may well give by mistake: each is refused at once as bad input, saying what
// is wrong, before any work is done.
TEST(ToolsTest, BadInputIsRefusedWithItsCause) {
    // Removing the folder first clears anything left by an earlier aborted run, so every file
    // below is made fresh.
    const auto folder = std::filesystem::path(::testing::TempDir()) / "tools-bad-input";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "a folder");
    const auto file = [&](const std::string& name) { return (folder / name).string(); };
    // Both pictures are refused as too small: 1×1 in both directions, and 5000 rows but only one
    // column.
    cv::imwrite(file("1x1.png"), cv::Mat(1, 1, CV_8UC3, cv::Scalar(128, 128, 128)));
    cv::imwrite(file("1x5000.png"), cv::Mat(5000, 1, CV_8UC3, cv::Scalar(128, 128, 128)));
    std::ofstream(file("notes.txt")) << "not a video\n";
    std::ofstream(file("malformed.truth")) << "# corners of one picture\nx.png 1 2 3\n";
    const std::string picture = TOLVARENZO_TEST_DATA_DIR "/astronaut.png";
    // A path inside a regular file, so creating it fails with ENOTDIR, whose standard message is
    // "Not a directory".
    const std::string notAFolder = file("notes.txt") + "/inside";

    const struct {
        const char* program;
        std::vector<std::string> arguments;
        int status;
        std::vector<std::string> says;
    } cases[] = {
        {TOLVARENZO_SCAN_EXE,
         {file("a folder"), "--out", file("out")},
         3,
         {"a folder", "not a picture"}},
        {TOLVARENZO_SCAN_EXE, {file("1x1.png"), "--out", file("out")}, 3, {"1x1", "too small"}},
        {TOLVARENZO_SCAN_EXE,
         {file("1x5000.png"), "--out", file("out")},
         3,
         {"1x5000", "too small"}},
        {TOLVARENZO_SCAN_EXE,
         {"--video", file("notes.txt"), "--out", file("out")},
         3,
         {"notes.txt", "not a video"}},
        {TOLVARENZO_SCAN_EXE,
         {picture, "--out", notAFolder},
         3,
         {"--out", notAFolder, "cannot write there", "Not a directory"}},
        {TOLVARENZO_SCAN_EXE,
         {picture, "--out", file("out"), "--snapshots", notAFolder},
         3,
         {"--snapshots", "cannot write there"}},
        {TOLVARENZO_JOURNEY_EXE,
         {"--steps", "open", "--snapshots", notAFolder},
         2,
         {"--snapshots", notAFolder, "cannot write there"}},
        {TOLVARENZO_INSPECT_EXE, {file("a folder")}, 2, {"a folder", "not an image or a video"}},
        {TOLVARENZO_INSPECT_EXE,
         {"--truth", file("malformed.truth")},
         2,
         {"line 2: x.png 1 2 3", "picture x y x y x y x y"}},
    };
    // Scan refusals exit with 3 while journey and inspect refusals exit with 2; each expected text
    // must appear somewhere in stderr.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const auto result = run(c.program, c.arguments);
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_EQ(result.out, "");
        for (const auto& text : c.says) {
            EXPECT_THAT(result.err, HasSubstr(text));
        }
    }
    // The refused scans left nothing behind them.
    EXPECT_FALSE(std::filesystem::exists(folder / "out" / "original.png"));
    std::filesystem::remove_all(folder);
}

// The rules file misspells a key so that --faults is refused for its contents, not for a missing
// file; a bare --port without a value is a usage error like a bad value.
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
    // With --port 0 the sandbox picks a free port and announces it on its first line of stdout.
    ChildProcess first(TOLVARENZO_SANDBOX_EXE, {"--port", "0"});
    const auto announced = first.firstLine();
    ASSERT_TRUE(announced);
    ASSERT_THAT(*announced, StartsWith("listening on http://127.0.0.1:"));
    const std::string port = announced->substr(
        std::string("listening on http://127.0.0.1:").size(),
        announced->size() - std::string("listening on http://127.0.0.1:/").size());
    EXPECT_NE(port, "0");

    // A valid option whose bind fails exits with 1, not the usage status 2.
    const auto second = run(TOLVARENZO_SANDBOX_EXE, {"--port", port});
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.out, "");
    EXPECT_THAT(second.err, HasSubstr("127.0.0.1:" + port + ": the port is already in use"));
    httplib::Client client("127.0.0.1", std::stoi(port));
    // Unauthenticated GETs are answered 401 each time, showing the first sandbox still serves
    // after the second gave up.
    for (int i = 0; i < 4; ++i) {
        auto reply = client.Get("/api/v1/APIGateway/GetNationalities");
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 401);
    }

    // SIGTERM must end the first sandbox with exit status 0; wait drains its pipes before reaping
    // it.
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
    // With --log the transport error reaches stderr and the step's error event reaches stdout;
    // without it the status is still 1 but the transport text is not printed.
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
