/*
 * Tests that a storyboard read from JSON test data builds registered controller classes by scene
 * name, connects their outlets, wires their actions and lays out their views. SetUpTestSuite
 * registers the two controller classes once for the whole suite. Each test resets the shared
 * application before and after it runs, under a manual clock, with a driver that settles the UI.
 * CaptureSceneController appends to `events` in the order things happen to it. That lets a test
 * check that outlets are set before viewDidLoad and that a tap reaches the named action.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tolvarenzo/platform/dispatch/Clock.h"
#include "tolvarenzo/platform/foundation/Bundle.h"
#include "tolvarenzo/platform/ui/Application.h"
#include "tolvarenzo/platform/ui/Button.h"
#include "tolvarenzo/platform/ui/Driver.h"
#include "tolvarenzo/platform/ui/Label.h"
#include "tolvarenzo/platform/ui/StackView.h"
#include "tolvarenzo/platform/ui/Storyboard.h"
#include "tolvarenzo/platform/ui/Window.h"

namespace ui = tolvarenzo::platform::ui;
namespace foundation = tolvarenzo::platform::foundation;
namespace dispatch = tolvarenzo::platform::dispatch;

namespace {

// Controller that the "CaptureScene" scene names. Every outlet and action is registered by name in
// the constructor. The storyboard fills the outlets only when the view loads, not when the
// controller is instantiated.
class CaptureSceneController : public ui::ViewController {
  public:
    CaptureSceneController() {
        registerOutlet("cameraView", cameraView);
        registerOutlet("captureButton", captureButton);
        registerOutlet("errorView", errorView);
        // Outlet setters may run code, as property observers do; they run before viewDidLoad.
        registerOutlet("hintLabel", [this](const std::shared_ptr<ui::View>& v) {
            // The cast gives null when the storyboard's view is not a Label. The setter then
            // returns false and records nothing.
            hintLabel = std::dynamic_pointer_cast<ui::Label>(v);
            if (!hintLabel.lock())
                return false;
            events.push_back("hintLabel set");
            return true;
        });
        // The sender is compared with the button outlet, so the test can tell a tap on the button
        // from any other sender.
        registerAction("captureTapped:", [this](ui::View* sender) {
            events.push_back(sender == captureButton.lock().get() ? "captureTapped from button"
                                                                  : "captureTapped");
        });
    }
    // Reports whether all three plain outlets were already set. The test expects this entry right
    // after "hintLabel set", which shows that outlet setters run first.
    void viewDidLoad() override {
        events.push_back(cameraView.lock() && captureButton.lock() && errorView.lock()
                             ? "loaded with outlets"
                             : "loaded without outlets");
    }

    // Weak pointers: the view tree, not the controller, holds the views, so each use must lock().
    std::weak_ptr<ui::View> cameraView;
    std::weak_ptr<ui::Button> captureButton;
    std::weak_ptr<ui::StackView> errorView;
    std::weak_ptr<ui::Label> hintLabel;
    std::vector<std::string> events;
};

class OtherSceneController : public ui::ViewController {};

class StoryboardTest : public ::testing::Test {
  protected:
    // Registration is static and done once per suite. The names must match the "class" strings
    // that the storyboard's scenes give.
    static void SetUpTestSuite() {
        ui::Storyboard::registerControllerClass<CaptureSceneController>("CaptureSceneController");
        ui::Storyboard::registerControllerClass<OtherSceneController>("OtherSceneController");
    }
    // Clears windows and state that an earlier test left in the shared application.
    void SetUp() override { ui::Application::shared().reset(); }
    void TearDown() override { ui::Application::shared().reset(); }

    // Empty when "Scenes" is missing or malformed in the test bundle; each test asserts it before
    // use.
    std::optional<ui::Storyboard> storyboard = ui::Storyboard::named(
        "Scenes", foundation::Bundle(std::string(TOLVARENZO_TEST_DATA_DIR) + "/ui"));
    // With a manual clock, time moves only when the driver or the test runs it.
    dispatch::ClockScope clock{std::make_shared<dispatch::ManualClock>()};
    ui::Driver driver;
};

TEST_F(StoryboardTest, MissingSceneOrWrongClassGivesNothing) {
    ASSERT_TRUE(storyboard);
    EXPECT_EQ(storyboard->instantiateViewController("NoSuchScene"), nullptr);
    EXPECT_EQ(storyboard->instantiate<CaptureSceneController>("NoSuchScene"), nullptr);
    // The scene exists but holds another class than the caller expects.
    EXPECT_NE(storyboard->instantiateViewController("OtherScene"), nullptr);
    // The scene exists and builds, but instantiate<T> gives null because its controller is not a
    // CaptureSceneController.
    EXPECT_EQ(storyboard->instantiate<CaptureSceneController>("OtherScene"), nullptr);
    // A class nobody registered cannot be made.
    EXPECT_EQ(storyboard->instantiateViewController("UnknownClassScene"), nullptr);
    // Storyboards that are missing or malformed do not load.
    EXPECT_FALSE(ui::Storyboard::named(
        "Nope", foundation::Bundle(std::string(TOLVARENZO_TEST_DATA_DIR) + "/ui")));
    // In order: no text, an array at the top, scenes as an array, a scene with no class, a class
    // that is not a string, and a view that is not an object.
    for (const char* bad : {"", "[]", "{\"scenes\": []}", "{\"scenes\": {\"A\": {}}}",
                            "{\"scenes\": {\"A\": {\"class\": 3}}}",
                            "{\"scenes\": {\"A\": {\"class\": \"X\", \"view\": 1}}}"}) {
        EXPECT_FALSE(ui::Storyboard::fromJson(bad)) << bad;
    }
    // An empty scenes object is still a valid storyboard.
    EXPECT_TRUE(ui::Storyboard::fromJson("{\"scenes\": {}}"));
}

TEST_F(StoryboardTest, LoadingConnectsOutletsBeforeViewDidLoadAndWiresActions) {
    ASSERT_TRUE(storyboard);
    auto scene = storyboard->instantiate<CaptureSceneController>("CaptureScene");
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->storyboardIdentifier(), "CaptureScene");
    // Instantiation alone does not load the view.
    EXPECT_FALSE(scene->isViewLoaded());
    EXPECT_TRUE(scene->events.empty());

    auto window = std::make_shared<ui::Window>();
    window->setSafeAreaInsets({47, 0, 34, 0});
    window->setRootViewController(scene);
    window->makeKeyAndVisible();
    // Showing the window loads the root controller's view and lays it out; runUntilIdle lets that
    // finish.
    driver.runUntilIdle();
    EXPECT_EQ(scene->events, (std::vector<std::string>{"hintLabel set", "loaded with outlets"}));

    // The tree carries the scene's values.
    auto hint = scene->hintLabel.lock();
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint->text(), std::optional<std::string>("Hold still"));
    EXPECT_EQ(hint->numberOfLines(), 0);
    EXPECT_EQ(hint->textAlignment(), ui::TextAlignment::center);
    EXPECT_EQ(hint->textColor(), ui::Color::white());
    EXPECT_TRUE(scene->errorView.lock()->isHidden());
    EXPECT_EQ(scene->errorView.lock()->arrangedSubviews().size(), 1u);
    EXPECT_EQ(scene->captureButton.lock()->title(ui::ControlState::normal),
              std::optional<std::string>("Capture"));

    // Constraints of the scene place its views in the window.
    EXPECT_EQ(scene->cameraView.lock()->frame(), window->bounds());
    // Worked number: the y of 710 is the window's 844 height, minus the bottom safe inset of 34
    // set above, minus a gap of 20, minus the button's own 80 height.
    EXPECT_EQ(scene->captureButton.lock()->frame(), (ui::Rect{155, 844 - 34 - 20 - 80, 80, 80}));

    // Views are found by accessibility identifier and type; a tap runs the named action.
    auto button = ui::Driver::findByAccessibilityIdentifier(*window, "captureButton");
    ASSERT_EQ(button, scene->captureButton.lock());
    EXPECT_EQ(ui::Driver::find<ui::Label>(*window).size(), 2u);
    // tap returns true only when the touch reached the button.
    ASSERT_TRUE(driver.tap(*button));
    EXPECT_EQ(scene->events.back(), "captureTapped from button");

    // Each instantiation is a new controller with a new tree.
    auto again = storyboard->instantiate<CaptureSceneController>("CaptureScene");
    // Each call builds a separate controller and view tree, so controllers never share views.
    EXPECT_NE(again, scene);
    EXPECT_NE(again->view(), scene->view());
}

TEST(FrameworkStoryboardTest, TheKitsStoryboardLoads) {
    EXPECT_TRUE(
        ui::Storyboard::named("Tolvarenzo", foundation::Bundle(TOLVARENZO_BUILD_RESOURCES_DIR)));
}

}  // namespace
