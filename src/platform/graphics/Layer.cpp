/*
 * Holds a tree of layers: each has a position (the centre of its frame in its superlayer), a
 * bounds size, a transform, and sublayers owned by shared pointers with a weak link back to the
 * superlayer. Every mutator calls markDisplayChanged first, so a redraw is requested even when the
 * call then changes nothing. Animations are kept by key, while transitions are kept at most one
 * per property and yield presentation values for a given time. ShapeLayer draws its path over the
 * base layer's empty content.
 */
#include "tolvarenzo/platform/graphics/Layer.h"

#include <algorithm>
#include <cmath>

#include "tolvarenzo/platform/graphics/GraphicsContext.h"

namespace tolvarenzo::platform::graphics {

// The bounds size, centred on the origin, is turned by the transform, boxed and moved to the
// position; the bounds origin plays no part. Bounds 100x50, a 90° turn and position (200,100) give
// a frame of 175,50,50,100.
Rect Layer::frame() const {
    const Rect local{-bounds_.size.width / 2, -bounds_.size.height / 2, bounds_.size.width,
                     bounds_.size.height};
    const Rect turned = transform_.isIdentity() ? local : local.applying(transform_);
    return turned.offsetBy(position_.x, position_.y);
}

void Layer::setFrame(const Rect& frame) {
    markDisplayChanged();
    const Rect f = frame.standardized();
    // The frame's centre becomes the position: frame 0,0,100,50 puts it at (50,25).
    position_ = {f.midX(), f.midY()};
    // With a transform set the frame only moves the layer, as on the platform.
    if (transform_.isIdentity())
        bounds_.size = f.size;
}

void Layer::addSublayer(const std::shared_ptr<Layer>& layer) {
    insertSublayer(layer, sublayers_.size());
}

void Layer::insertSublayer(const std::shared_ptr<Layer>& layer, std::size_t index) {
    markDisplayChanged();
    // A null layer or the layer itself is ignored.
    if (!layer || layer.get() == this)
        return;
    auto keep = layer;  // removing it from the old place may drop the last other owner
    keep->removeFromSuperlayer();
    // The clamp runs after removal, so the index counts the list without the moved layer and an
    // index past the end appends.
    index = std::min(index, sublayers_.size());
    sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(index), keep);
    keep->superlayer_ = weak_from_this();
}

void Layer::insertSublayerAbove(const std::shared_ptr<Layer>& layer, const Layer* sibling) {
    markDisplayChanged();
    if (!layer)
        return;
    auto keep = layer;
    keep->removeFromSuperlayer();
    auto it = std::find_if(sublayers_.begin(), sublayers_.end(),
                           [sibling](const auto& l) { return l.get() == sibling; });
    // An unknown sibling puts the layer on top, as the last sublayer; otherwise it goes just after
    // the sibling in the list without the moved layer.
    const std::size_t index = it == sublayers_.end()
                                  ? sublayers_.size()
                                  : static_cast<std::size_t>(it - sublayers_.begin()) + 1;
    insertSublayer(keep, index);
}

// Erasing can drop the last owner of this layer, so a caller that still uses it afterwards holds
// its own reference, as insertSublayer does with keep.
void Layer::removeFromSuperlayer() {
    markDisplayChanged();
    auto parent = superlayer_.lock();
    superlayer_.reset();
    if (!parent)
        return;
    std::erase_if(parent->sublayers_, [this](const auto& l) { return l.get() == this; });
}

void Layer::add(const Animation& animation, const std::string& key) {
    markDisplayChanged();
    // Replacing removes the old entry first, so a key added again moves to the end of
    // animationKeys.
    removeAnimation(key);
    animations_.emplace_back(key, animation);
}

// Returns a copy, so changing it does not alter the running animation.
std::optional<Animation> Layer::animation(const std::string& key) const {
    for (const auto& [k, a] : animations_) {
        if (k == key)
            return a;
    }
    return std::nullopt;
}

std::vector<std::string> Layer::animationKeys() const {
    std::vector<std::string> keys;
    for (const auto& entry : animations_) keys.push_back(entry.first);
    return keys;
}

void Layer::removeAnimation(const std::string& key) {
    markDisplayChanged();
    std::erase_if(animations_, [&](const auto& e) { return e.first == key; });
}

void Layer::addTransition(LayerTransition transition) {
    markDisplayChanged();
    // A newer animation of the same property takes over from where the old one was.
    std::erase_if(transitions_, [&](const auto& t) { return t.property == transition.property; });
    transitions_.push_back(std::move(transition));
}

namespace {

// t runs from 0 to 1. At t 0.25, easeIn gives 0.0625, easeOut gives 0.4375, and the default
// smoothstep used for every other timing gives 0.15625.
double eased(TimingFunction f, double t) {
    switch (f) {
        case TimingFunction::linear:
            return t;
        case TimingFunction::easeIn:
            return t * t;
        case TimingFunction::easeOut:
            return 1 - (1 - t) * (1 - t);
        default:
            return t * t * (3 - 2 * t);
    }
}

// Gives a at t 0 and b at t 1.
double mix(double a, double b, double t) {
    return a + (b - a) * t;
}

}  // namespace

// Only the first transition of the property counts (addTransition keeps one per property). A
// finished or zero-length one gives nullptr, so the caller shows the model value. Before its start
// the progress holds at 0, and progress is written only when a transition is returned. Duration
// 0.4 with 0.1 elapsed on linear timing gives 0.25.
const LayerTransition* Layer::activeTransition(LayerTransition::Property p, dispatch::TimePoint now,
                                               double& progress) const {
    for (const auto& t : transitions_) {
        if (t.property != p)
            continue;
        const double elapsed = std::chrono::duration<double>(now - t.start).count();
        if (t.duration <= 0 || elapsed >= t.duration)
            return nullptr;
        progress = elapsed <= 0 ? 0 : eased(t.timing, elapsed / t.duration);
        return &t;
    }
    return nullptr;
}

Rect Layer::presentationFrame(dispatch::TimePoint now) const {
    double k = 0;
    const auto* t = activeTransition(LayerTransition::Property::frame, now, k);
    if (!t)
        return frame();
    const auto* from = std::get_if<Rect>(&t->from);
    const auto* to = std::get_if<Rect>(&t->to);
    // Ends that are not rects fall back to the model frame rather than interpolating.
    if (!from || !to)
        return frame();
    return {mix(from->origin.x, to->origin.x, k), mix(from->origin.y, to->origin.y, k),
            mix(from->size.width, to->size.width, k), mix(from->size.height, to->size.height, k)};
}

double Layer::presentationOpacity(dispatch::TimePoint now) const {
    double k = 0;
    const auto* t = activeTransition(LayerTransition::Property::opacity, now, k);
    if (!t)
        return opacity_;
    const auto* from = std::get_if<double>(&t->from);
    const auto* to = std::get_if<double>(&t->to);
    return from && to ? mix(*from, *to, k) : opacity_;
}

std::optional<Color> Layer::presentationBackgroundColor(dispatch::TimePoint now) const {
    double k = 0;
    const auto* t = activeTransition(LayerTransition::Property::backgroundColor, now, k);
    if (!t)
        return backgroundColor_;
    // An absent colour animates as clear.
    const Color from =
        std::holds_alternative<Color>(t->from) ? std::get<Color>(t->from) : Color::clear();
    const Color to = std::holds_alternative<Color>(t->to) ? std::get<Color>(t->to) : Color::clear();
    return Color{mix(from.red, to.red, k), mix(from.green, to.green, k), mix(from.blue, to.blue, k),
                 mix(from.alpha, to.alpha, k)};
}

// The base layer draws nothing of its own.
void Layer::drawContent(GraphicsContext&) {}

void ShapeLayer::drawContent(GraphicsContext& context) {
    if (!path_)
        return;
    // The fill is drawn before the stroke so the stroke sits on top, and the stroke is drawn only
    // for a positive width.
    if (fillColor_)
        context.fillPath(*path_, *fillColor_, fillRule_ == FillRule::evenOdd);
    if (strokeColor_ && lineWidth_ > 0)
        context.strokePath(*path_, *strokeColor_, lineWidth_);
}

}  // namespace tolvarenzo::platform::graphics
