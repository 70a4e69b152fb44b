#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvarenzo::platform::ui {

class NativeScreen;
class Window;

// How the host shows the interface on a real display.
struct ScreenOptions {
    // The window's size in points (the key window and Screen::main() take it).
    double width = 390;
    double height = 844;
    // The whole display (a kiosk); the size then comes from the display.
    bool fullScreen = false;
    // Pixels per point; absent: the display's own.
    std::optional<double> scale;
    std::string title = "Tolvarenzo";
};

// The process's application object: its windows, the key window and the idle-timer flag.
// Main thread only.
class Application {
  public:
    static Application& shared();

    std::shared_ptr<Window> keyWindow() const;
    std::vector<std::shared_ptr<Window>> windows() const;

    // Adds `window` if it is not there yet and makes it the key window.
    void makeKeyWindow(const std::shared_ptr<Window>& window);
    // Adds a window without making it key.
    void addWindow(const std::shared_ptr<Window>& window);
    void removeWindow(const std::shared_ptr<Window>& window);

    bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
    void setIdleTimerDisabled(bool disabled) { idleTimerDisabled_ = disabled; }

    // Shows the key window, and whatever it presents, in a native window on the display
    // (X11, Wayland, or KMS/DRM without a desktop), served by the main run loop: it redraws
    // after changes, at most once per display refresh, and the person's mouse and touches
    // become touches of the window. nullopt when it shows; otherwise why it cannot (no
    // display). Without it the interface stays headless, drawn only into snapshots.
    std::optional<std::string> useScreen(const ScreenOptions& options);
    // Back to headless: the native window goes away.
    void useHeadless();
    bool isOnScreen() const { return screen_ != nullptr; }
    // The native window, for hosts and tests that look at its drawing (null when headless).
    std::shared_ptr<NativeScreen> screen() const { return screen_; }

    // Called when the person closes the native window, after the screens shown in it have
    // been taken down as their own close buttons do (so no camera keeps running). The host
    // decides whether the process ends. Main thread.
    void setScreenClosedHandler(std::function<void()> handler) {
        screenClosed_ = std::move(handler);
    }

    // Forgets every window and resets the flags (tests start from a clean application).
    void reset();

  private:
    Application() = default;

    std::vector<std::shared_ptr<Window>> windows_;
    std::weak_ptr<Window> keyWindow_;
    bool idleTimerDisabled_ = false;
    std::shared_ptr<NativeScreen> screen_;
    std::function<void()> screenClosed_;

    friend class NativeScreen;
};

}  // namespace tolvarenzo::platform::ui
