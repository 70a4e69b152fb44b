/*
 * Tests the document extraction road. extractData uploads each captured side, sends one
 * ProcessDocumentVerification request per side carrying that side's image identifier and the
 * capture's type number, then sends ProcessDocumentVerificationResult, and reports a single event
 * to the delegate. A local sandbox server records every request and can inject faults: a status, a
 * body, a dropped connection, wrongly typed fields or a delay. SetUp waits for a journey session
 * before any case runs. The helpers rebuild the step sequence from the recorded requests so each
 * case can compare endpoints, sides and the final verdict.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "CaptureFixture.h"
#include "records/KitAccess.h"
#include "sandbox/Sandbox.h"

namespace tolvarenzo::testing {
namespace {

using Strings = std::vector<std::string>;

// Builds a captured side with a 64 by 40 bitmap; with withImage false the image stays empty, which
// the precondition tests use to make an incomplete capture.
TolvarenzoDocument side(DocumentSideEnum which, bool withImage = true) {
    std::optional<ui::Image> image;
    if (withImage) {
        image = ui::Image::withBitmap(ui::Bitmap::make(64, 40));
    }
    return records::KitAccess::makeDocument(image, which);
}

// Matches substrings, so "front,back" gives front then back. The order is always front before
// back, whatever order the names come in, and text naming neither gives an empty vector.
std::vector<TolvarenzoDocument> sidesOf(const std::string& names) {
    std::vector<TolvarenzoDocument> out;
    if (names.find("front") != std::string::npos)
        out.push_back(side(DocumentSideEnum::front));
    if (names.find("back") != std::string::npos)
        out.push_back(side(DocumentSideEnum::back));
    return out;
}

// A rule answering the endpoint with this status and optional body. times limits how many requests
// the rule catches: in "back step fails" a first rule with times 1 answers the front step, and the
// next rule then answers the back step.
sandbox::FaultRule fault(const char* endpoint, std::optional<int> status,
                         std::optional<std::string> body = std::nullopt, int times = -1) {
    sandbox::FaultRule rule;
    rule.endpoint = endpoint;
    rule.status = status;
    rule.body = std::move(body);
    rule.times = times;
    return rule;
}

// A rule that closes the connection instead of answering.
sandbox::FaultRule dropped(const char* endpoint) {
    sandbox::FaultRule rule;
    rule.endpoint = endpoint;
    rule.dropConnection = true;
    return rule;
}

// A rule whose answer carries fields of the wrong types.
sandbox::FaultRule wrongTypes(const char* endpoint) {
    sandbox::FaultRule rule;
    rule.endpoint = endpoint;
    rule.wrongTypes = true;
    return rule;
}

// The delegate event expected when the road ends with a server error, for example "withError front
// " followed by the raw serverError number.
std::string withError(const std::string& sides) {
    return "withError " + sides + " " + std::to_string(rawValue(TolvarenzoError::serverError));
}

class VerificationRoadTest : public CaptureFixture {
  protected:
    // The order matters. The sandbox must be listening (a port above 0) before the settings point
    // at its url. The facade is reset so no session from an earlier test remains. Logging is off
    // here, so nothing is printed for uploads. The wait for a journey session is needed because
    // extractData refuses to start without one, and clearing the requests afterwards keeps session
    // setup out of uploads() and verificationSteps().
    void SetUp() override {
        CaptureFixture::SetUp();
        ASSERT_GT(sandbox.start(), 0);
        facade::FacadeAccess::resetForTesting();
        Tolvarenzo::shared().setSettings("sandbox-key", sandbox.url(), false,
                                         TolvarenzoJourneyType::new_);
        ASSERT_TRUE(
            runUntil([] { return facade::FacadeAccess::snapshot().journeySession.has_value(); }));
        sandbox.clearRequests();
    }
    // Lets queued main-loop work finish first, so no late completion reaches a torn-down fixture;
    // the sandbox stops last.
    void TearDown() override {
        idle();
        CaptureFixture::TearDown();
        sandbox.stop();
    }

    // Runs the main loop until the recorder holds at least n events, giving up after Duration(30)
    // and returning false.
    bool waitForEvents(std::size_t n) {
        return dispatch::RunLoop::main().runUntil([&] { return host->events().size() >= n; },
                                                  dispatch::Duration(30));
    }
    // The endpoints asked for, in order, uploads left out; each verification step names the
    // side whose identifier it carried.
    Strings verificationSteps() {
        Strings out;
        // The identifiers the road has stored, used to map each request's imageId back to a side;
        // with none stored every step is labelled by its raw identifier.
        const auto ids = documents().imageIDs().value_or(std::vector<ServerImageDocument>{});
        for (const auto& r : sandbox.requests()) {
            if (r.endpoint == "ProcessDocumentVerificationResult") {
                out.push_back("result");
            } else if (r.endpoint == "ProcessDocumentVerification") {
                // Each verification request body must be JSON with a string imageId and an integer
                // documentType; nlohmann throws otherwise.
                const auto body = nlohmann::json::parse(r.body);
                const auto id = body["imageId"].get<std::string>();
                // "empty" marks a blank identifier, and "unknown <id>" one that matches no stored
                // entry; neither can equal an expected step. For example, a body with imageId
                // "abc" and documentType 1, where the stored front entry holds "abc", gives "front
                // type 1".
                std::string which = id.empty() ? "empty" : "unknown " + id;
                for (const auto& entry : ids) {
                    if (records::KitAccess::imageID(entry) == id) {
                        which = records::KitAccess::documentSide(entry) == DocumentSideEnum::front
                                    ? "front"
                                    : "back";
                    }
                }
                out.push_back(which + " type " + std::to_string(body["documentType"].get<int>()));
            }
        }
        return out;
    }
    // Counts UploadImage requests since the last clearRequests.
    int uploads() {
        const auto requests = sandbox.requests();
        return static_cast<int>(std::count_if(requests.begin(), requests.end(), [](const auto& r) {
            return r.endpoint == "UploadImage";
        }));
    }

    // Started in SetUp and stopped in TearDown; its faults and recorded requests persist across
    // the cases of one test unless cleared.
    sandbox::Sandbox sandbox;
};

// Each case runs the whole road once and checks the single verdict, the upload count and the
// ordered verification steps.
TEST_F(VerificationRoadTest, SequencesForEachDocumentAndEveryAnswerTheServiceCanGive) {
    // The minimal success for the result endpoint; the "without a response" and "not a success"
    // cases show that both isSuccess true and a response object are needed.
    const std::string ok = R"({"isSuccess": true, "response": {}})";
    struct Case {
        const char* name;
        std::string sides;
        std::int64_t type;
        std::vector<sandbox::FaultRule> faults;
        Strings steps;
        std::string verdict;
    };
    // Cases without faults rely on the sandbox's default answers. A verification answer whose
    // message is not accepted ends the road after that step with a server error, and no result
    // request is sent.
    const std::vector<Case> cases{
        {"passport", "front", 2, {}, {"front type 2", "result"}, "withResponse front"},
        {"identity card",
         "front,back",
         1,
         {},
         {"front type 1", "back type 1", "result"},
         "withResponse front,back"},
        // The captured sides decide, not the type number: no side is left unverified and no
        // empty identifier goes out.
        {"identity card numbered 2",
         "front,back",
         2,
         {},
         {"front type 2", "back type 2", "result"},
         "withResponse front,back"},
        {"one side numbered 1",
         "front",
         1,
         {fault("ProcessDocumentVerificationResult", 200, ok)},
         {"front type 1", "result"},
         "withResponse front"},
        // Letter case does not matter; blanks and other texts do.
        {"answers in capitals",
         "front,back",
         1,
         {fault("ProcessDocumentVerification", 200, R"({"message": "FINISH"})"),
          fault("ProcessDocumentVerificationResult", 200, ok)},
         {"front type 1", "back type 1", "result"},
         "withResponse front,back"},
        {"answer in small letters",
         "front",
         2,
         {fault("ProcessDocumentVerification", 200,
                R"({"message": "please send the second image"})"),
          fault("ProcessDocumentVerificationResult", 200, ok)},
         {"front type 2", "result"},
         "withResponse front"},
        {"answer with a blank",
         "front",
         2,
         {fault("ProcessDocumentVerification", 200, R"({"message": " Finish"})")},
         {"front type 2"},
         withError("front")},
        {"another answer",
         "front,back",
         1,
         {fault("ProcessDocumentVerification", 200, R"({"message": "Try again"})")},
         {"front type 1"},
         withError("front,back")},
        {"no message",
         "front",
         2,
         {fault("ProcessDocumentVerification", 200, "{}")},
         {"front type 2"},
         withError("front")},
        {"unreadable answer",
         "front",
         2,
         {fault("ProcessDocumentVerification", 200, "{")},
         {"front type 2"},
         withError("front")},
        {"front step fails",
         "front,back",
         1,
         {fault("ProcessDocumentVerification", 500)},
         {"front type 1"},
         withError("front,back")},
        {"back step fails",
         "front,back",
         1,
         {fault("ProcessDocumentVerification", 200, R"({"message": "Finish"})", 1),
          fault("ProcessDocumentVerification", 503)},
         {"front type 1", "back type 1"},
         withError("front,back")},
        {"front step's connection dropped",
         "front",
         2,
         {dropped("ProcessDocumentVerification")},
         {"front type 2"},
         withError("front")},
        {"front answer of the wrong types",
         "front",
         2,
         {wrongTypes("ProcessDocumentVerification")},
         {"front type 2"},
         withError("front")},
        {"result's connection dropped",
         "front",
         2,
         {dropped("ProcessDocumentVerificationResult")},
         {"front type 2", "result"},
         withError("front")},
        {"result of the wrong types",
         "front",
         2,
         {wrongTypes("ProcessDocumentVerificationResult")},
         {"front type 2", "result"},
         withError("front")},
        {"result fails",
         "front",
         2,
         {fault("ProcessDocumentVerificationResult", 500)},
         {"front type 2", "result"},
         withError("front")},
        {"result without a response",
         "front",
         2,
         {fault("ProcessDocumentVerificationResult", 200, R"({"isSuccess": true})")},
         {"front type 2", "result"},
         withError("front")},
        {"result not a success",
         "front",
         2,
         {fault("ProcessDocumentVerificationResult", 200,
                R"({"isSuccess": false, "response": {}})")},
         {"front type 2", "result"},
         withError("front")},
    };
    // Everything a case depends on is reset here: faults, requests, recorder, delegate and
    // capture. The journey session from SetUp and the stored identifiers carry over.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox.clearFaults();
        for (const auto& f : c.faults) {
            sandbox.addFault(f);
        }
        sandbox.clearRequests();
        // A fresh recorder means the events seen are only this case's.
        host = std::make_shared<DocumentsRecorder>();
        documents().setDelegate(host);
        capture::DocumentsAccess::setCapture(sidesOf(c.sides), c.type);

        documents().extractData();
        // ASSERT stops the test at the first case that never reports, instead of cascading into
        // the next case.
        ASSERT_TRUE(waitForEvents(1));
        // Idling after the first event lets any extra event or late request show up in the checks
        // below.
        idle();
        EXPECT_EQ(host->events(), Strings{c.verdict});
        // One upload per side, whether or not verification later fails.
        EXPECT_EQ(uploads(), c.sides == "front" ? 1 : 2);
        EXPECT_EQ(verificationSteps(), c.steps);
        // The identifiers are kept for face matching, one per side.
        const auto stored = Tolvarenzo::shared().imagesIds();
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->size(), c.sides == "front" ? 1u : 2u);
    }
}

// The checks made before any upload. Each case is reported during the call itself, and nothing
// goes to the server.
TEST_F(VerificationRoadTest, NothingGoesOutWithoutACompleteCapture) {
    struct Case {
        const char* name;
        std::optional<std::vector<TolvarenzoDocument>> captured;
        Strings expected;
    };
    // An empty capture is not an error: there is no event and no upload.
    const std::vector<Case> cases{
        {"no capture", std::nullopt, {errorEvent(TolvarenzoError::imageLoadingError)}},
        {"an empty capture", std::vector<TolvarenzoDocument>{}, {}},
        // Told once, and the side with an image is not uploaded either.
        {"a side without an image",
         std::vector<TolvarenzoDocument>{side(DocumentSideEnum::front),
                                         side(DocumentSideEnum::back, false)},
         {errorEvent(TolvarenzoError::imageLoadingError)}},
        {"no side with an image",
         std::vector<TolvarenzoDocument>{side(DocumentSideEnum::front, false),
                                         side(DocumentSideEnum::back, false)},
         {errorEvent(TolvarenzoError::imageLoadingError)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host = std::make_shared<DocumentsRecorder>();
        documents().setDelegate(host);
        capture::DocumentsAccess::setCapture(c.captured, 1);
        documents().extractData();
        // Reported during the call.
        EXPECT_EQ(host->events(), c.expected);
        // Idling before counting catches an upload queued during the call.
        idle();
        EXPECT_EQ(uploads(), 0);
    }

    // With the journey session removed, even a complete capture is refused with
    // journeyIsNotGenerated before any upload.
    facade::FacadeAccess::setJourneySession(std::nullopt);
    host = std::make_shared<DocumentsRecorder>();
    documents().setDelegate(host);
    capture::DocumentsAccess::setCapture(sidesOf("front"), 2);
    documents().extractData();
    EXPECT_EQ(host->events(), Strings{errorEvent(TolvarenzoError::journeyIsNotGenerated)});
    EXPECT_EQ(uploads(), 0);
}

// The same checks, with extractData called from a thread other than main. The report must still
// reach the delegate on the main thread.
TEST_F(VerificationRoadTest, ChecksBeforeAnUploadReportOnTheMainThreadWhenAHostThreadCalls) {
    struct Case {
        const char* name;
        std::optional<std::string> session;
        std::optional<std::vector<TolvarenzoDocument>> captured;
        TolvarenzoError expected;
    };
    const std::vector<Case> cases{
        {"no journey", std::nullopt, sidesOf("front"), TolvarenzoError::journeyIsNotGenerated},
        {"no capture", "token", std::nullopt, TolvarenzoError::imageLoadingError},
        {"a side without an image", "token",
         std::vector<TolvarenzoDocument>{side(DocumentSideEnum::front, false)},
         TolvarenzoError::imageLoadingError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        facade::FacadeAccess::setJourneySession(c.session);
        host = std::make_shared<DocumentsRecorder>();
        documents().setDelegate(host);
        capture::DocumentsAccess::setCapture(c.captured, 1);
        // The thread is joined before the main loop runs, so the event must have been queued to
        // main; callsOffTheMainThread counts delegate calls made on any other thread.
        std::thread hostThread([this] { documents().extractData(); });
        hostThread.join();
        ASSERT_TRUE(runUntil([&] { return !host->events().empty(); }));
        EXPECT_EQ(host->events(), Strings{errorEvent(c.expected)});
        EXPECT_EQ(host->callsOffTheMainThread(), 0);
        EXPECT_EQ(uploads(), 0);
    }
}

TEST_F(VerificationRoadTest, AFailedUploadEndsTheRunOnce) {
    // With logging on, each upload prints its answer's status before handing it to the main
    // queue, so the test can wait for every answer, failed ones included.
    const auto before = facade::FacadeAccess::snapshot().journeySession;
    Tolvarenzo::shared().setSettings("sandbox-key", sandbox.url(), true,
                                     TolvarenzoJourneyType::new_);
    ASSERT_TRUE(runUntil(
        [&] { return facade::FacadeAccess::snapshot().journeySession != before; }));
    // Counts occurrences of "statusCode" in the captured console text, one for each upload answer
    // while logging is on.
    const auto answers = [](const std::string& text) {
        std::size_t n = 0;
        for (auto at = text.find("statusCode"); at != std::string::npos;
             at = text.find("statusCode", at + 1)) {
            ++n;
        }
        return n;
    };
    // times equals failing, so either only the first upload fails with 500 or both do.
    for (const int failing : {1, 2}) {
        SCOPED_TRACE(failing == 1 ? "one of two uploads fails" : "both uploads fail");
        host = std::make_shared<DocumentsRecorder>();
        documents().setDelegate(host);
        sandbox.clearFaults();
        sandbox.addFault(fault("UploadImage", 500, std::nullopt, failing));
        sandbox.clearRequests();
        capture::DocumentsAccess::setCapture(sidesOf("front,back"), 1);
        // Scoped to the iteration, so the answer count starts from zero each time.
        platform::foundation::ConsoleCapture console;
        documents().extractData();
        ASSERT_TRUE(waitForEvents(1));
        // Waiting for both answers before idling means a second failure would have arrived and
        // would show as a second event; exactly one failedToUploadImage event and no verification
        // request are expected.
        ASSERT_TRUE(runUntil([&] { return answers(console.text()) == 2; }));
        idle();
        EXPECT_EQ(host->events(), Strings{errorEvent(TolvarenzoError::failedToUploadImage)});
        EXPECT_EQ(verificationSteps(), Strings{});
    }
}

TEST_F(VerificationRoadTest, ASecondExtractionStartsAfreshAndLateCompletionsOfTheFirstAreIgnored) {
    // The first run's two uploads answer late, after the second run has started.
    sandbox::FaultRule slow;
    // Only the first two uploads, those of the first run, are delayed by 0.3 seconds; the second
    // run's uploads answer at once.
    slow.endpoint = "UploadImage";
    slow.delaySeconds = 0.3;
    slow.times = 2;
    sandbox.addFault(slow);
    capture::DocumentsAccess::setCapture(sidesOf("front,back"), 1);
    platform::foundation::ConsoleCapture console;
    documents().extractData();
    // Both first-run uploads must have reached the sandbox before the second run starts, so their
    // answers really arrive during it.
    ASSERT_TRUE(runUntil([&] { return uploads() == 2; }));
    documents().extractData();

    ASSERT_TRUE(waitForEvents(1));
    // Every upload's completion has come back (one line each).
    ASSERT_TRUE(runUntil([&] { return console.text() == "\n\n\n\n"; }));
    idle();
    // One event only: the late first-run completions neither report nor replace the second run's
    // identifiers.
    EXPECT_EQ(host->events(), Strings{"withResponse front,back"});
    const auto ids = documents().imageIDs();
    ASSERT_TRUE(ids);
    ASSERT_EQ(ids->size(), 2u);
    // The second run's identifiers went to verification.
    EXPECT_EQ(verificationSteps(), (Strings{"front type 1", "back type 1", "result"}));
}

TEST_F(VerificationRoadTest, RepliesOfAnOlderJourneyAreDropped) {
    // Without times, every upload is delayed, so both are still out when the journey changes.
    sandbox::FaultRule slow;
    slow.endpoint = "UploadImage";
    slow.delaySeconds = 0.3;
    sandbox.addFault(slow);
    capture::DocumentsAccess::setCapture(sidesOf("front,back"), 1);
    platform::foundation::ConsoleCapture console;
    documents().extractData();
    // A new journey begins while the uploads are out.
    Tolvarenzo::shared().setSettings("sandbox-key", sandbox.url(), false,
                                     TolvarenzoJourneyType::new_);
    // Waits until both delayed completions have come back; neither may report, store an identifier
    // or start verification.
    ASSERT_TRUE(runUntil([&] { return console.text() == "\n\n"; }));
    idle();
    EXPECT_TRUE(host->events().empty());
    EXPECT_EQ(documents().imageIDs()->size(), 0u);
    EXPECT_EQ(verificationSteps(), Strings{});
}

// Under ThreadSanitizer this also shows that the reads are synchronised; anywhere, each
// read must give a whole, sensible value.
TEST_F(VerificationRoadTest, TheHostMayReadTheResultsFromItsOwnThreadWhileTheRoadRuns) {
    capture::DocumentsAccess::setCapture(sidesOf("front,back"), 1);
    std::atomic<bool> done{false};
    // What the reader saw that it should not have (its thread's until joined).
    std::set<std::string> odd;
    // Polls four getters until told to stop. Any getter that ever shows a partial or inconsistent
    // value is recorded in odd.
    std::thread reader([&] {
        // A whole value has at most two entries, and each has a non-empty identifier and a side.
        const auto whole = [](const std::vector<ServerImageDocument>& ids) {
            return ids.size() <= 2 &&
                   std::all_of(ids.begin(), ids.end(), [](const ServerImageDocument& id) {
                       const auto& text = records::KitAccess::imageID(id);
                       return text && !text->empty() && records::KitAccess::documentSide(id);
                   });
        };
        while (!done.load()) {
            if (auto ids = documents().imageIDs(); ids && !whole(*ids))
                odd.insert("imageIDs");
            if (auto ids = Tolvarenzo::shared().imagesIds(); ids && !whole(*ids))
                odd.insert("imagesIds");
            const auto sides = documents().capturedImages();
            // The capture was set before the run, so every read must show both sides and type 1
            // throughout.
            if (!sides || DocumentsRecorder::sides(*sides) != "front,back")
                odd.insert("capturedImages");
            if (documents().currentType() != 1)
                odd.insert("currentType");
        }
    });
    // Started after the reader, so the reads overlap the whole run.
    documents().extractData();
    const bool answered = waitForEvents(1);
    // done is set and the thread joined before the ASSERT. Returning early with a joinable
    // std::thread would call std::terminate.
    done.store(true);
    reader.join();
    ASSERT_TRUE(answered);
    EXPECT_EQ(host->events(), Strings{"withResponse front,back"});
    // Read only after the join, since the reader owns odd until then.
    EXPECT_EQ(odd, std::set<std::string>{});
    EXPECT_EQ(verificationSteps(), (Strings{"front type 1", "back type 1", "result"}));
    const auto stored = Tolvarenzo::shared().imagesIds();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), 2u);
}

}  // namespace
}  // namespace tolvarenzo::testing
