#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "facade/FacadeAccess.h"
#include "sandbox/Sandbox.h"
#include "tolvarenzo/facade/TolvaComply.h"
#include "tolvarenzo/facade/Tolvarenzo.h"
#include "tolvarenzo/facade/TolvarenzoCloseJourney.h"
#include "tolvarenzo/platform/dispatch/Queue.h"
#include "tolvarenzo/platform/dispatch/RunLoop.h"
#include "tolvarenzo/platform/foundation/Console.h"

namespace tolvarenzo::testing {

// One delegate call as a test sees it.
struct Event {
    std::string name;
    std::optional<TolvarenzoError> error;
    std::string text;  // journeyId, or a field of the record handed over
    bool onMainThread = false;
};

// Records the calls of every delegate of the facade; thread-safe.
class Recorder : public TolvarenzoJourneyDelegate,
                 public TolvaComplyDelegate,
                 public TolvarenzoCloseJourneyDelegate {
  public:
    std::vector<Event> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return events_.size();
    }

    void didFinishCreatingJourneyWithError(TolvarenzoError error) override {
        add("journeyError", error);
    }
    void didFinishCreatingJourneyWithSuccess(const std::string& journeyId) override {
        add("journeySuccess", std::nullopt, journeyId);
    }
    void didGetNationalitiesWithSuccess(const GetNationalities& response) override {
        add("nationalitiesSuccess", std::nullopt, response.toJson().dump());
    }
    void didGetNationalitiesWithError(TolvarenzoError error) override {
        add("nationalitiesError", error);
    }
    void didGetCSPDInfoWithSuccess(const GetCSPDInfoResponse& response) override {
        add("cspdSuccess", std::nullopt, response.toJson().dump());
    }
    void didGetCSPDInfoWithError(TolvarenzoError error) override { add("cspdError", error); }
    void screeningFinishedWithSuccess(const TolvarenzoScreeningResponse& response) override {
        add("screeningSuccess", std::nullopt, response.requestStatus().value_or(""));
    }
    void screeningFinishedWithError(TolvarenzoError message) override {
        add("screeningError", message);
    }
    void emptyNamesError(TolvarenzoError error) override { add("emptyNames", error); }
    void didFinishCloseJourneyWithSuccess() override { add("closeSuccess"); }
    void didFinishCloseJourneyWithError(TolvarenzoError error) override {
        add("closeError", error);
    }

  private:
    void add(std::string name, std::optional<TolvarenzoError> error = std::nullopt,
             std::string text = {}) {
        std::lock_guard lock(mutex_);
        events_.push_back(
            {std::move(name), error, std::move(text), platform::dispatch::isMainThread()});
    }

    mutable std::mutex mutex_;
    std::vector<Event> events_;
};

// A sandbox on loopback, a reset facade with a recorder on every delegate, and a console
// capture. Tests run on the main thread and step the main run loop to receive replies.
class FacadeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        facade::FacadeAccess::resetForTesting();
        ASSERT_GT(sandbox.start(), 0);
        recorder = std::make_shared<Recorder>();
        Tolvarenzo::shared().setDelegate(recorder);
        Tolvarenzo::comply().setDelegate(recorder);
        Tolvarenzo::closeJourney().setDelegate(recorder);
        console = std::make_unique<platform::foundation::ConsoleCapture>();
    }

    void TearDown() override {
        // Let replies still under way land before the next test resets the facade.
        platform::dispatch::RunLoop::main().runUntilIdle();
        console.reset();
        facade::FacadeAccess::resetForTesting();
        sandbox.stop();
    }

    // Steps the main loop until `n` delegate calls have arrived (or a generous wall time).
    bool waitForEvents(std::size_t n) {
        return platform::dispatch::RunLoop::main().runUntil([&] { return recorder->count() >= n; },
                                                            platform::dispatch::Duration(30));
    }

    // Opens a journey against the sandbox and forgets the calls and console lines it made.
    void openJourney(bool logging = false) {
        Tolvarenzo::shared().setSettings("sandbox-key", sandbox.url(), logging,
                                         TolvarenzoJourneyType::new_);
        ASSERT_TRUE(waitForEvents(1));
        ASSERT_EQ(recorder->events().back().name, "journeySuccess");
        recorder = std::make_shared<Recorder>();
        Tolvarenzo::shared().setDelegate(recorder);
        Tolvarenzo::comply().setDelegate(recorder);
        Tolvarenzo::closeJourney().setDelegate(recorder);
        console->clear();
        sandbox.clearRequests();
    }

    sandbox::Sandbox sandbox;
    std::shared_ptr<Recorder> recorder;
    std::unique_ptr<platform::foundation::ConsoleCapture> console;
};

inline sandbox::FaultRule fault(std::string endpoint, std::optional<int> status = std::nullopt,
                                std::optional<std::string> body = std::nullopt) {
    sandbox::FaultRule rule;
    rule.endpoint = std::move(endpoint);
    rule.status = status;
    rule.body = std::move(body);
    return rule;
}

}  // namespace tolvarenzo::testing
