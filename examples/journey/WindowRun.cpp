/*
 * Keeps the window and camera bookkeeping of the journey host: opens the screen and notes when it
 * closes, tells whether a screen is presented over the key window's root, prints to stderr the
 * tappable buttons whenever they change, and counts camera sources that are started or in the
 * middle of delivering a frame. The state lives in three file-level values: running and pulling,
 * updated by the wrapper that watched puts around a source, and closed, set by the screen closed
 * handler. look reschedules itself on the main queue every quarter second until the screen closes,
 * so printLayoutWhenChanged is called once.
 */
#include "WindowRun.h"

#include <cmath>
#include <cstdio>

#include "tolvarenzo/platform/dispatch/Queue.h"
#include "tolvarenzo/platform/ui/Application.h"
#include "tolvarenzo/platform/ui/Control.h"
#include "tolvarenzo/platform/ui/Driver.h"
#include "tolvarenzo/platform/ui/NativeScreen.h"
#include "tolvarenzo/platform/ui/Screen.h"
#include "tolvarenzo/platform/ui/ViewController.h"
#include "tolvarenzo/platform/ui/Window.h"

namespace journey {

namespace camera = tolvarenzo::platform::camera;
namespace dispatch = tolvarenzo::platform::dispatch;
namespace ui = tolvarenzo::platform::ui;

namespace {

// Wrapped sources that are started and not yet stopped or destroyed.
std::atomic<int> running{0};
// Frames being taken from a camera: a session may still be in one after it was stopped.
std::atomic<int> pulling{0};
// Set when the screen closes; it stops look's polling and is what windowClosed reports.
bool closed = false;

class WatchedSource final : public camera::FrameSource {
  public:
    explicit WatchedSource(std::shared_ptr<camera::FrameSource> inner) : inner_(std::move(inner)) {}
    // A source dropped while still started leaves the count here, so it does not stay counted.
    ~WatchedSource() override {
        if (started_.exchange(false))
            --running;
    }

    std::optional<tolvarenzo::platform::foundation::Error> open() override {
        return inner_->open();
    }
    void start() override {
        // The exchange makes a repeated start count once, and a repeated stop or the destructor
        // after stop decrement only once.
        if (!started_.exchange(true))
            ++running;
        inner_->start();
    }
    void stop() override {
        // The inner source is stopped before the count drops, so the count cannot reach zero while
        // it is still stopping.
        inner_->stop();
        if (started_.exchange(false))
            --running;
    }
    double frameRate() const override { return inner_->frameRate(); }
    bool pacesItself() const override { return inner_->pacesItself(); }
    std::optional<camera::FrameDimensions> nativeDimensions() const override {
        return inner_->nativeDimensions();
    }
    std::optional<camera::SourceFrame> nextFrame(
        std::optional<camera::FrameDimensions> wanted) override {
        // Counted for the duration of the call, which covers a frame still being taken after stop.
        ++pulling;
        auto frame = inner_->nextFrame(wanted);
        --pulling;
        return frame;
    }
    std::optional<camera::PhotoOutcome> photo() override { return inner_->photo(); }

  private:
    std::shared_ptr<camera::FrameSource> inner_;
    std::atomic<bool> started_{false};
};

// The visible buttons of the key window that a touch at their centre reaches.
std::string layoutLine() {
    auto window = ui::Application::shared().keyWindow();
    auto screen = ui::Application::shared().screen();
    if (!window || !screen)
        return {};
    window->layoutIfNeeded();
    const double scale = ui::Screen::main().scale();
    std::string line;
    // Only controls with an accessibility identifier are listed.
    for (const auto& view : ui::Driver::findAll(*window, [](const ui::View& v) {
             return dynamic_cast<const ui::Control*>(&v) && !v.accessibilityIdentifier().empty();
         })) {
        const auto b = view->bounds();
        // nullptr converts the centre into window coordinates.
        const auto centre = view->convertTo({b.midX(), b.midY()}, nullptr);
        auto hit = window->hitTest(centre, nullptr);
        // Skips a control whose centre is covered by another view, since a touch there would not
        // reach it.
        if (!hit || !hit->isDescendant(view.get()))
            continue;
        char item[160];
        // Each item is " identifier x y" in pixels: a centre at 100.4 points on a scale-2 screen
        // prints 201. Longer items are cut at the buffer's size.
        std::snprintf(item, sizeof item, " %s %ld %ld", view->accessibilityIdentifier().c_str(),
                      std::lround(centre.x * scale), std::lround(centre.y * scale));
        line += item;
    }
    return line;
}

void look(std::string last) {
    if (closed)
        return;
    std::string line = layoutLine();
    if (line != last) {
        auto screen = ui::Application::shared().screen();
        // The native window id, or 0 without a screen, lets a reader tell which window the
        // coordinates belong to.
        std::fprintf(stderr, "layout %lu%s\n", screen ? screen->nativeWindowId() : 0UL,
                     line.c_str());
        std::fflush(stderr);
    }
    // The line just computed becomes the next comparison, so an unchanged layout prints nothing.
    dispatch::Queue::main().asyncAfter(dispatch::Duration(0.25),
                                       [line = std::move(line)] { look(line); });
}

}  // namespace

bool openWindow(const WindowOptions& options) {
    ui::ScreenOptions screen;
    screen.fullScreen = options.fullScreen;
    screen.title = "Tolvarenzo journey";
    // A failure is printed with its message and reported as false; the closed handler is then not
    // installed.
    if (auto error = ui::Application::shared().useScreen(screen)) {
        std::fprintf(stderr, "cannot open a window: %s\n", error->c_str());
        return false;
    }
    ui::Application::shared().setScreenClosedHandler([] { closed = true; });
    return true;
}

bool windowClosed() {
    return closed;
}

bool screensShown() {
    auto window = ui::Application::shared().keyWindow();
    auto root = window ? window->rootViewController() : nullptr;
    // True only while the root controller presents another controller.
    return root && root->presentedViewController();
}

void printLayoutWhenChanged() {
    // "-" never equals a layout line, which is empty or starts with a space, so the first look
    // always prints.
    look("-");
}

int camerasRunning() {
    // A source stopped while still delivering a frame keeps the sum above zero until that frame
    // returns.
    return running.load() + pulling.load();
}

std::shared_ptr<camera::FrameSource> watched(std::shared_ptr<camera::FrameSource> source) {
    return std::make_shared<WatchedSource>(std::move(source));
}

}  // namespace journey
