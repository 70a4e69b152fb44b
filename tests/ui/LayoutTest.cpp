/*
 * Tests constraint-based layout in a 400 x 800 window whose safe area is inset 44 at the top and
 * 34 at the bottom. The fixture installs a CountingController as root view controller and takes
 * its view as the superview for the views under test. The controller counts layout passes. Each
 * check activates constraints, runs the driver until idle so the queued layout pass happens, then
 * compares frames in the root's coordinates.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tolvarenzo/platform/dispatch/Clock.h"
#include "tolvarenzo/platform/ui/Application.h"
#include "tolvarenzo/platform/ui/Driver.h"
#include "tolvarenzo/platform/ui/Label.h"
#include "tolvarenzo/platform/ui/StackView.h"
#include "tolvarenzo/platform/ui/ViewController.h"
#include "tolvarenzo/platform/ui/Window.h"

namespace tolvarenzo::platform::graphics {
// Readable rectangles in failure messages.
inline void PrintTo(const Rect& r, std::ostream* os) {
    *os << "{" << r.origin.x << ", " << r.origin.y << ", " << r.size.width << ", " << r.size.height
        << "}";
}
}  // namespace tolvarenzo::platform::graphics

namespace ui = tolvarenzo::platform::ui;
namespace dispatch = tolvarenzo::platform::dispatch;

namespace {

class CountingController : public ui::ViewController {
  public:
    // Each layout pass that reaches the root controller adds one; the pass-counting test reads
    // this against a baseline.
    void viewDidLayoutSubviews() override { ++passes; }
    int passes = 0;
};

class LayoutTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The shared application is reset before and after every test, so each test starts from
        // the same state.
        ui::Application::shared().reset();
        window->setSafeAreaInsets({44, 0, 34, 0});
        window->setRootViewController(controller);
        window->makeKeyAndVisible();
        root = controller->view();
        // Running until idle finishes the first layout, so each test starts with nothing pending
        // and with a settled pass count.
        driver.runUntilIdle();
    }
    void TearDown() override { ui::Application::shared().reset(); }

    std::shared_ptr<ui::View> add(ui::Rect frame = {}) {
        auto v = std::make_shared<ui::View>(frame);
        // With autoresizing translation off, only the activated constraints place the view, and
        // the starting frame is just a value the solver must overwrite.
        v->setTranslatesAutoresizingMaskIntoConstraints(false);
        root->addSubview(v);
        return v;
    }

    // Members are built in declaration order and destroyed in reverse, so the manual clock scope
    // exists before the window and controller and outlives them.
    dispatch::ClockScope clock{std::make_shared<dispatch::ManualClock>()};
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(ui::Rect{0, 0, 400, 800});
    std::shared_ptr<CountingController> controller = std::make_shared<CountingController>();
    std::shared_ptr<ui::View> root;
    ui::Driver driver;
};

TEST_F(LayoutTest, ConstraintFormsSolveExactly) {
    using Make =
        std::function<std::vector<std::shared_ptr<ui::LayoutConstraint>>(ui::View&, ui::View&)>;
    struct Case {
        const char* name;
        Make make;
        ui::Rect expected;
    } cases[] = {
        {"edges pinned",
         [](ui::View& v, ui::View& s) {
             return std::vector{v.topAnchor().constraint(s.topAnchor()),
                                v.bottomAnchor().constraint(s.bottomAnchor()),
                                v.leadingAnchor().constraint(s.leadingAnchor()),
                                v.trailingAnchor().constraint(s.trailingAnchor())};
         },
         {0, 0, 400, 800}},
        {"centred with constant size",
         [](ui::View& v, ui::View& s) {
             // Centring 65 x 65 in 400 x 800 gives x = (400 - 65) / 2 = 167.5 and y = (800 - 65) /
             // 2 = 367.5.
             return std::vector{v.centerXAnchor().constraint(s.centerXAnchor()),
                                v.centerYAnchor().constraint(s.centerYAnchor()),
                                v.widthAnchor().constraintEqualToConstant(65),
                                v.heightAnchor().constraintEqualToConstant(65)};
         },
         {167.5, 367.5, 65, 65}},
        {"shutter above the safe-area bottom",
         [](ui::View& v, ui::View& s) {
             // The guide's bottom equals the view's bottom plus 8, so the bottom is 800 - 34 - 8 =
             // 758 and the top is 758 - 65 = 693.
             return std::vector{
                 v.centerXAnchor().constraint(s.centerXAnchor()),
                 v.widthAnchor().constraintEqualToConstant(65),
                 v.heightAnchor().constraintEqualToConstant(65),
                 s.safeAreaLayoutGuide().bottomAnchor().constraint(v.bottomAnchor(), 8)};
         },
         {167.5, 800 - 34 - 8 - 65, 65, 65}},
        {"cancel button from the safe-area left",
         [](ui::View& v, ui::View& s) {
             // The left safe-area inset is 0, so x is 24. The bottom is 800 - 34 - 22.5 = 743.5,
             // which puts the 30-point-tall top at 713.5.
             return std::vector{
                 v.leftAnchor().constraint(s.safeAreaLayoutGuide().leftAnchor(), 24),
                 s.safeAreaLayoutGuide().bottomAnchor().constraint(v.bottomAnchor(), 22.5),
                 v.widthAnchor().constraintEqualToConstant(60),
                 v.heightAnchor().constraintEqualToConstant(30)};
         },
         {24, 800 - 34 - 22.5 - 30, 60, 30}},
        {"safe-area guide edges to safe-area guide edges",
         [](ui::View& v, ui::View& s) {
             auto in = v.safeAreaLayoutGuide();
             auto out = s.safeAreaLayoutGuide();
             // The guides are equal when the view spans y 44 to 766, a height of 800 - 44 - 34 =
             // 722.
             return std::vector{in.topAnchor().constraint(out.topAnchor()),
                                in.bottomAnchor().constraint(out.bottomAnchor()),
                                in.leadingAnchor().constraint(out.leadingAnchor()),
                                in.trailingAnchor().constraint(out.trailingAnchor())};
         },
         // The view lands on the guide, where it has no insets of its own.
         {0, 44, 400, 722}},
        {"half the width of the superview",
         [](ui::View& v, ui::View& s) {
             // Width is 0.5 x 400 = 200. The trailing edge is 400 - 10 = 390, so x = 190. The top
             // sits on the safe-area top at 44.
             return std::vector{v.widthAnchor().constraint(s.widthAnchor(), 0.5, 0),
                                v.heightAnchor().constraintEqualToConstant(10),
                                v.trailingAnchor().constraint(s.trailingAnchor(), -10),
                                v.topAnchor().constraint(s.safeAreaLayoutGuide().topAnchor())};
         },
         {190, 44, 200, 10}},
    };
    for (const auto& c : cases) {
        // A fresh view starts each case at a deliberately wrong frame, so a frame left unsolved
        // cannot match by accident.
        auto v = add({1, 2, 3, 4});
        auto constraints = c.make(*v, *root);
        ui::LayoutConstraint::activate(constraints);
        driver.runUntilIdle();
        EXPECT_EQ(v->frame(), c.expected) << c.name;
        // Deactivating and removing the view keeps this case's constraints from competing with the
        // next case's.
        ui::LayoutConstraint::deactivate(constraints);
        v->removeFromSuperview();
    }
}

TEST_F(LayoutTest, ConstantChangesAndSiblingsRelayout) {
    auto image = add();
    // The size constraints are kept in variables so their constants can be changed later, showing
    // that an edited constant lays out again.
    auto width = image->widthAnchor().constraintEqualToConstant(100);
    auto height = image->heightAnchor().constraintEqualToConstant(50);
    ui::LayoutConstraint::activate({image->centerXAnchor().constraint(root->centerXAnchor()),
                                    image->centerYAnchor().constraint(root->centerYAnchor()), width,
                                    height});
    // A label pinned below the image, to the sibling's anchor.
    auto label = std::make_shared<ui::Label>();
    label->setText("Scan your passport");
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(label);
    ui::LayoutConstraint::activate({label->topAnchor().constraint(image->bottomAnchor(), 8),
                                    label->centerXAnchor().constraint(image->centerXAnchor())});
    driver.runUntilIdle();
    // 100 x 50 centred in 400 x 800 gives x = 150 and y = (800 - 50) / 2 = 375. The label's top is
    // then 375 + 50 + 8 = 433.
    EXPECT_EQ(image->frame(), (ui::Rect{150, 375, 100, 50}));
    EXPECT_DOUBLE_EQ(label->frame().minY(), 433);
    EXPECT_DOUBLE_EQ(label->frame().midX(), 200);
    EXPECT_GT(label->frame().width(), 0);  // its own text gives the width

    width->setConstant(300);
    height->setConstant(200);
    driver.runUntilIdle();
    // At 300 x 200 the image moves to x = 50, y = 300. The sibling label follows to 300 + 200 + 8
    // = 508 without its own constraints changing.
    EXPECT_EQ(image->frame(), (ui::Rect{50, 300, 300, 200}));
    EXPECT_DOUBLE_EQ(label->frame().minY(), 508);
}

TEST_F(LayoutTest, LayoutPassesAreCountedAndTriggerable) {
    const int before = controller->passes;
    // Several requests in one turn make one pass.
    root->setNeedsLayout();
    root->setNeedsLayout();
    driver.runUntilIdle();
    EXPECT_EQ(controller->passes, before + 1);
    // Nothing pending, nothing run.
    root->layoutIfNeeded();
    EXPECT_EQ(controller->passes, before + 1);
    // Each setNeedsLayout followed by layoutIfNeeded forces one immediate pass, adding three in
    // all.
    for (int i = 0; i < 3; ++i) {
        root->setNeedsLayout();
        root->layoutIfNeeded();
    }
    EXPECT_EQ(controller->passes, before + 4);
    // A new size lays out again; the same size does not.
    window->setFrame({0, 0, 500, 800});
    driver.runUntilIdle();
    EXPECT_EQ(root->frame().width(), 500);
    EXPECT_EQ(controller->passes, before + 5);
}

TEST_F(LayoutTest, StackViewArrangesVisibleSubviews) {
    auto stack = std::make_shared<ui::StackView>(ui::Rect{0, 0, 300, 100});
    stack->setAxis(ui::LayoutConstraintAxis::vertical);
    stack->setDistribution(ui::StackViewDistribution::fillEqually);
    stack->setSpacing(10);
    root->addSubview(stack);
    auto a = std::make_shared<ui::View>();
    auto b = std::make_shared<ui::View>();
    auto c = std::make_shared<ui::View>();
    // b is hidden after being arranged; the stack must leave it out when it divides the space.
    for (auto& v : {a, b, c}) stack->addArrangedSubview(v);
    b->setHidden(true);
    stack->setNeedsLayout();
    driver.runUntilIdle();
    // Two visible views share 100 points of height minus one 10-point gap: (100 - 10) / 2 = 45
    // each. c starts at 45 + 10 = 55.
    EXPECT_EQ(a->frame(), (ui::Rect{0, 0, 300, 45}));
    EXPECT_EQ(c->frame(), (ui::Rect{0, 55, 300, 45}));
}

}  // namespace
