#pragma once

namespace tolvarenzo::platform::ui {

// The system sans-serif font at a size, regular or bold.
struct Font {
    double pointSize = 17;
    bool bold = false;

    static Font systemFont(double size) { return {size, false}; }
    static Font boldSystemFont(double size) { return {size, true}; }
    friend bool operator==(const Font&, const Font&) = default;
};

}  // namespace tolvarenzo::platform::ui
