#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tolvarenzo/platform/dispatch/Clock.h"
#include "tolvarenzo/platform/graphics/Animation.h"
#include "tolvarenzo/platform/graphics/BezierPath.h"
#include "tolvarenzo/platform/graphics/Color.h"
#include "tolvarenzo/platform/graphics/DisplayChange.h"
#include "tolvarenzo/platform/graphics/Geometry.h"
#include "tolvarenzo/platform/ui/Image.h"

namespace tolvarenzo::platform::graphics {

class GraphicsContext;
class Layer;

// Draws a layer's own content (a view's text, image or custom drawing) in the layer's
// bounds coordinates, after the background and before the sublayers.
class LayerDelegate {
  public:
    virtual ~LayerDelegate() = default;
    virtual void drawLayer(Layer& layer, GraphicsContext& context) = 0;
};

// A property moving from one value to another over a span of the installed clock: how a
// view animation shows between its start and end. Model values are set at once; the
// renderer draws the in-between value.
struct LayerTransition {
    enum class Property { frame, opacity, backgroundColor };
    Property property = Property::opacity;
    AnimationValue from;
    AnimationValue to;
    dispatch::TimePoint start;
    double duration = 0;
    TimingFunction timing = TimingFunction::easeInEaseOut;
};

// A rectangle of content in a tree of layers. Geometry as on the platform: `bounds` is
// the layer's own coordinate space, `position` the centre of the bounds in the superlayer,
// `frame` derived from both and the transform. Main thread only, like every view.
class Layer : public std::enable_shared_from_this<Layer> {
  public:
    Layer() = default;
    virtual ~Layer() = default;
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    Rect frame() const;
    void setFrame(const Rect& frame);
    Rect bounds() const { return bounds_; }
    void setBounds(const Rect& bounds) {
        bounds_ = bounds;
        markDisplayChanged();
    }
    Point position() const { return position_; }
    void setPosition(Point p) {
        position_ = p;
        markDisplayChanged();
    }
    AffineTransform transform() const { return transform_; }
    void setTransform(const AffineTransform& t) {
        transform_ = t;
        markDisplayChanged();
    }

    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden) {
        hidden_ = hidden;
        markDisplayChanged();
    }
    double opacity() const { return opacity_; }
    void setOpacity(double opacity) {
        opacity_ = opacity;
        markDisplayChanged();
    }
    std::optional<Color> backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<Color> c) {
        backgroundColor_ = c;
        markDisplayChanged();
    }
    std::optional<Color> borderColor() const { return borderColor_; }
    void setBorderColor(std::optional<Color> c) {
        borderColor_ = c;
        markDisplayChanged();
    }
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double w) {
        borderWidth_ = w;
        markDisplayChanged();
    }
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double r) {
        cornerRadius_ = r;
        markDisplayChanged();
    }
    bool masksToBounds() const { return masksToBounds_; }
    void setMasksToBounds(bool m) {
        masksToBounds_ = m;
        markDisplayChanged();
    }
    bool shouldRasterize() const { return shouldRasterize_; }
    void setShouldRasterize(bool r) {
        shouldRasterize_ = r;
        markDisplayChanged();
    }
    double rasterizationScale() const { return rasterizationScale_; }
    void setRasterizationScale(double s) {
        rasterizationScale_ = s;
        markDisplayChanged();
    }
    const std::string& name() const { return name_; }
    void setName(std::string name) {
        name_ = std::move(name);
        markDisplayChanged();
    }

    // An image stretched over the bounds (camera preview frames, pictures).
    const std::optional<ui::Image>& contents() const { return contents_; }
    void setContents(std::optional<ui::Image> image) {
        contents_ = std::move(image);
        markDisplayChanged();
    }

    // The alpha of the mask layer's drawing (in this layer's bounds space) cuts this layer.
    std::shared_ptr<Layer> mask() const { return mask_; }
    void setMask(std::shared_ptr<Layer> mask) {
        mask_ = std::move(mask);
        markDisplayChanged();
    }

    // Sublayers, back to front.
    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
    std::shared_ptr<Layer> superlayer() const { return superlayer_.lock(); }
    void addSublayer(const std::shared_ptr<Layer>& layer);
    void insertSublayer(const std::shared_ptr<Layer>& layer, std::size_t index);
    void insertSublayerAbove(const std::shared_ptr<Layer>& layer, const Layer* sibling);
    void removeFromSuperlayer();

    LayerDelegate* delegate() const { return delegate_; }
    void setDelegate(LayerDelegate* delegate) {
        delegate_ = delegate;
        markDisplayChanged();
    }

    // Recorded animations by key; a new one under a used key replaces the old one.
    void add(const Animation& animation, const std::string& key);
    std::optional<Animation> animation(const std::string& key) const;
    std::vector<std::string> animationKeys() const;
    void removeAnimation(const std::string& key);
    void removeAllAnimations() {
        animations_.clear();
        markDisplayChanged();
    }

    // In-between values of view animations (see LayerTransition).
    void addTransition(LayerTransition transition);
    bool hasTransitions() const { return !transitions_.empty(); }
    // The values the renderer shows at `now`; finished transitions are dropped.
    Rect presentationFrame(dispatch::TimePoint now) const;
    double presentationOpacity(dispatch::TimePoint now) const;
    std::optional<Color> presentationBackgroundColor(dispatch::TimePoint now) const;

    // Drawing hook for subclasses (shape layers), after the background and contents.
    virtual void drawContent(GraphicsContext& context);

  private:
    const LayerTransition* activeTransition(LayerTransition::Property p, dispatch::TimePoint now,
                                            double& progress) const;

    Rect bounds_;
    Point position_;
    AffineTransform transform_;
    bool hidden_ = false;
    double opacity_ = 1;
    std::optional<Color> backgroundColor_;
    std::optional<Color> borderColor_;
    double borderWidth_ = 0;
    double cornerRadius_ = 0;
    bool masksToBounds_ = false;
    bool shouldRasterize_ = false;
    double rasterizationScale_ = 1;
    std::string name_;
    std::optional<ui::Image> contents_;
    std::shared_ptr<Layer> mask_;
    std::vector<std::shared_ptr<Layer>> sublayers_;
    std::weak_ptr<Layer> superlayer_;
    LayerDelegate* delegate_ = nullptr;
    std::vector<std::pair<std::string, Animation>> animations_;
    std::vector<LayerTransition> transitions_;
};

enum class FillRule { nonZero, evenOdd };

// A layer that fills and strokes a path given in its own bounds space.
class ShapeLayer : public Layer {
  public:
    const std::optional<BezierPath>& path() const { return path_; }
    void setPath(std::optional<BezierPath> path) {
        path_ = std::move(path);
        markDisplayChanged();
    }
    // Default fill is opaque black and no stroke, as on the platform.
    std::optional<Color> fillColor() const { return fillColor_; }
    void setFillColor(std::optional<Color> c) {
        fillColor_ = c;
        markDisplayChanged();
    }
    std::optional<Color> strokeColor() const { return strokeColor_; }
    void setStrokeColor(std::optional<Color> c) {
        strokeColor_ = c;
        markDisplayChanged();
    }
    double lineWidth() const { return lineWidth_; }
    void setLineWidth(double w) {
        lineWidth_ = w;
        markDisplayChanged();
    }
    FillRule fillRule() const { return fillRule_; }
    void setFillRule(FillRule r) {
        fillRule_ = r;
        markDisplayChanged();
    }

    void drawContent(GraphicsContext& context) override;

  private:
    std::optional<BezierPath> path_;
    std::optional<Color> fillColor_ = Color::black();
    std::optional<Color> strokeColor_;
    double lineWidth_ = 1;
    FillRule fillRule_ = FillRule::nonZero;
};

}  // namespace tolvarenzo::platform::graphics
