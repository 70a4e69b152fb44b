/*
 * Loads a PNG from a bundle by name, trying the file for the screen's density first and then the
 * other density.
 */
#include "tolvarenzo/platform/ui/ImageNamed.h"

#include <string>

#include "tolvarenzo/platform/ui/Screen.h"

namespace tolvarenzo::platform::ui {

namespace {

std::optional<Image> variant(std::string_view name, const foundation::Bundle& bundle, int factor) {
    std::string file(name);
    if (factor != 1)
        file += "@" + std::to_string(factor) + "x";
    auto path = bundle.pathForResource(file, "png");
    if (!path)
        return std::nullopt;
    return Image::contentsOfFile(path->string(), factor);
}

}  // namespace

std::optional<Image> imageNamed(std::string_view name, const foundation::Bundle& bundle,
                                double scale) {
    if (name.empty())
        return std::nullopt;
    // Scales of 1.5 or more prefer the 2x file; a scale of 1.25 prefers 1x and falls back to 2x.
    const int preferred = scale >= 1.5 ? 2 : 1;
    if (auto image = variant(name, bundle, preferred))
        return image;
    return variant(name, bundle, preferred == 2 ? 1 : 2);
}

std::optional<Image> imageNamed(std::string_view name, const foundation::Bundle& bundle) {
    return imageNamed(name, bundle, Screen::main().scale());
}

}  // namespace tolvarenzo::platform::ui
