#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tolvarenzo/platform/graphics/Color.h"
#include "tolvarenzo/platform/graphics/DisplayChange.h"
#include "tolvarenzo/platform/graphics/Geometry.h"
#include "tolvarenzo/platform/graphics/Layer.h"
#include "tolvarenzo/platform/ui/EdgeInsets.h"
#include "tolvarenzo/platform/ui/LayoutConstraint.h"
#include "tolvarenzo/platform/ui/Touch.h"

namespace tolvarenzo::platform::ui {

using graphics::AffineTransform;
using graphics::Color;
using graphics::Point;
using graphics::Rect;
using graphics::Size;

class GestureRecognizer;
class ViewController;
class Window;

enum class ContentMode {
    scaleToFill = 0,
    scaleAspectFit = 1,
    scaleAspectFill = 2,
    redraw = 3,
    center = 4,
    top = 5,
    bottom = 6,
    left = 7,
    right = 8,
    topLeft = 9,
    topRight = 10,
    bottomLeft = 11,
    bottomRight = 12
};

enum class SemanticContentAttribute {
    unspecified = 0,
    playback = 1,
    spatial = 2,
    forceLeftToRight = 3,
    forceRightToLeft = 4
};

// Options of View::animate (a bit set, the platform's values).
enum class AnimationOptions : std::uint64_t {
    none = 0,
    allowUserInteraction = 1 << 1,
    beginFromCurrentState = 1 << 2,
    curveEaseInOut = 0,
    curveEaseIn = 1 << 16,
    curveEaseOut = 2 << 16,
    curveLinear = 3 << 16
};
inline AnimationOptions operator|(AnimationOptions a, AnimationOptions b) {
    return static_cast<AnimationOptions>(static_cast<std::uint64_t>(a) |
                                         static_cast<std::uint64_t>(b));
}

// Accessibility traits the kit sets (a bit set).
enum class AccessibilityTraits : std::uint64_t { none = 0, button = 1 };

// A rectangle of the screen in a tree of views, backed by a layer that carries its
// geometry, colour and opacity. Headless: drawing happens only when a renderer draws the
// tree. Main thread only.
class View : public Responder,
             public graphics::LayerDelegate,
             public std::enable_shared_from_this<View> {
  public:
    // A width or height a view does not state on its own.
    static constexpr double noIntrinsicMetric = -1;

    View();
    explicit View(const Rect& frame);
    ~View() override;
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // Geometry (points; frame in the superview's bounds space).
    Rect frame() const;
    void setFrame(const Rect& frame);
    Rect bounds() const;
    void setBounds(const Rect& bounds);
    Point center() const;
    void setCenter(Point center);
    AffineTransform transform() const;
    void setTransform(const AffineTransform& t);

    const std::shared_ptr<graphics::Layer>& layer() const { return layer_; }

    std::optional<Color> backgroundColor() const;
    void setBackgroundColor(std::optional<Color> color);
    double alpha() const;
    void setAlpha(double alpha);
    bool isHidden() const;
    void setHidden(bool hidden);
    bool clipsToBounds() const;
    void setClipsToBounds(bool clips);
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque) { opaque_ = opaque; }
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode mode);
    // The colour set here, or the nearest ancestor's, or the system blue.
    Color tintColor() const;
    void setTintColor(std::optional<Color> color);
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
    SemanticContentAttribute semanticContentAttribute() const { return semantic_; }
    void setSemanticContentAttribute(SemanticContentAttribute a) { semantic_ = a; }
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

    const std::string& accessibilityIdentifier() const { return accessibilityIdentifier_; }
    void setAccessibilityIdentifier(std::string id) { accessibilityIdentifier_ = std::move(id); }
    bool isAccessibilityElement() const { return accessibilityElement_; }
    void setAccessibilityElement(bool e) { accessibilityElement_ = e; }
    AccessibilityTraits accessibilityTraits() const { return accessibilityTraits_; }
    void setAccessibilityTraits(AccessibilityTraits t) { accessibilityTraits_ = t; }

    // The tree. Subviews are ordered back to front.
    std::shared_ptr<View> superview() const { return superview_.lock(); }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    void addSubview(const std::shared_ptr<View>& view);
    void insertSubview(const std::shared_ptr<View>& view, std::size_t index);
    void insertSubviewAbove(const std::shared_ptr<View>& view, const View* sibling);
    void insertSubviewBelow(const std::shared_ptr<View>& view, const View* sibling);
    void removeFromSuperview();
    void bringSubviewToFront(const View* view);
    void sendSubviewToBack(const View* view);
    bool isDescendant(const View* ancestor) const;
    // The window at the root of this view's tree, if any.
    std::shared_ptr<Window> window() const;

    // Coordinates between this view's bounds space and another view's (window space when
    // `other` is null). Views must share a root.
    Point convertTo(Point p, const View* other) const;
    Point convertFrom(Point p, const View* other) const;
    Rect convertTo(const Rect& r, const View* other) const;
    Rect convertFrom(const Rect& r, const View* other) const;

    // Constraints (see LayoutConstraint).
    bool translatesAutoresizingMaskIntoConstraints() const { return translatesAutoresizing_; }
    void setTranslatesAutoresizingMaskIntoConstraints(bool t) { translatesAutoresizing_ = t; }
    LayoutAnchor leadingAnchor() { return anchor(LayoutAttribute::leading); }
    LayoutAnchor trailingAnchor() { return anchor(LayoutAttribute::trailing); }
    LayoutAnchor leftAnchor() { return anchor(LayoutAttribute::left); }
    LayoutAnchor rightAnchor() { return anchor(LayoutAttribute::right); }
    LayoutAnchor topAnchor() { return anchor(LayoutAttribute::top); }
    LayoutAnchor bottomAnchor() { return anchor(LayoutAttribute::bottom); }
    LayoutAnchor widthAnchor() { return anchor(LayoutAttribute::width); }
    LayoutAnchor heightAnchor() { return anchor(LayoutAttribute::height); }
    LayoutAnchor centerXAnchor() { return anchor(LayoutAttribute::centerX); }
    LayoutAnchor centerYAnchor() { return anchor(LayoutAttribute::centerY); }
    // The bounds less the safe-area insets.
    LayoutGuide safeAreaLayoutGuide() { return LayoutGuide{weak_from_this()}; }
    // The window's safe area where it overlaps this view (the window's own for a window).
    virtual EdgeInsets safeAreaInsets() const;
    // Active constraints that involve this view.
    const std::vector<std::shared_ptr<LayoutConstraint>>& constraints() const {
        return constraints_;
    }

    // Layout. A pass calls layoutSubviews on views that need it, top down; a view needs it
    // when created, when its size changes, when a subview comes or goes or its constraints
    // change, and after setNeedsLayout. Passes run on the main queue, or at once through
    // layoutIfNeeded.
    void setNeedsLayout();
    void layoutIfNeeded();
    bool needsLayout() const { return needsLayout_; }
    // Places constrained subviews; overrides call this first.
    virtual void layoutSubviews();
    virtual Size intrinsicContentSize() const { return {noIntrinsicMetric, noIntrinsicMetric}; }
    // Fits the frame's size to the intrinsic size where there is one.
    void sizeToFit();

    // Drawing: draw(rect) paints the view's own content in its bounds space when a
    // renderer draws the tree. setNeedsDisplay only counts requests (nothing is cached).
    virtual void draw(const Rect& rect);
    void setNeedsDisplay() {
        ++displayRequests_;
        graphics::markDisplayChanged();
    }
    int displayRequestCount() const { return displayRequests_; }

    // Gestures.
    void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
    void removeGestureRecognizer(const GestureRecognizer* recognizer);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const {
        return gestures_;
    }

    // Touch delivery: the front-most visible, interactive view containing `p` (bounds space).
    virtual std::shared_ptr<View> hitTest(Point p, const Event* event);
    virtual bool pointInside(Point p, const Event* event) const;

    Responder* nextResponder() const override;

    // Animates frame, centre, bounds, alpha and background colour changes made in
    // `changes`: the new values hold at once, a renderer shows them moving from `delay`
    // to `delay + duration` on the installed clock, and `completion(true)` runs on the main
    // queue when they end.
    static void animate(double duration, double delay, AnimationOptions options,
                        const std::function<void()>& changes,
                        std::function<void(bool)> completion = nullptr);
    static void animate(double duration, const std::function<void()>& changes,
                        std::function<void(bool)> completion = nullptr);

    // The controller whose root view this is (set by the controller).
    std::shared_ptr<ViewController> owningViewController() const { return viewController_.lock(); }
    void setOwningViewController(const std::weak_ptr<ViewController>& vc) { viewController_ = vc; }

  protected:
    // Hooks for subclasses.
    virtual void didMoveToSuperview() {}
    virtual void didMoveToWindow() {}

  private:
    friend class LayoutConstraint;
    friend class Window;

    LayoutAnchor anchor(LayoutAttribute attribute) {
        return LayoutAnchor{weak_from_this(), attribute, false};
    }
    void drawLayer(graphics::Layer& layer, graphics::GraphicsContext& context) override;
    void layoutPass();
    void notifyMovedToWindow();
    void recordAnimatedChange(int property, const graphics::AnimationValue& from);

    std::shared_ptr<graphics::Layer> layer_;
    std::weak_ptr<View> superview_;
    std::vector<std::shared_ptr<View>> subviews_;
    std::vector<std::shared_ptr<GestureRecognizer>> gestures_;
    std::vector<std::shared_ptr<LayoutConstraint>> constraints_;
    std::weak_ptr<ViewController> viewController_;
    std::optional<Color> tintColor_;
    std::string accessibilityIdentifier_;
    ContentMode contentMode_ = ContentMode::scaleToFill;
    SemanticContentAttribute semantic_ = SemanticContentAttribute::unspecified;
    AccessibilityTraits accessibilityTraits_ = AccessibilityTraits::none;
    int tag_ = 0;
    int displayRequests_ = 0;
    bool opaque_ = true;
    bool userInteractionEnabled_ = true;
    bool accessibilityElement_ = false;
    bool translatesAutoresizing_ = true;
    bool needsLayout_ = true;
};

}  // namespace tolvarenzo::platform::ui
