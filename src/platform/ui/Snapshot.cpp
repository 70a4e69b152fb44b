/*
 * Renders a view's layer into an image and can write it as a PNG file, either for a given view or
 * for the application's key window. Rendering runs only on the main thread, and it first flushes
 * pending layout from the root of the view's tree.
 */
#include "tolvarenzo/platform/ui/Snapshot.h"

#include <filesystem>

#include "tolvarenzo/platform/graphics/LayerRenderer.h"
#include "tolvarenzo/platform/ui/Application.h"
#include "tolvarenzo/platform/ui/MainThread.h"
#include "tolvarenzo/platform/ui/View.h"
#include "tolvarenzo/platform/ui/Window.h"

namespace tolvarenzo::platform::ui {

std::optional<Image> snapshot(View& view, double scale) {
    assertMainThread("snapshot");
    // Pending layout first, from the root, so the picture shows what the next frame would.
    std::shared_ptr<View> root = view.shared_from_this();
    while (auto parent = root->superview()) root = parent;
    root->layoutIfNeeded();
    std::optional<Color> background;
    // Only windows get a white backing colour; any other view renders with no background passed.
    if (dynamic_cast<Window*>(&view))
        background = Color::white();
    return graphics::renderLayer(*view.layer(), scale, background);
}

bool writeSnapshot(View& view, const std::string& path, double scale) {
    auto image = snapshot(view, scale);
    // False when rendering produces no image or when writing fails.
    return image && graphics::writePng(*image, path);
}

bool writeKeyWindowSnapshot(const std::string& directory, const std::string& name, double scale) {
    auto window = Application::shared().keyWindow();
    if (!window)
        return false;
    std::error_code ec;
    // Directory creation errors go into ec and are not reported separately; the result comes from
    // the write.
    std::filesystem::create_directories(directory, ec);
    // The file is written as directory/name.png.
    return writeSnapshot(*window, (std::filesystem::path(directory) / (name + ".png")).string(),
                         scale);
}

}  // namespace tolvarenzo::platform::ui
