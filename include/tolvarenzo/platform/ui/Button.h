#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "tolvarenzo/platform/ui/Control.h"
#include "tolvarenzo/platform/ui/Image.h"
#include "tolvarenzo/platform/ui/Label.h"

namespace tolvarenzo::platform::ui {

enum class ButtonType { custom = 0, system = 1 };

// A control with a title and an image per state; a state without its own uses the
// normal state's.
class Button : public Control {
  public:
    explicit Button(ButtonType type = ButtonType::custom);
    explicit Button(const Rect& frame, ButtonType type = ButtonType::custom);

    ButtonType buttonType() const { return type_; }

    void setTitle(std::optional<std::string> title, ControlState state);
    std::optional<std::string> title(ControlState state) const;
    void setTitleColor(std::optional<Color> color, ControlState state);
    std::optional<Color> titleColor(ControlState state) const;
    // An absent image removes the state's image.
    void setImage(std::optional<Image> image, ControlState state);
    std::optional<Image> image(ControlState state) const;

    // For the current state: its title (else the title label's own text), colour, image.
    std::optional<std::string> currentTitle() const;
    Color currentTitleColor() const;
    std::optional<Image> currentImage() const;

    // The label that draws the title; its text may be set directly.
    const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }

    Size intrinsicContentSize() const override;
    void draw(const Rect& rect) override;

  private:
    template <class T>
    static std::optional<T> lookup(const std::map<ControlState, T>& table, ControlState state);

    ButtonType type_;
    std::map<ControlState, std::string> titles_;
    std::map<ControlState, Color> titleColors_;
    std::map<ControlState, Image> images_;
    std::shared_ptr<Label> titleLabel_;
};

}  // namespace tolvarenzo::platform::ui
