/*
 * NavigationBar and Toolbar are views that hold bar styling and what to show, and draw it in their
 * draw overrides. Each setter stores its value and calls graphics::markDisplayChanged, so a change
 * appears at the next drawing. The bar's title, side items and back-button flag travel together in
 * one Content value. The navigation controller keeps that value current, while the toolbar takes a
 * plain list of items.
 */
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tolvarenzo/platform/graphics/DisplayChange.h"
#include "tolvarenzo/platform/ui/BarButtonItem.h"
#include "tolvarenzo/platform/ui/View.h"

namespace tolvarenzo::platform::ui {

// The raw values are spelled out so the cases keep fixed integer values.
enum class BarStyle { defaultStyle = 0, black = 1, blackTranslucent = 2 };
enum class TintAdjustmentMode { automatic = 0, normal = 1, dimmed = 2 };

// The bar at the top of a navigation controller: the top controller's title and bar
// items, and a back button when there is a controller below.
class NavigationBar : public View {
  public:
    // Fixed bar height in points; the bar has no per-instance setting for it.
    static constexpr double height = 44;

    BarStyle barStyle() const { return barStyle_; }
    void setBarStyle(BarStyle s) {
        barStyle_ = s;
        graphics::markDisplayChanged();
    }
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool t) {
        translucent_ = t;
        graphics::markDisplayChanged();
    }
    std::optional<Color> barTintColor() const { return barTint_; }
    // nullopt means no tint colour has been set.
    void setBarTintColor(std::optional<Color> c) {
        barTint_ = c;
        graphics::markDisplayChanged();
    }
    TintAdjustmentMode tintAdjustmentMode() const { return tintAdjustment_; }
    void setTintAdjustmentMode(TintAdjustmentMode m) {
        tintAdjustment_ = m;
        graphics::markDisplayChanged();
    }

    // What the bar shows (the navigation controller keeps these current).
    struct Content {
        // Absent means no title to show.
        std::optional<std::string> title;
        std::shared_ptr<BarButtonItem> left;
        std::shared_ptr<BarButtonItem> right;
        // Set when a controller lies below the top one; a controller whose navigation item hides
        // the back button can clear it.
        bool showsBackButton = false;
    };
    const Content& content() const { return content_; }
    // The whole content is replaced in one step, so to change a single field, copy content(), edit
    // the copy and pass it back.
    void setContent(Content content) {
        content_ = std::move(content);
        graphics::markDisplayChanged();
    }

    void draw(const Rect& rect) override;

  private:
    BarStyle barStyle_ = BarStyle::defaultStyle;
    // Bars start translucent; set false for an opaque bar.
    bool translucent_ = true;
    std::optional<Color> barTint_;
    TintAdjustmentMode tintAdjustment_ = TintAdjustmentMode::automatic;
    Content content_;
};

// The bar at the bottom of a navigation controller, showing the top controller's
// toolbar items.
class Toolbar : public View {
  public:
    static constexpr double height = 44;

    BarStyle barStyle() const { return barStyle_; }
    void setBarStyle(BarStyle s) {
        barStyle_ = s;
        graphics::markDisplayChanged();
    }
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool t) {
        translucent_ = t;
        graphics::markDisplayChanged();
    }
    const std::vector<std::shared_ptr<BarButtonItem>>& items() const { return items_; }
    // Replaces the whole list; the items are shared, not copied, so later changes to an item's own
    // state are not covered by this setter's display mark.
    void setItems(std::vector<std::shared_ptr<BarButtonItem>> items) {
        items_ = std::move(items);
        graphics::markDisplayChanged();
    }

    void draw(const Rect& rect) override;

  private:
    BarStyle barStyle_ = BarStyle::defaultStyle;
    bool translucent_ = true;
    std::vector<std::shared_ptr<BarButtonItem>> items_;
};

}  // namespace tolvarenzo::platform::ui
