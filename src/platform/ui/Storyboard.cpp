/*
 * Loads screens described as JSON. Each entry under "scenes" names a controller class and may give
 * a view tree, outlets and actions. fromJson and named check only the document's outer shape.
 * instantiateViewController finds the class in a process-wide registry of factories, which a mutex
 * guards, and gives the new controller a loader that builds the scene later. Building walks the
 * view tree recursively, applies the known properties, records ids and defers constraints until
 * every view exists. Then constraints are activated, outlets are connected by id and actions are
 * wired to the controller.
 */
#include "tolvarenzo/platform/ui/Storyboard.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tolvarenzo/platform/ui/ActivityIndicatorView.h"
#include "tolvarenzo/platform/ui/Application.h"
#include "tolvarenzo/platform/ui/Button.h"
#include "tolvarenzo/platform/ui/ImageNamed.h"
#include "tolvarenzo/platform/ui/ImageView.h"
#include "tolvarenzo/platform/ui/Label.h"
#include "tolvarenzo/platform/ui/Screen.h"
#include "tolvarenzo/platform/ui/StackView.h"
#include "tolvarenzo/platform/ui/View.h"
#include "tolvarenzo/platform/ui/VisualEffectView.h"
#include "tolvarenzo/platform/ui/Window.h"

namespace tolvarenzo::platform::ui {

using nlohmann::json;

// Shared by every copy of a Storyboard and by each scene loader, so the scene JSON stays alive
// after the Storyboard object is gone.
struct StoryboardData {
    json scenes;
    foundation::Bundle bundle;
};

namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::string, Storyboard::ControllerFactory> controllers;
    std::map<std::string, Storyboard::ViewFactory> views;
};

Registry& registry() {
    // Created once, on first use; the mutex orders registrations against lookups.
    static Registry r;
    return r;
}

std::optional<Color> parseColor(const json& j) {
    // An array of 3 or 4 numbers gives the components directly, with alpha defaulting to 1; for
    // example, [1, 0.5, 0] gets alpha 1.
    if (j.is_array() && (j.size() == 3 || j.size() == 4)) {
        for (const auto& c : j) {
            if (!c.is_number())
                return std::nullopt;
        }
        return Color{j[0].get<double>(), j[1].get<double>(), j[2].get<double>(),
                     j.size() == 4 ? j[3].get<double>() : 1.0};
    }
    if (!j.is_string())
        return std::nullopt;
    const std::string s = j.get<std::string>();
    static const std::map<std::string, Color> named{
        {"black", Color::black()},         {"white", Color::white()},
        {"clear", Color::clear()},         {"red", Color::redColor()},
        {"green", Color::greenColor()},    {"blue", Color::blueColor()},
        {"yellow", Color::yellow()},       {"gray", Color::gray()},
        {"lightGray", Color::lightGray()}, {"darkGray", Color::darkGray()}};
    if (auto it = named.find(s); it != named.end())
        return it->second;
    // Besides the names above, only the #RRGGBB and #RRGGBBAA hex forms are accepted.
    if ((s.size() != 7 && s.size() != 9) || s[0] != '#')
        return std::nullopt;
    unsigned v[4] = {0, 0, 0, 255};
    // The loop steps through the hex pairs after '#'. For example, "#FF8000" reads "FF", "80" and
    // "00" into 255, 128 and 0, leaves alpha at 255, and stops at i = 6.
    for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
        unsigned byte = 0;
        for (char ch : s.substr(i + 1, 2)) {
            byte <<= 4;
            if (ch >= '0' && ch <= '9') {
                byte |= static_cast<unsigned>(ch - '0');
            } else if (ch >= 'a' && ch <= 'f') {
                byte |= static_cast<unsigned>(ch - 'a' + 10);
            } else if (ch >= 'A' && ch <= 'F') {
                byte |= static_cast<unsigned>(ch - 'A' + 10);
            } else {
                // One non-hex character rejects the whole colour.
                return std::nullopt;
            }
        }
        v[i / 2] = byte;
    }
    return Color{v[0] / 255.0, v[1] / 255.0, v[2] / 255.0, v[3] / 255.0};
}

std::optional<Rect> parseRect(const json& j) {
    if (!j.is_array() || j.size() != 4)
        return std::nullopt;
    for (const auto& c : j) {
        if (!c.is_number())
            return std::nullopt;
    }
    return Rect{j[0].get<double>(), j[1].get<double>(), j[2].get<double>(), j[3].get<double>()};
}

std::optional<ContentMode> parseContentMode(const json& j) {
    static const std::map<std::string, ContentMode> names{
        {"scaleToFill", ContentMode::scaleToFill},
        {"scaleAspectFit", ContentMode::scaleAspectFit},
        {"scaleAspectFill", ContentMode::scaleAspectFill},
        {"redraw", ContentMode::redraw},
        {"center", ContentMode::center},
        {"top", ContentMode::top},
        {"bottom", ContentMode::bottom},
        {"left", ContentMode::left},
        {"right", ContentMode::right}};
    if (j.is_string()) {
        if (auto it = names.find(j.get<std::string>()); it != names.end())
            return it->second;
    }
    // Integers from 0 to 12 are cast directly to the enum.
    if (j.is_number_integer() && j.get<int>() >= 0 && j.get<int>() <= 12)
        return static_cast<ContentMode>(j.get<int>());
    return std::nullopt;
}

std::optional<LayoutAttribute> parseAttribute(const json& j) {
    static const std::map<std::string, LayoutAttribute> names{
        {"left", LayoutAttribute::left},       {"right", LayoutAttribute::right},
        {"top", LayoutAttribute::top},         {"bottom", LayoutAttribute::bottom},
        {"leading", LayoutAttribute::leading}, {"trailing", LayoutAttribute::trailing},
        {"width", LayoutAttribute::width},     {"height", LayoutAttribute::height},
        {"centerX", LayoutAttribute::centerX}, {"centerY", LayoutAttribute::centerY}};
    if (!j.is_string())
        return std::nullopt;
    auto it = names.find(j.get<std::string>());
    return it == names.end() ? std::nullopt : std::optional(it->second);
}

std::optional<ControlEvents> parseEvent(const json& j) {
    static const std::map<std::string, ControlEvents> names{
        {"touchDown", ControlEvents::touchDown},
        {"touchUpInside", ControlEvents::touchUpInside},
        {"touchUpOutside", ControlEvents::touchUpOutside},
        {"touchCancel", ControlEvents::touchCancel},
        {"valueChanged", ControlEvents::valueChanged},
        {"primaryActionTriggered", ControlEvents::primaryActionTriggered}};
    if (!j.is_string())
        return std::nullopt;
    auto it = names.find(j.get<std::string>());
    return it == names.end() ? std::nullopt : std::optional(it->second);
}

std::optional<TextAlignment> parseAlignment(const json& j) {
    static const std::map<std::string, TextAlignment> names{{"left", TextAlignment::left},
                                                            {"center", TextAlignment::center},
                                                            {"right", TextAlignment::right},
                                                            {"justified", TextAlignment::justified},
                                                            {"natural", TextAlignment::natural}};
    if (!j.is_string())
        return std::nullopt;
    auto it = names.find(j.get<std::string>());
    return it == names.end() ? std::nullopt : std::optional(it->second);
}

std::optional<Image> bundleImage(const foundation::Bundle& bundle, const json& j) {
    if (!j.is_string())
        return std::nullopt;
    // Images are resolved by name within the storyboard's bundle.
    return imageNamed(j.get<std::string>(), bundle);
}

// Returns a value only when the key exists and its JSON type matches T: a boolean for bool, a
// string for std::string, and any number otherwise. A value of the wrong type therefore reads as
// absent instead of throwing.
template <class T>
std::optional<T> field(const json& node, const char* key) {
    auto it = node.find(key);
    if (it == node.end())
        return std::nullopt;
    if constexpr (std::is_same_v<T, bool>) {
        if (!it->is_boolean())
            return std::nullopt;
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!it->is_string())
            return std::nullopt;
    } else {
        if (!it->is_number())
            return std::nullopt;
    }
    return it->get<T>();
}

// Built-in type names are checked first, so a registered factory that uses one of these names is
// never called. Unknown names with no factory give null.
std::shared_ptr<View> makeView(const std::string& type) {
    if (type == "View")
        return std::make_shared<View>();
    if (type == "ImageView")
        return std::make_shared<ImageView>();
    if (type == "Label")
        return std::make_shared<Label>();
    if (type == "Button")
        return std::make_shared<Button>();
    if (type == "StackView")
        return std::make_shared<StackView>();
    if (type == "ActivityIndicatorView")
        return std::make_shared<ActivityIndicatorView>();
    if (type == "VisualEffectView")
        return std::make_shared<VisualEffectView>(BlurEffect{});
    // The factory is copied out under the lock and called after the lock is released. The mutex is
    // not recursive, so a factory that registers classes does not deadlock.
    Storyboard::ViewFactory factory;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        if (auto it = r.views.find(type); it != r.views.end())
            factory = it->second;
    }
    return factory ? factory() : nullptr;
}

struct PendingConstraint {
    std::shared_ptr<View> view;
    json entry;
};

class SceneBuilder {
  public:
    SceneBuilder(const foundation::Bundle& bundle) : bundle_(bundle) {}

    // A node that is not an object produces no view.
    std::shared_ptr<View> build(const json& node, View* parent) {
        if (!node.is_object())
            return nullptr;
        auto type = field<std::string>(node, "type").value_or("View");
        auto view = makeView(type);
        // An unknown type is reported and replaced by a plain View, so the rest of the tree still
        // builds.
        if (!view) {
            std::fprintf(stderr, "storyboard: unknown view type %s\n", type.c_str());
            view = std::make_shared<View>();
        }
        if (auto id = field<std::string>(node, "id"))
            ids_[*id] = view;
        // Properties are applied before the view joins its parent and before its children are
        // built.
        apply(node, *view);
        if (parent)
            parent->addSubview(view);
        if (auto it = node.find("subviews"); it != node.end() && it->is_array()) {
            for (const auto& child : *it) {
                auto sub = build(child, view.get());
                // Children of a stack view are arranged by default; "arranged": false keeps a
                // child as a plain subview. The child is already a subview, so arranging it does
                // not add it again.
                if (sub && dynamic_cast<StackView*>(view.get()) &&
                    field<bool>(child, "arranged").value_or(true)) {
                    static_cast<StackView&>(*view).addArrangedSubview(sub);
                }
            }
        }
        if (auto it = node.find("constraints"); it != node.end() && it->is_array()) {
            // Deferred because a constraint may name a view whose node comes later in the tree.
            for (const auto& c : *it) pending_.push_back({view, c});
        }
        return view;
    }

    void activateConstraints() {
        for (const auto& [view, entry] : pending_) {
            auto attr = parseAttribute(entry.value("attribute", json()));
            // Entries without a recognised attribute are skipped.
            if (!attr)
                continue;
            const double constant = field<double>(entry, "constant").value_or(0);
            const double multiplier = field<double>(entry, "multiplier").value_or(1);
            LayoutAnchor mine{view, *attr, false};
            std::shared_ptr<LayoutConstraint> c;
            auto to = field<std::string>(entry, "to");
            if (!to) {
                // With no "to", the constraint is the attribute equal to the constant, and the
                // multiplier is unused.
                c = mine.constraintEqualToConstant(constant);
            } else {
                // The target attribute defaults to the same attribute, for example leading to
                // leading.
                auto toAttr = parseAttribute(entry.value("toAttribute", json())).value_or(*attr);
                std::shared_ptr<View> target;
                bool safe = false;
                std::string name = *to;
                // "superview" and "safeArea" both mean the view's parent at activation time;
                // "safeArea" anchors to the parent's safe area.
                if (name == "superview" || name == "safeArea") {
                    target = view->superview();
                    safe = name == "safeArea";
                } else {
                    const std::string suffix = ".safeArea";
                    // An id ending in ".safeArea" targets that view's safe area; for example,
                    // "header.safeArea" looks up "header".
                    if (name.size() > suffix.size() && name.ends_with(suffix)) {
                        name.resize(name.size() - suffix.size());
                        safe = true;
                    }
                    if (auto it = ids_.find(name); it != ids_.end())
                        target = it->second;
                }
                // A target that cannot be resolved, such as a missing parent or an unknown id,
                // drops the constraint without a message.
                if (!target)
                    continue;
                c = mine.constraint(LayoutAnchor{target, toAttr, safe}, multiplier, constant);
            }
            // Autoresizing translation is turned off only for views that actually receive a
            // constraint.
            view->setTranslatesAutoresizingMaskIntoConstraints(false);
            c->setActive(true);
        }
    }

    std::shared_ptr<View> viewWithId(const std::string& id) const {
        auto it = ids_.find(id);
        return it == ids_.end() ? nullptr : it->second;
    }

  private:
    // Each property is applied only when it is present and well-typed; anything else keeps the
    // view's default.
    void apply(const json& node, View& view) {
        if (auto r = parseRect(node.value("frame", json())))
            view.setFrame(*r);
        if (auto c = parseColor(node.value("backgroundColor", json())))
            view.setBackgroundColor(*c);
        if (auto c = parseColor(node.value("tintColor", json())))
            view.setTintColor(*c);
        if (auto a = field<double>(node, "alpha"))
            view.setAlpha(*a);
        if (auto h = field<bool>(node, "hidden"))
            view.setHidden(*h);
        if (auto c = field<bool>(node, "clipsToBounds"))
            view.setClipsToBounds(*c);
        if (auto u = field<bool>(node, "userInteractionEnabled"))
            view.setUserInteractionEnabled(*u);
        if (auto m = parseContentMode(node.value("contentMode", json())))
            view.setContentMode(*m);
        if (auto r = field<double>(node, "cornerRadius"))
            view.layer()->setCornerRadius(*r);
        if (auto w = field<double>(node, "borderWidth"))
            view.layer()->setBorderWidth(*w);
        if (auto c = parseColor(node.value("borderColor", json())))
            view.layer()->setBorderColor(*c);
        if (auto a = field<std::string>(node, "accessibilityIdentifier"))
            view.setAccessibilityIdentifier(*a);
        // fontSize and bold are shared by labels and buttons. A font is set only when the size is
        // positive, so bold on its own changes nothing.
        const double fontSize = field<double>(node, "fontSize").value_or(-1);
        const bool bold = field<bool>(node, "bold").value_or(false);
        if (auto* label = dynamic_cast<Label*>(&view)) {
            if (auto t = field<std::string>(node, "text"))
                label->setText(*t);
            if (auto c = parseColor(node.value("textColor", json())))
                label->setTextColor(*c);
            if (fontSize > 0)
                label->setFont(Font{fontSize, bold});
            if (auto n = field<int>(node, "lines"))
                label->setNumberOfLines(*n);
            if (auto a = parseAlignment(node.value("alignment", json())))
                label->setTextAlignment(*a);
        }
        if (auto* button = dynamic_cast<Button*>(&view)) {
            // A button's title, colour and image from the scene are set for the normal state only.
            if (auto t = field<std::string>(node, "title"))
                button->setTitle(*t, ControlState::normal);
            if (auto c = parseColor(node.value("titleColor", json())))
                button->setTitleColor(*c, ControlState::normal);
            if (auto img = bundleImage(bundle_, node.value("image", json())))
                button->setImage(*img, ControlState::normal);
            if (fontSize > 0)
                button->titleLabel()->setFont(Font{fontSize, bold});
            if (auto e = field<bool>(node, "enabled"))
                button->setEnabled(*e);
        }
        if (auto* imageView = dynamic_cast<ImageView*>(&view)) {
            if (auto img = bundleImage(bundle_, node.value("image", json())))
                imageView->setImage(*img);
        }
        if (auto* stack = dynamic_cast<StackView*>(&view)) {
            if (auto s = field<double>(node, "spacing"))
                stack->setSpacing(*s);
            // The axis changes only when the value is exactly "vertical"; otherwise it keeps its
            // default.
            if (field<std::string>(node, "axis") == std::optional<std::string>("vertical")) {
                stack->setAxis(LayoutConstraintAxis::vertical);
            }
        }
        if (auto* effect = dynamic_cast<VisualEffectView*>(&view)) {
            if (auto s = field<int>(node, "blurStyle")) {
                // Raw blur style values that fromRawValue does not accept are ignored.
                if (auto style = fromRawValue<BlurEffectStyle>(*s))
                    effect->setEffect(BlurEffect{*style});
            }
        }
    }

    // Borrowed: the builder must not outlive the storyboard data it reads from.
    const foundation::Bundle& bundle_;
    // Ids are scoped to one scene build.
    std::map<std::string, std::shared_ptr<View>> ids_;
    std::vector<PendingConstraint> pending_;
};

std::shared_ptr<View> loadScene(const StoryboardData& data, const std::string& identifier,
                                ViewController& vc) {
    // at throws for a missing identifier; the loader installed in instantiateViewController
    // catches it.
    const json& scene = data.scenes.at(identifier);
    SceneBuilder builder(data.bundle);
    std::shared_ptr<View> root;
    if (auto it = scene.find("view"); it != scene.end())
        root = builder.build(*it, nullptr);
    if (!root)
        root = std::make_shared<View>();
    // A root without a valid frame of its own fills the key window, or the main screen when there
    // is no key window.
    if (!scene.contains("view") || !parseRect(scene["view"].value("frame", json()))) {
        Rect frame = Screen::main().bounds();
        if (auto key = Application::shared().keyWindow())
            frame = key->bounds();
        root->setFrame(frame);
    }
    // Constraints are activated only after the root has its frame and every view exists, so
    // parents and ids can be resolved.
    builder.activateConstraints();
    if (auto it = scene.find("outlets"); it != scene.end() && it->is_object()) {
        // Each outlet maps a controller property name to a view id; outlets that fail are logged
        // and skipped.
        for (const auto& [name, id] : it->items()) {
            auto view = id.is_string() ? builder.viewWithId(id.get<std::string>()) : nullptr;
            if (!view || !vc.connectOutlet(name, view)) {
                std::fprintf(stderr, "storyboard: scene %s cannot connect outlet %s\n",
                             identifier.c_str(), name.c_str());
            }
        }
    }
    if (auto it = scene.find("actions"); it != scene.end() && it->is_array()) {
        for (const auto& a : *it) {
            if (!a.is_object())
                continue;
            auto control = std::dynamic_pointer_cast<Control>(
                builder.viewWithId(field<std::string>(a, "control").value_or("")));
            // The event defaults to touchUpInside when it is omitted.
            auto event = parseEvent(a.value("event", json("touchUpInside")));
            auto action = field<std::string>(a, "action");
            // Actions missing a control, a known event or an action name are skipped.
            if (!control || !event || !action)
                continue;
            // The view tree belongs to the controller: hold it weakly from the tree.
            control->addTarget(
                [weak = vc.weak_from_this(), name = *action](Control& sender) {
                    // If the controller is gone, the action is dropped.
                    if (auto owner = weak.lock())
                        owner->performAction(name, &sender);
                },
                *event);
        }
    }
    return root;
}

}  // namespace

std::optional<Storyboard> Storyboard::fromJson(std::string_view text, foundation::Bundle bundle) {
    // Parses without exceptions; malformed text gives a discarded value, which is reported as
    // nullopt.
    json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        return std::nullopt;
    auto it = doc.find("scenes");
    if (it == doc.end() || !it->is_object())
        return std::nullopt;
    // All or nothing: one bad scene rejects the whole document. Only the class and the view's
    // shape are checked here; deeper problems surface when a scene loads.
    for (const auto& [id, scene] : it->items()) {
        if (!scene.is_object() || !scene.contains("class") || !scene["class"].is_string())
            return std::nullopt;
        if (scene.contains("view") && !scene["view"].is_object())
            return std::nullopt;
    }
    auto data = std::make_shared<StoryboardData>();
    data->scenes = std::move(*it);
    data->bundle = std::move(bundle);
    return Storyboard(std::move(data));
}

std::optional<Storyboard> Storyboard::named(const std::string& name,
                                            const foundation::Bundle& bundle) {
    // Looked up as name + ".storyboard" with resource type "json".
    auto path = bundle.pathForResource(name + ".storyboard", "json");
    if (!path)
        return std::nullopt;
    // The whole file is read as raw bytes and then parsed with the same bundle.
    std::ifstream in(*path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return fromJson(text.str(), bundle);
}

bool Storyboard::hasScene(const std::string& identifier) const {
    return data_->scenes.contains(identifier);
}

std::shared_ptr<ViewController> Storyboard::instantiateViewController(
    const std::string& identifier) const {
    auto it = data_->scenes.find(identifier);
    if (it == data_->scenes.end())
        return nullptr;
    // Safe to read as a string because fromJson checked the "class" of every scene.
    const std::string className = (*it)["class"].get<std::string>();
    ControllerFactory factory;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        if (auto f = r.controllers.find(className); f != r.controllers.end())
            factory = f->second;
    }
    // An unregistered class name gives null, and so does a factory that returns null.
    if (!factory)
        return nullptr;
    auto vc = factory();
    if (!vc)
        return nullptr;
    // The scene is not built here; the controller calls the loader later and passes itself as
    // owner. The loader holds the shared data, so it works even after this Storyboard is gone.
    vc->setSceneLoader(
        identifier, [data = data_, identifier](ViewController& owner) -> std::shared_ptr<View> {
            try {
                return loadScene(*data, identifier, owner);
            } catch (const std::exception& e) {
                // A malformed node must not take the process down; the screen shows empty.
                std::fprintf(stderr, "storyboard: scene %s: %s\n", identifier.c_str(), e.what());
                return std::make_shared<View>();
            }
        });
    return vc;
}

void Storyboard::registerControllerClass(const std::string& name, ControllerFactory factory) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // Registering a name again replaces the earlier factory.
    r.controllers[name] = std::move(factory);
}

void Storyboard::registerViewClass(const std::string& name, ViewFactory factory) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.views[name] = std::move(factory);
}

}  // namespace tolvarenzo::platform::ui
