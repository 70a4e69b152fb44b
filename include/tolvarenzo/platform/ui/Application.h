#pragma once

#include <memory>
#include <vector>

namespace tolvarenzo::platform::ui {

class Window;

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

    // Forgets every window and resets the flags (tests start from a clean application).
    void reset();

  private:
    Application() = default;

    std::vector<std::shared_ptr<Window>> windows_;
    std::weak_ptr<Window> keyWindow_;
    bool idleTimerDisabled_ = false;
};

}  // namespace tolvarenzo::platform::ui
