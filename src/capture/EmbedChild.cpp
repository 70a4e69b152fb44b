/*
 * Puts a child controller's view inside a container view of the parent. It sets the frame, adds
 * the view, links the child into the parent's controller hierarchy, then pins all four edges to
 * the container.
 */
#include "capture/EmbedChild.h"

#include "tolvarenzo/platform/ui/LayoutConstraint.h"

namespace tolvarenzo::capture {

void embed(platform::ui::ViewController& parent,
           const std::shared_ptr<platform::ui::ViewController>& child,
           const std::shared_ptr<platform::ui::View>& container) {
    using platform::ui::LayoutConstraint;
    auto view = child->view();
    // The view fills the container's current bounds until the constraints below take over.
    view->setFrame(container->bounds());
    container->addSubview(view);
    parent.addChild(child);
    child->didMoveToParent(parent.shared_from_this());
    // The container's size is known only once the screen is laid out.
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    LayoutConstraint::activate({
        view->topAnchor().constraint(container->topAnchor()),
        container->bottomAnchor().constraint(view->bottomAnchor()),
        container->trailingAnchor().constraint(view->trailingAnchor()),
        view->leadingAnchor().constraint(container->leadingAnchor()),
    });
}

}  // namespace tolvarenzo::capture
