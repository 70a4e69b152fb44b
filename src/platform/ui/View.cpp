/*
 * Implements the view tree: each View wraps a graphics::Layer holding frame, position, transform,
 * opacity and colour, and keeps subviews_ in step with the layer's sublayers. Size changes mark
 * views as needing layout; when the root is a Window, one layout block is queued at the front of
 * the main queue and walks the tree, solving each subview's anchor constraints axis by axis.
 * Coordinate conversion and hit testing both map points through each layer's position, bounds and
 * transform. View::animate collects old values of animatable properties set in its block and turns
 * them into layer transitions.
 */
#include "tolvarenzo/platform/ui/View.h"

#include <algorithm>
#include <cmath>

#include "platform/dispatch/MainQueue.h"
#include "tolvarenzo/platform/dispatch/Queue.h"
#include "tolvarenzo/platform/graphics/GraphicsContext.h"
#include "tolvarenzo/platform/ui/GestureRecognizer.h"
#include "tolvarenzo/platform/ui/MainThread.h"
#include "tolvarenzo/platform/ui/ViewController.h"
#include "tolvarenzo/platform/ui/Window.h"

namespace tolvarenzo::platform::ui {

namespace {

// Changes recorded while View::animate runs its changes block (main thread only).
struct AnimationRecord {
    std::weak_ptr<View> view;
    graphics::LayerTransition::Property property;
    // Value before the first change in the block; the target is read from the view after the block
    // ends.
    graphics::AnimationValue from;
};
// Non-null only while a changes block runs, pointing at that animate call's local vector; nested
// calls save and restore it.
std::vector<AnimationRecord>* gRecording = nullptr;

// Roots with a layout pass pending on the main queue.
std::vector<std::weak_ptr<View>> gLayoutRoots;
// True while a layout block is queued, so further requests only add roots instead of queuing
// another block.
bool gLayoutScheduled = false;

// A root may be listed more than once; each entry whose view still exists gets layoutIfNeeded.
void scheduleLayout(const std::shared_ptr<View>& root) {
    gLayoutRoots.push_back(root);
    if (gLayoutScheduled)
        return;
    gLayoutScheduled = true;
    // Ahead of the work already queued, as the platform lays out at the end of the turn:
    // work that a screen queued while loading then reads laid-out sizes.
    dispatch::MainQueue::shared().enqueueFirst([] {
        // Cleared before the pass runs, so a setNeedsLayout made during layout queues a new block
        // instead of adding a root no block will read.
        gLayoutScheduled = false;
        // Roots are moved out so roots added during the pass go into the emptied global for the
        // next block; clear leaves it in a known empty state.
        auto roots = std::move(gLayoutRoots);
        gLayoutRoots.clear();
        for (auto& weak : roots) {
            if (auto r = weak.lock())
                r->layoutIfNeeded();
        }
    });
}

}  // namespace

View::View() : View(Rect{}) {}

View::View(const Rect& frame) : layer_(std::make_shared<graphics::Layer>()) {
    layer_->setFrame(frame);
    // The layer keeps a raw pointer back to this view, which the destructor clears.
    layer_->setDelegate(this);
}

View::~View() {
    layer_->setDelegate(nullptr);
    // Subviews held elsewhere outlive this view; their back links are reset explicitly.
    for (auto& sub : subviews_) sub->superview_.reset();
}

Rect View::frame() const {
    return layer_->frame();
}

// The old frame is recorded before the change so an enclosing animate block animates from it.
// Layout is requested only when the size changes: moving a 100x50 view to a new origin skips it.
void View::setFrame(const Rect& frame) {
    const Rect old = layer_->frame();
    recordAnimatedChange(static_cast<int>(graphics::LayerTransition::Property::frame), old);
    const Size oldSize = layer_->bounds().size;
    layer_->setFrame(frame);
    if (layer_->bounds().size != oldSize)
        setNeedsLayout();
}

Rect View::bounds() const {
    return layer_->bounds();
}

// Recorded as a frame change, as transitions animate the frame property rather than bounds.
void View::setBounds(const Rect& bounds) {
    recordAnimatedChange(static_cast<int>(graphics::LayerTransition::Property::frame),
                         layer_->frame());
    const Size oldSize = layer_->bounds().size;
    layer_->setBounds(bounds);
    if (bounds.size != oldSize)
        setNeedsLayout();
}

Point View::center() const {
    return layer_->position();
}

// Moving the centre never changes the size, so no layout is requested.
void View::setCenter(Point c) {
    recordAnimatedChange(static_cast<int>(graphics::LayerTransition::Property::frame),
                         layer_->frame());
    layer_->setPosition(c);
}

AffineTransform View::transform() const {
    return layer_->transform();
}
// Not recorded, so animate does not animate transform changes.
void View::setTransform(const AffineTransform& t) {
    layer_->setTransform(t);
}

std::optional<Color> View::backgroundColor() const {
    return layer_->backgroundColor();
}

// With no current colour, monostate is recorded as the start value.
void View::setBackgroundColor(std::optional<Color> color) {
    if (auto bg = layer_->backgroundColor()) {
        recordAnimatedChange(static_cast<int>(graphics::LayerTransition::Property::backgroundColor),
                             *bg);
    } else {
        recordAnimatedChange(static_cast<int>(graphics::LayerTransition::Property::backgroundColor),
                             std::monostate{});
    }
    layer_->setBackgroundColor(color);
}

double View::alpha() const {
    return layer_->opacity();
}

void View::setAlpha(double alpha) {
    recordAnimatedChange(static_cast<int>(graphics::LayerTransition::Property::opacity),
                         layer_->opacity());
    // The stored opacity is kept within 0..1: 1.4 becomes 1.0 and -0.2 becomes 0.
    layer_->setOpacity(std::clamp(alpha, 0.0, 1.0));
}

bool View::isHidden() const {
    return layer_->isHidden();
}
void View::setHidden(bool hidden) {
    layer_->setHidden(hidden);
}
bool View::clipsToBounds() const {
    return layer_->masksToBounds();
}
void View::setClipsToBounds(bool clips) {
    layer_->setMasksToBounds(clips);
}

void View::setContentMode(ContentMode mode) {
    contentMode_ = mode;
    graphics::markDisplayChanged();
}

// Inherited: walks from this view up through superviews and returns the first colour set
// explicitly, with a fixed default when none in the chain is set.
Color View::tintColor() const {
    for (const View* v = this; v; v = v->superview_.lock().get()) {
        if (v->tintColor_)
            return *v->tintColor_;
    }
    return Color::rgba(0, 122.0 / 255, 1, 1);
}

void View::setTintColor(std::optional<Color> color) {
    tintColor_ = color;
    graphics::markDisplayChanged();
}

void View::addSubview(const std::shared_ptr<View>& view) {
    insertSubview(view, subviews_.size());
}

// Ignores null, this view, and any view that contains this one (isDescendant is true when this
// view lies in view's subtree), which would form a cycle. A view already under this one is removed
// first, so the index is clamped against the shortened list.
void View::insertSubview(const std::shared_ptr<View>& view, std::size_t index) {
    assertMainThread("View::insertSubview");
    if (!view || view.get() == this || isDescendant(view.get()))
        return;
    // Holds the view alive while it leaves its old parent's list, which may hold the last
    // reference.
    auto keep = view;
    // Taken before the move so the window notification fires only on a real change.
    const auto oldWindow = keep->window();
    if (auto old = keep->superview()) {
        std::erase(old->subviews_, keep);
        keep->layer_->removeFromSuperlayer();
        old->setNeedsLayout();
    }
    index = std::min(index, subviews_.size());
    // The new layer goes just below the layer of the subview it is placed under.
    if (index < subviews_.size()) {
        const auto& above = subviews_[index]->layer_;
        const auto& subs = layer_->sublayers();
        auto it = std::find(subs.begin(), subs.end(), above);
        layer_->insertSublayer(keep->layer_, static_cast<std::size_t>(it - subs.begin()));
    } else {
        layer_->addSublayer(keep->layer_);
    }
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), keep);
    keep->superview_ = weak_from_this();
    keep->didMoveToSuperview();
    // Moving between two views of the same window skips didMoveToWindow; didMoveToSuperview fires
    // always.
    if (keep->window() != oldWindow)
        keep->notifyMovedToWindow();
    keep->setNeedsLayout();
    setNeedsLayout();
}

void View::insertSubviewAbove(const std::shared_ptr<View>& view, const View* sibling) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(),
                           [&](const auto& v) { return v.get() == sibling; });
    // With [A,B,C], moving A above C starts at index 3 and drops to 2 because A sits below C;
    // after A is removed from [B,C], inserting at 2 gives [B,C,A]. An unknown sibling places the
    // view on top.
    std::size_t index = it == subviews_.end()
                            ? subviews_.size()
                            : static_cast<std::size_t>(it - subviews_.begin()) + 1;
    if (view && view->superview().get() == this && it != subviews_.end()) {
        // Moving within the same parent shifts the index when the view sat below.
        auto self = std::find(subviews_.begin(), subviews_.end(), view);
        if (self < it)
            --index;
    }
    insertSubview(view, index);
}

void View::insertSubviewBelow(const std::shared_ptr<View>& view, const View* sibling) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(),
                           [&](const auto& v) { return v.get() == sibling; });
    // With [A,B,C], moving A below C gives 2, then 1; inserting into [B,C] gives [B,A,C]. An
    // unknown sibling also places the view on top.
    std::size_t index =
        it == subviews_.end() ? subviews_.size() : static_cast<std::size_t>(it - subviews_.begin());
    if (view && view->superview().get() == this && it != subviews_.end()) {
        auto self = std::find(subviews_.begin(), subviews_.end(), view);
        if (self < it)
            --index;
    }
    insertSubview(view, index);
}

void View::removeFromSuperview() {
    assertMainThread("View::removeFromSuperview");
    auto parent = superview();
    if (!parent)
        return;
    auto keep = shared_from_this();
    // Read before unlinking, as window() walks the superview links about to be cut.
    const bool hadWindow = window() != nullptr;
    std::erase(parent->subviews_, keep);
    layer_->removeFromSuperlayer();
    superview_.reset();
    parent->setNeedsLayout();
    didMoveToSuperview();
    if (hadWindow)
        notifyMovedToWindow();
}

// Does nothing unless view is a direct subview; reorders subviews_, re-adds its layer with
// addSublayer, and requests no layout.
void View::bringSubviewToFront(const View* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(),
                           [&](const auto& v) { return v.get() == view; });
    if (it == subviews_.end())
        return;
    auto keep = *it;
    subviews_.erase(it);
    subviews_.push_back(keep);
    layer_->addSublayer(keep->layer_);
}

// Mirrors bringSubviewToFront, inserting the layer at index 0.
void View::sendSubviewToBack(const View* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(),
                           [&](const auto& v) { return v.get() == view; });
    if (it == subviews_.end())
        return;
    auto keep = *it;
    subviews_.erase(it);
    subviews_.insert(subviews_.begin(), keep);
    layer_->insertSublayer(keep->layer_, 0);
}

// Walks from this view upward, so it is true when ancestor is this view itself and false for null.
bool View::isDescendant(const View* ancestor) const {
    for (const View* v = this; v; v = v->superview_.lock().get()) {
        if (v == ancestor)
            return true;
    }
    return false;
}

// Gives the topmost ancestor only when it is a Window; a tree topped by a plain View yields null.
std::shared_ptr<Window> View::window() const {
    std::shared_ptr<const View> v = shared_from_this();
    while (auto parent = v->superview()) v = parent;
    return std::dynamic_pointer_cast<Window>(std::const_pointer_cast<View>(v));
}

void View::notifyMovedToWindow() {
    didMoveToWindow();
    if (auto vc = viewController_.lock())
        vc->viewMovedToWindow(window() != nullptr);
    // Iterates a copy so callbacks that add or remove subviews do not disturb the walk; the whole
    // subtree is told, parent first.
    for (auto& sub : std::vector<std::shared_ptr<View>>(subviews_)) sub->notifyMovedToWindow();
}

namespace {

// A point of `v`'s bounds space in its superview's bounds space, and back.
Point toSuperview(const View& v, Point p) {
    const auto& layer = *v.layer();
    const Rect b = layer.bounds();
    // Makes the point relative to the bounds centre, which sits at the layer position: bounds
    // (0,0,100,50) at position (200,100) maps (0,0) to (-50,-25), then to (150,75).
    const Point local{p.x - b.origin.x - b.size.width / 2, p.y - b.origin.y - b.size.height / 2};
    const Point turned = layer.transform().isIdentity() ? local : local.applying(layer.transform());
    return {turned.x + layer.position().x, turned.y + layer.position().y};
}

Point fromSuperview(const View& v, Point p) {
    const auto& layer = *v.layer();
    const Rect b = layer.bounds();
    Point local{p.x - layer.position().x, p.y - layer.position().y};
    // Undoes toSuperview step by step with the inverted transform; (150,75) returns to (0,0) in
    // that example.
    if (!layer.transform().isIdentity())
        local = local.applying(layer.transform().inverted());
    return {local.x + b.origin.x + b.size.width / 2, local.y + b.origin.y + b.size.height / 2};
}

}  // namespace

// Climbs to the topmost ancestor's bounds space, the space the two views share; a null other means
// that root space, otherwise the point goes back down into other.
Point View::convertTo(Point p, const View* other) const {
    const View* v = this;
    while (auto parent = v->superview_.lock()) {
        p = toSuperview(*v, p);
        v = parent.get();
    }
    return other ? other->convertFrom(p, nullptr) : p;
}

// Collects every view below the root, then applies fromSuperview from the one just under the root
// down to this view, reversing convertTo's order.
Point View::convertFrom(Point p, const View* other) const {
    if (other)
        p = other->convertTo(p, nullptr);
    std::vector<const View*> chain;
    for (const View* v = this; v->superview_.lock(); v = v->superview_.lock().get())
        chain.push_back(v);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = fromSuperview(**it, p);
    return p;
}

Rect View::convertTo(const Rect& r, const View* other) const {
    const Point a = convertTo(Point{r.minX(), r.minY()}, other);
    const Point b = convertTo(Point{r.maxX(), r.maxY()}, other);
    // Only the min and max corners are mapped; min and abs keep the origin at the smaller values
    // and sizes non-negative when a transform flips an axis.
    return Rect{std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)};
}

Rect View::convertFrom(const Rect& r, const View* other) const {
    const Point a = convertFrom(Point{r.minX(), r.minY()}, other);
    const Point b = convertFrom(Point{r.maxX(), r.maxY()}, other);
    return Rect{std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)};
}

EdgeInsets View::safeAreaInsets() const {
    auto w = window();
    // Outside a window, or on the window itself, this gives zero insets.
    if (!w || w.get() == this)
        return {};
    const EdgeInsets wi = w->safeAreaInsets();
    const Rect wb = w->bounds();
    const Rect me = convertTo(bounds(), nullptr);
    auto clampTo = [](double v, double limit) { return std::clamp(v, 0.0, std::max(0.0, limit)); };
    // Each inset is the part of this view that reaches into the window's inset band, clamped to
    // the view's length: window top inset 44 and a view at y=20 with height 100 give 44-20 = 24 on
    // top.
    return EdgeInsets{clampTo(wb.minY() + wi.top - me.minY(), me.height()),
                      clampTo(wb.minX() + wi.left - me.minX(), me.width()),
                      clampTo(me.maxY() - (wb.maxY() - wi.bottom), me.height()),
                      clampTo(me.maxX() - (wb.maxX() - wi.right), me.width())};
}

// Only trees rooted at a Window queue a pass; elsewhere the flag waits for layoutIfNeeded or for
// insertSubview to request layout once the view joins a tree.
void View::setNeedsLayout() {
    needsLayout_ = true;
    // Views still being constructed have no tree yet.
    std::shared_ptr<View> root = weak_from_this().lock();
    if (!root)
        return;
    while (auto parent = root->superview()) root = parent;
    if (std::dynamic_pointer_cast<Window>(root))
        scheduleLayout(root);
}

void View::layoutIfNeeded() {
    assertMainThread("View::layoutIfNeeded");
    layoutPass();
}

void View::layoutPass() {
    // The flag is cleared before the hooks, so a new request made inside layoutSubviews is kept
    // for a later pass.
    if (needsLayout_) {
        needsLayout_ = false;
        auto vc = viewController_.lock();
        if (vc)
            vc->viewWillLayoutSubviews();
        layoutSubviews();
        if (vc)
            vc->viewDidLayoutSubviews();
    }
    // Children are walked after this view's own layoutSubviews, so sizes it sets on them are laid
    // out in the same pass; the copy guards against changes during hooks.
    for (auto& sub : std::vector<std::shared_ptr<View>>(subviews_)) sub->layoutPass();
}

namespace {

// Values one axis gets from constraints; unset ones stay empty, and a later constraint on the same
// attribute overwrites an earlier one.
struct AxisValues {
    std::optional<double> min, max, mid, length;
};

// The rectangle an anchor reads, in `space`'s bounds coordinates.
std::optional<Rect> anchorRect(const LayoutAnchor& anchor, const View& space) {
    auto v = anchor.view.lock();
    if (!v)
        return std::nullopt;
    Rect r = v->bounds();
    if (anchor.safeArea) {
        const EdgeInsets in = v->safeAreaInsets();
        // Safe-area anchors read the bounds shrunk by the insets: bounds width 400 with insets
        // left 10 and right 20 gives x=10, width 370.
        r = Rect{r.origin.x + in.left, r.origin.y + in.top, r.size.width - in.left - in.right,
                 r.size.height - in.top - in.bottom};
    }
    if (v.get() == &space)
        return r;
    // Views in separate trees have no common space.
    const View* rootA = v.get();
    while (auto p = rootA->superview()) rootA = p.get();
    const View* rootB = &space;
    while (auto p = rootB->superview()) rootB = p.get();
    // An anchor in another tree, or on a freed view, makes the caller skip the constraint.
    if (rootA != rootB)
        return std::nullopt;
    return v->convertTo(r, &space);
}

// Leading and trailing read the same edges as left and right.
double attributeOf(const Rect& r, LayoutAttribute a) {
    switch (a) {
        case LayoutAttribute::left:
        case LayoutAttribute::leading:
            return r.minX();
        case LayoutAttribute::right:
        case LayoutAttribute::trailing:
            return r.maxX();
        case LayoutAttribute::top:
            return r.minY();
        case LayoutAttribute::bottom:
            return r.maxY();
        case LayoutAttribute::width:
            return r.width();
        case LayoutAttribute::height:
            return r.height();
        case LayoutAttribute::centerX:
            return r.midX();
        case LayoutAttribute::centerY:
            return r.midY();
    }
    return 0;
}

// Any attribute not listed here is treated as vertical.
bool isHorizontal(LayoutAttribute a) {
    return a == LayoutAttribute::left || a == LayoutAttribute::leading ||
           a == LayoutAttribute::right || a == LayoutAttribute::trailing ||
           a == LayoutAttribute::width || a == LayoutAttribute::centerX;
}

void solveAxis(const AxisValues& v, double currentOrigin, double currentLength, double intrinsic,
               double& origin, double& length) {
    // A negative intrinsic length means none, so the current length is kept unless a constraint
    // gives one.
    length = v.length ? *v.length : (intrinsic >= 0 ? intrinsic : currentLength);
    // Both edges win over any length: min 10, max 110 give origin 10, length 100. With min 10 and
    // mid 60 and no length, length is 100. Only max 200 with intrinsic 40 gives origin 160. No
    // values keep the current origin.
    if (v.min && v.max) {
        origin = *v.min;
        length = *v.max - *v.min;
    } else if (v.min && v.mid && !v.length) {
        origin = *v.min;
        length = 2 * (*v.mid - *v.min);
    } else if (v.max && v.mid && !v.length) {
        length = 2 * (*v.max - *v.mid);
        origin = *v.max - length;
    } else if (v.min) {
        origin = *v.min;
    } else if (v.max) {
        origin = *v.max - length;
    } else if (v.mid) {
        origin = *v.mid - length / 2;
    } else {
        origin = currentOrigin;
    }
}

}  // namespace

// Solves only subviews with translatesAutoresizing_ off and at least one constraint; others keep
// their frames. Anchors are read in this view's bounds space, the same space as subviews' frames.
void View::layoutSubviews() {
    // Two rounds, so a subview tied to a sibling sees the sibling's solved frame.
    for (int round = 0; round < 2; ++round) {
        for (auto& sub : std::vector<std::shared_ptr<View>>(subviews_)) {
            if (sub->translatesAutoresizing_ || sub->constraints_.empty())
                continue;
            AxisValues h, v;
            for (const auto& c : sub->constraints_) {
                const LayoutAnchor* mine = nullptr;
                std::optional<double> value;
                const auto& first = c->firstAnchor();
                const auto& second = c->secondAnchor();
                // Constraints to the view's own subviews belong to its own layout pass.
                auto inside = [&](const LayoutAnchor& a) {
                    auto v = a.view.lock();
                    return v && v != sub && v->isDescendant(sub.get());
                };
                // sub is the first item: first = second * multiplier + constant, so width ==
                // other.width * 0.5 + 10 with other width 200 gives 110; with no second anchor the
                // constant alone is used.
                if (first.view.lock() == sub && !(second && inside(*second))) {
                    mine = &first;
                    if (!second) {
                        value = c->constant();
                    } else if (auto r = anchorRect(*second, *this)) {
                        value =
                            attributeOf(*r, second->attribute) * c->multiplier() + c->constant();
                    }
                } else if (second && second->view.lock() == sub && !inside(first) && [&] {
                               // A constraint between siblings places its first item.
                               auto v = first.view.lock();
                               return v && v != sub && sub->isDescendant(v.get());
                           }()) {
                    // Reached only when the first anchor's view is an ancestor of sub, such as
                    // this view; the equation is inverted: this.trailing 320 == sub.trailing + 16
                    // gives sub.trailing = (320 - 16) / 1 = 304.
                    mine = &*second;
                    // A zero multiplier leaves nothing to divide by, so the constraint is skipped.
                    if (auto r = anchorRect(first, *this); r && c->multiplier() != 0) {
                        value =
                            (attributeOf(*r, first.attribute) - c->constant()) / c->multiplier();
                    }
                }
                // Skips constraints that do not place sub, or whose other anchor cannot be read.
                if (!mine || !value)
                    continue;
                const double val = *value;
                // A view's own safe-area anchors are solved as if it had no insets of its own,
                // the fixed point reached from a fresh view: its frame becomes the guide.
                AxisValues& axis = isHorizontal(mine->attribute) ? h : v;
                switch (mine->attribute) {
                    case LayoutAttribute::left:
                    case LayoutAttribute::leading:
                    case LayoutAttribute::top:
                        axis.min = val;
                        break;
                    case LayoutAttribute::right:
                    case LayoutAttribute::trailing:
                    case LayoutAttribute::bottom:
                        axis.max = val;
                        break;
                    case LayoutAttribute::width:
                    case LayoutAttribute::height:
                        axis.length = val;
                        break;
                    case LayoutAttribute::centerX:
                    case LayoutAttribute::centerY:
                        axis.mid = val;
                        break;
                }
            }
            const Rect current = sub->frame();
            const Size intrinsic = sub->intrinsicContentSize();
            Rect solved;
            solveAxis(h, current.origin.x, current.size.width, intrinsic.width, solved.origin.x,
                      solved.size.width);
            solveAxis(v, current.origin.y, current.size.height, intrinsic.height, solved.origin.y,
                      solved.size.height);
            // Only a changed frame is set, so unchanged subviews request no layout and record no
            // animation.
            if (solved != current)
                sub->setFrame(solved);
        }
    }
}

void View::sizeToFit() {
    const Size s = intrinsicContentSize();
    Rect f = frame();
    // A negative intrinsic dimension leaves that side of the frame as it is.
    if (s.width >= 0)
        f.size.width = s.width;
    if (s.height >= 0)
        f.size.height = s.height;
    setFrame(f);
}

void View::draw(const Rect&) {}

void View::drawLayer(graphics::Layer&, graphics::GraphicsContext& context) {
    // Saving and restoring around draw keeps state set inside draw from reaching the layer's later
    // drawing.
    context.saveState();
    draw(bounds());
    context.restoreState();
}

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
    if (!recognizer)
        return;
    // A recognizer lives on one view at a time; adding it again to the same view moves it to the
    // end.
    if (auto old = recognizer->view())
        old->removeGestureRecognizer(recognizer.get());
    gestures_.push_back(recognizer);
    recognizer->attach(weak_from_this());
}

// Does nothing for a recognizer not on this view; otherwise detaches it with an empty weak pointer
// before dropping it.
void View::removeGestureRecognizer(const GestureRecognizer* recognizer) {
    auto it = std::find_if(gestures_.begin(), gestures_.end(),
                           [&](const auto& g) { return g.get() == recognizer; });
    if (it == gestures_.end())
        return;
    (*it)->attach({});
    gestures_.erase(it);
}

bool View::pointInside(Point p, const Event*) const {
    return bounds().contains(p);
}

std::shared_ptr<View> View::hitTest(Point p, const Event* event) {
    // Hidden, non-interactive or almost transparent views (alpha below 0.01) and their subtrees
    // are never hit, and a point outside bounds also skips every subview.
    if (isHidden() || !userInteractionEnabled_ || alpha() < 0.01)
        return nullptr;
    if (!pointInside(p, event))
        return nullptr;
    // Subviews are tried from last to first, so the topmost one under the point wins; each gets
    // the point in its own bounds space.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        auto sub = *it;
        if (auto hit = sub->hitTest(fromSuperview(*sub, p), event))
            return hit;
    }
    return shared_from_this();
}

// A view's controller comes before its superview in the responder chain.
Responder* View::nextResponder() const {
    if (auto vc = viewController_.lock())
        return vc.get();
    return superview_.lock().get();
}

// Only the first old value per view and property is kept: setting alpha from 1.0 to 0.5 and then
// to 0.2 in one block animates 1.0 to 0.2.
void View::recordAnimatedChange(int property, const graphics::AnimationValue& from) {
    if (!gRecording)
        return;
    const auto prop = static_cast<graphics::LayerTransition::Property>(property);
    for (const auto& r : *gRecording) {
        if (r.view.lock().get() == this && r.property == prop)
            return;  // keep the first old value
    }
    gRecording->push_back({weak_from_this(), prop, from});
}

void View::animate(double duration, double delay, AnimationOptions options,
                   const std::function<void()>& changes, std::function<void(bool)> completion) {
    assertMainThread("View::animate");
    std::vector<AnimationRecord> records;
    auto* previous = gRecording;
    // Points recording at this call's vector for the changes block, restoring any enclosing call's
    // vector afterward.
    gRecording = &records;
    if (changes)
        changes();
    gRecording = previous;

    graphics::TimingFunction timing = graphics::TimingFunction::easeInEaseOut;
    // Bits 16 and 17 of options choose the curve: a value of 2 << 16 gives easeOut, and 0 keeps
    // easeInEaseOut.
    switch (static_cast<std::uint64_t>(options) & (3u << 16)) {
        case 1u << 16:
            timing = graphics::TimingFunction::easeIn;
            break;
        case 2u << 16:
            timing = graphics::TimingFunction::easeOut;
            break;
        case 3u << 16:
            timing = graphics::TimingFunction::linear;
            break;
        default:
            break;
    }
    // Every transition from this call shares one start time; a negative delay counts as zero,
    // though duration is passed on as given.
    const auto start =
        dispatch::now() + dispatch::toNanoseconds(dispatch::Duration(std::max(0.0, delay)));
    for (const auto& r : records) {
        auto v = r.view.lock();
        if (!v)
            continue;
        graphics::LayerTransition t;
        t.property = r.property;
        t.from = r.from;
        switch (r.property) {
            case graphics::LayerTransition::Property::frame:
                t.to = v->frame();
                break;
            case graphics::LayerTransition::Property::opacity:
                t.to = v->alpha();
                break;
            case graphics::LayerTransition::Property::backgroundColor:
                // With no colour now, the target stays at its default value.
                if (auto c = v->backgroundColor())
                    t.to = *c;
                break;
        }
        t.start = start;
        t.duration = duration;
        t.timing = timing;
        v->layer()->addTransition(std::move(t));
    }
    if (completion) {
        // The completion always gets true once delay plus duration has passed.
        dispatch::Queue::main().asyncAfter(
            dispatch::Duration(std::max(0.0, delay) + std::max(0.0, duration)),
            [completion = std::move(completion)] { completion(true); });
    }
}

void View::animate(double duration, const std::function<void()>& changes,
                   std::function<void(bool)> completion) {
    animate(duration, 0, AnimationOptions::none, changes, std::move(completion));
}

}  // namespace tolvarenzo::platform::ui
