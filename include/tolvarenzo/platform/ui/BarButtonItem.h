/*
 * A bar button item holds a title, an image or a system item, a style, an optional tint, a width,
 * an enabled flag and an action; every setter except setAction stores the new value and then calls
 * graphics::markDisplayChanged.
 */
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "tolvarenzo/platform/graphics/Color.h"
#include "tolvarenzo/platform/graphics/DisplayChange.h"
#include "tolvarenzo/platform/ui/Image.h"

namespace tolvarenzo::platform::ui {

// Raw values 0 to 2; plain is the member default of style_.
enum class BarButtonItemStyle { plain = 0, bordered = 1, done = 2 };

// Numbered 0 through 22 with no gaps, so a raw value outside that range names no item.
enum class BarButtonSystemItem {
    done = 0,
    cancel = 1,
    edit = 2,
    save = 3,
    add = 4,
    flexibleSpace = 5,
    fixedSpace = 6,
    compose = 7,
    reply = 8,
    action = 9,
    organize = 10,
    bookmarks = 11,
    search = 12,
    refresh = 13,
    stop = 14,
    camera = 15,
    trash = 16,
    play = 17,
    pause = 18,
    rewind = 19,
    fastForward = 20,
    undo = 21,
    redo = 22
};

// A button of a navigation bar or toolbar: a title, an image or a system item, with an
// action run when it is tapped. Main thread only.
class BarButtonItem {
  public:
    using Action = std::function<void()>;

    // Only the third constructor takes a BarButtonSystemItem; the first two take a style and no
    // system item.
    BarButtonItem(std::string title, BarButtonItemStyle style, Action action);
    BarButtonItem(Image image, BarButtonItemStyle style, Action action);
    BarButtonItem(BarButtonSystemItem systemItem, Action action);

    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> title) {
        title_ = std::move(title);
        graphics::markDisplayChanged();
    }
    const std::optional<Image>& image() const { return image_; }
    void setImage(std::optional<Image> image) {
        image_ = std::move(image);
        graphics::markDisplayChanged();
    }
    BarButtonItemStyle style() const { return style_; }
    std::optional<BarButtonSystemItem> systemItem() const { return systemItem_; }
    std::optional<graphics::Color> tintColor() const { return tint_; }
    void setTintColor(std::optional<graphics::Color> c) {
        tint_ = c;
        graphics::markDisplayChanged();
    }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e) {
        enabled_ = e;
        graphics::markDisplayChanged();
    }
    double width() const { return width_; }
    void setWidth(double w) {
        width_ = w;
        graphics::markDisplayChanged();
    }
    // An empty std::function counts as no action, so calling setAction with an empty one makes
    // hasAction return false.
    bool hasAction() const { return static_cast<bool>(action_); }
    void setAction(Action action) { action_ = std::move(action); }

    // What a tap does: runs the action when enabled. Returns whether it ran.
    bool perform();

  private:
    std::optional<std::string> title_;
    std::optional<Image> image_;
    std::optional<BarButtonSystemItem> systemItem_;
    BarButtonItemStyle style_ = BarButtonItemStyle::plain;
    std::optional<graphics::Color> tint_;
    Action action_;
    // Zero by default; setWidth stores any value, negative included, without clamping.
    double width_ = 0;
    bool enabled_ = true;
};

}  // namespace tolvarenzo::platform::ui
