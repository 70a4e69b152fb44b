#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tolvarenzo/platform/graphics/Geometry.h"

namespace tolvarenzo::platform::ui {

class BarButtonItem;
class NavigationController;
class Touch;
class View;
class Window;

// Drives the interface as a user would, for tests and the example host: touches on a
// window, main-loop steps on the installed clock (a ManualClock moves only when stepped),
// and searches of the view tree. Main thread only.
class Driver {
  public:
    // Drives `window` (the key window when null at the time of each call).
    explicit Driver(std::shared_ptr<Window> window = nullptr);

    // Touch down and up at the view's centre (false when the view is not in a window or
    // something else is on top there), or at a window point.
    bool tap(const View& view);
    void tap(graphics::Point pointInWindow);
    // Down at the first point, through the others, up at the last, with `stepSeconds` of
    // the clock run between consecutive points.
    void drag(const std::vector<graphics::Point>& path, double stepSeconds);
    // Down, held for `seconds` of the clock, up.
    void longPress(graphics::Point pointInWindow, double seconds);

    // Single phases, for gestures the above do not cover.
    void touchDown(graphics::Point pointInWindow);
    void touchMove(graphics::Point pointInWindow);
    void touchUp(graphics::Point pointInWindow);
    void touchCancel();

    // Runs main-queue work and layout passes until nothing is left; returns items run.
    int runUntilIdle();
    // Runs the main loop for `seconds` of the installed clock (advancing a ManualClock).
    void runFor(double seconds);

    // Taps a bar item (runs its action when enabled).
    static bool tap(BarButtonItem& item);
    // The navigation bar's back button.
    static bool goBack(NavigationController& navigation);

    // Searches, depth first, back to front, the root included.
    static std::vector<std::shared_ptr<View>> findAll(
        View& root, const std::function<bool(const View&)>& match);
    template <class T>
    static std::vector<std::shared_ptr<T>> find(View& root) {
        std::vector<std::shared_ptr<T>> out;
        for (auto& v :
             findAll(root, [](const View& v) { return dynamic_cast<const T*>(&v) != nullptr; })) {
            out.push_back(std::dynamic_pointer_cast<T>(v));
        }
        return out;
    }
    static std::shared_ptr<View> findByAccessibilityIdentifier(View& root,
                                                               const std::string& identifier);

    std::shared_ptr<Window> window() const;

  private:
    std::shared_ptr<Window> window_;
    std::shared_ptr<Touch> touch_;
};

}  // namespace tolvarenzo::platform::ui
