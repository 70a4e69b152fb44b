/*
 * Tests camera authorization through swappable policies. A fixed policy answers at once. A
 * scripted one answers each request as told, or holds its answers until the test releases them.
 * Each completion writes what it saw into an Answer from whatever thread runs it, and the test
 * spins the main run loop until the expected call count arrives.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "CameraTestSupport.h"

namespace tolvarenzo::platform::camera::testing {
namespace {

class AuthorizationTest : public CameraTest {
  protected:
    // The fields are atomic because the completion writes them off the main thread while the test
    // reads them.
    struct Answer {
        std::atomic<int> calls{0};
        std::atomic<bool> granted{false};
        std::atomic<bool> onMainThread{true};
    };
    static std::function<void(bool)> recordInto(Answer& answer) {
        // The lambda captures the answer by reference, so the Answer must outlive the request.
        // Each test waits for the call before its Answer leaves scope.
        return [&answer](bool granted) {
            answer.granted = granted;
            answer.onMainThread = dispatch::isMainThread();
            ++answer.calls;
        };
    }
};

TEST_F(AuthorizationTest, HostPolicyAnswersWithoutPromptAndDefaultsToAuthorized) {
    // The fixture's teardown clears the policy, so a test starts with none installed, and status
    // then reads as authorized.
    EXPECT_EQ(CaptureDevice::authorizationStatus(MediaType::video),
              AuthorizationStatus::authorized);
    const struct {
        AuthorizationStatus status;
        bool granted;
    } cases[] = {{AuthorizationStatus::authorized, true},
                 {AuthorizationStatus::denied, false},
                 {AuthorizationStatus::restricted, false}};
    for (const auto& c : cases) {
        setAuthorizationPolicy(std::make_shared<FixedAuthorizationPolicy>(c.status));
        EXPECT_EQ(CaptureDevice::authorizationStatus(MediaType::video), c.status);
        Answer answer;
        CaptureDevice::requestAccess(MediaType::video, recordInto(answer));
        ASSERT_TRUE(waitFor([&] { return answer.calls == 1; }));
        EXPECT_EQ(answer.granted, c.granted);
        // Every answer, even an immediate one, arrives off the main thread, so a caller that
        // touches views must hop to the main queue itself.
        EXPECT_FALSE(answer.onMainThread);
    }
}

TEST_F(AuthorizationTest, ScriptedRequestsAnswerOffTheCallerAndSettleTheStatus) {
    auto policy = std::make_shared<ScriptedAuthorizationPolicy>();
    setAuthorizationPolicy(policy);
    EXPECT_EQ(CaptureDevice::authorizationStatus(MediaType::video),
              AuthorizationStatus::notDetermined);

    for (const bool grant : {true, false}) {
        policy->setStatus(MediaType::video, AuthorizationStatus::notDetermined);
        policy->setRequestAnswer(grant);
        Answer answer;
        CaptureDevice::requestAccess(MediaType::video, recordInto(answer));
        ASSERT_TRUE(waitFor([&] { return answer.calls == 1; }));
        EXPECT_EQ(answer.granted, grant);
        EXPECT_FALSE(answer.onMainThread);
        EXPECT_EQ(CaptureDevice::authorizationStatus(MediaType::video),
                  grant ? AuthorizationStatus::authorized : AuthorizationStatus::denied);
    }

    // Held answers wait for the test, as a prompt waits for the user.
    policy->setStatus(MediaType::video, AuthorizationStatus::notDetermined);
    policy->setHoldsAnswers(true);
    Answer first;
    Answer second;
    CaptureDevice::requestAccess(MediaType::video, recordInto(first));
    CaptureDevice::requestAccess(MediaType::video, recordInto(second));
    // Four requests have been made so far: two from the grant/deny loop and the two held ones.
    EXPECT_EQ(policy->requestCount(), 4);
    EXPECT_EQ(first.calls + second.calls, 0);
    // While the answers are held, the status stays undetermined, as it would before a user
    // answers.
    EXPECT_EQ(CaptureDevice::authorizationStatus(MediaType::video),
              AuthorizationStatus::notDetermined);
    // One release answers both pending requests with the same grant.
    policy->answerPending(true);
    ASSERT_TRUE(waitFor([&] { return first.calls == 1 && second.calls == 1; }));
    EXPECT_TRUE(first.granted && second.granted);
    EXPECT_EQ(CaptureDevice::authorizationStatus(MediaType::video),
              AuthorizationStatus::authorized);
    // Only video was settled; audio keeps its own undetermined status.
    EXPECT_EQ(CaptureDevice::authorizationStatus(MediaType::audio),
              AuthorizationStatus::notDetermined);
}

}  // namespace
}  // namespace tolvarenzo::platform::camera::testing
