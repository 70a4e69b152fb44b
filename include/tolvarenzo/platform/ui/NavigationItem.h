/*
 * NavigationItem holds what a controller contributes to a navigation bar while on top: an optional
 * title, left and right bar button items, and whether the back button is hidden. Most setters
 * store the value and call graphics::markDisplayChanged so the bar is redrawn. The two setters
 * that take an animated flag only store the item.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "tolvarenzo/platform/graphics/DisplayChange.h"

namespace tolvarenzo::platform::ui {

class BarButtonItem;

// What a controller shows in a navigation bar while it is on top.
class NavigationItem {
  public:
    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> title) {
        title_ = std::move(title);
        graphics::markDisplayChanged();
    }

    std::shared_ptr<BarButtonItem> leftBarButtonItem() const { return left_; }
    void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item) {
        left_ = std::move(item);
        graphics::markDisplayChanged();
    }
    // Stores the item only and does not call markDisplayChanged; the animated argument is unused.
    void setLeftBarButton(std::shared_ptr<BarButtonItem> item, bool /*animated*/) {
        left_ = std::move(item);
    }
    std::shared_ptr<BarButtonItem> rightBarButtonItem() const { return right_; }
    void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item) {
        right_ = std::move(item);
        graphics::markDisplayChanged();
    }
    // Like setLeftBarButton, this stores the item without marking the display changed and takes no
    // notice of animated.
    void setRightBarButton(std::shared_ptr<BarButtonItem> item, bool /*animated*/) {
        right_ = std::move(item);
    }
    bool hidesBackButton() const { return hidesBackButton_; }
    void setHidesBackButton(bool hides) {
        hidesBackButton_ = hides;
        graphics::markDisplayChanged();
    }

  private:
    std::optional<std::string> title_;
    std::shared_ptr<BarButtonItem> left_;
    std::shared_ptr<BarButtonItem> right_;
    // False by default, so a controller below the top one gets a back button unless this is set.
    bool hidesBackButton_ = false;
};

}  // namespace tolvarenzo::platform::ui
