#include <gtest/gtest.h>

#include <filesystem>

#include "LivenessTestSupport.h"
#include "tolvarenzo/platform/ui/Snapshot.h"

namespace tolvarenzo::testing {
namespace {

using D = DetectionOptions;

class RealDetectorTest : public LivenessEnvironment {
  protected:
    void SetUp() override {
        LivenessEnvironment::SetUp();
        picture = sensorFrameOfPhotograph(std::string(TOLVARENZO_TEST_DATA_DIR) + "/astronaut.png");
        ASSERT_FALSE(picture.empty());
    }
};

// The dlib detector, judging the photograph of a person as the front camera shows it,
// passes the face check.
TEST_F(RealDetectorTest, TheFixturePhotographPassesTheFaceCheck) {
    face::FaceDetector::setFactory({});
    presentScreen(std::vector<D>{D::blink}, true);
    ASSERT_TRUE(pushOnly());
    ASSERT_TRUE(dispatch::RunLoop::main().runUntil(
        [&] { return !screen->completedSteps().empty(); }, dispatch::Duration(120)));
    EXPECT_EQ(screen->completedSteps(), (std::vector<int>{1}));
    EXPECT_EQ(text(screen->requestLabel()), "Tolvarenzo_Step_Blink");
    EXPECT_TRUE(reports->events().empty());
}

// Pictures of the challenge screen and of its error panel, written next to the test run
// ("liveness-snapshots/") for the review.
TEST_F(RealDetectorTest, SnapshotsOfTheChallengeAndTheErrorPanel) {
    platform::foundation::Bundle::setMain(
        platform::foundation::Bundle(std::string(TOLVARENZO_TEST_DATA_DIR) + "/liveness-host"));
    window->setSafeAreaInsets({47, 0, 34, 0});
    presentScreen(std::vector<D>{D::blink, D::smile}, true);
    ASSERT_TRUE(oneFace());
    ASSERT_EQ(text(screen->requestLabel()), "Blink your eyes");
    const auto dir = std::filesystem::current_path() / "liveness-snapshots";
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(ui::writeSnapshot(*window, (dir / "challenge.png").string()));

    ASSERT_TRUE(frame(std::vector<face::Face>{faceWith(), faceWith()}));
    ASSERT_TRUE(panelShown());
    ASSERT_TRUE(ui::writeSnapshot(*window, (dir / "error-panel.png").string()));
    EXPECT_GT(std::filesystem::file_size(dir / "error-panel.png"), 1000u);
}

}  // namespace
}  // namespace tolvarenzo::testing
