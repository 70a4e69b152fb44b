#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tolvarenzo/platform/foundation/Bundle.h"
#include "tolvarenzo/platform/ui/ViewController.h"

namespace tolvarenzo::platform::ui {

class View;
struct StoryboardData;

// Scenes described in "<name>.storyboard.json" of a bundle:
//
//   {"scenes": {"<identifier>": {
//       "class": "<registered controller class>",
//       "view": {"type": "View", "id": "root", "frame": [x, y, w, h], ..., "subviews": [...]},
//       "outlets": {"<outlet name>": "<view id>"},
//       "actions": [{"control": "<view id>", "event": "touchUpInside", "action": "<name>"}]}}}
//
// View nodes take: type (View, ImageView, Label, Button, StackView, ActivityIndicatorView,
// VisualEffectView, or a registered view class), id, frame, backgroundColor ("#RRGGBB" or
// "#RRGGBBAA"), alpha, hidden, clipsToBounds, contentMode, cornerRadius, borderWidth,
// borderColor, tintColor, userInteractionEnabled, accessibilityIdentifier; labels: text,
// textColor, fontSize, bold, lines, alignment; buttons: title, titleColor, image, fontSize,
// bold; image views: image (a PNG of the bundle by name); stack views: axis, spacing;
// visual-effect views: blurStyle; and "constraints": [{"attribute": "top", "to":
// "superview" | "safeArea" (the superview's guide) | "<view id>" | "<view id>.safeArea",
// "toAttribute": "top", "constant": 0, "multiplier": 1}] or {"attribute": "width",
// "constant": 65}. Registered view classes are made by their factory, then take the
// properties of their base type.
//
// A controller is made by the factory registered for the scene's class; when its view is
// first needed the tree is built, outlets are connected, actions wired, then viewDidLoad
// runs. Main thread only.
class Storyboard {
  public:
    using ControllerFactory = std::function<std::shared_ptr<ViewController>()>;
    using ViewFactory = std::function<std::shared_ptr<View>()>;

    // nullopt when the bundle has no such storyboard or it is not valid JSON of this form.
    static std::optional<Storyboard> named(const std::string& name,
                                           const foundation::Bundle& bundle);
    static std::optional<Storyboard> fromJson(std::string_view json,
                                              foundation::Bundle bundle = {});

    // A new controller of the scene; null when the scene or its class is unknown.
    std::shared_ptr<ViewController> instantiateViewController(const std::string& identifier) const;
    // The same, typed; null also when the scene's controller is not a T.
    template <class T>
    std::shared_ptr<T> instantiate(const std::string& identifier) const {
        return std::dynamic_pointer_cast<T>(instantiateViewController(identifier));
    }
    bool hasScene(const std::string& identifier) const;

    static void registerControllerClass(const std::string& name, ControllerFactory factory);
    template <class T>
    static void registerControllerClass(const std::string& name) {
        registerControllerClass(name, [] { return std::make_shared<T>(); });
    }
    static void registerViewClass(const std::string& name, ViewFactory factory);

  private:
    explicit Storyboard(std::shared_ptr<const StoryboardData> data) : data_(std::move(data)) {}
    std::shared_ptr<const StoryboardData> data_;
};

}  // namespace tolvarenzo::platform::ui
