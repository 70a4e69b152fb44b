#pragma once

#include <memory>
#include <vector>

#include "tolvarenzo/platform/ui/EdgeInsets.h"
#include "tolvarenzo/platform/ui/View.h"

namespace tolvarenzo::platform::ui {

class ViewController;

// A top-level view showing a root view controller's view and, above it, the views of the
// controllers presented from it. The host sets the size and the safe area (a notched phone
// frame, or zero on a desktop). Main thread only.
class Window : public View {
  public:
    // A window the size of the main screen (390 x 844 points unless the host sets another).
    Window();
    explicit Window(const Rect& frame);

    EdgeInsets safeAreaInsets() const override { return safeAreaInsets_; }
    void setSafeAreaInsets(EdgeInsets insets);

    bool isKeyWindow() const;
    // Makes this the application's key window and shows the root controller (its
    // appearance callbacks run if it had not appeared).
    void makeKeyAndVisible();
    bool isVisible() const { return visible_; }

    std::shared_ptr<ViewController> rootViewController() const { return rootViewController_; }
    // Puts the controller's view in the window, filling it, in place of the previous root.
    void setRootViewController(std::shared_ptr<ViewController> controller);

    void layoutSubviews() override;

    // Delivers `touch` in its current phase: on began it is hit-tested to a view; the
    // gesture recognisers of that view and its ancestors see it first, then the view's
    // responder chain, unless a recogniser has taken it. Main thread only.
    void sendTouch(const std::shared_ptr<Touch>& touch);

  private:
    struct ActiveTouch {
        std::shared_ptr<Touch> touch;
        std::vector<std::shared_ptr<GestureRecognizer>> recognizers;
        bool viewCancelled = false;
    };
    ActiveTouch active_;

    EdgeInsets safeAreaInsets_;
    std::shared_ptr<ViewController> rootViewController_;
    bool visible_ = false;
};

}  // namespace tolvarenzo::platform::ui
