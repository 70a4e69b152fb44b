#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "tolvarenzo/platform/dispatch/RunLoop.h"
#include "tolvarenzo/platform/ui/Application.h"

namespace tolvarenzo::platform::ui {

// The native window behind Application::useScreen (SDL2). It is the main run loop's source:
// each turn it turns the display's events into touches, resizes and a close, and draws the
// key window when something changed and a display refresh has passed since the last
// drawing. Main thread only, but wake().
class NativeScreen final : public dispatch::RunLoopSource,
                           public std::enable_shared_from_this<NativeScreen> {
  public:
    // The window, or why none can be had.
    static std::variant<std::shared_ptr<NativeScreen>, std::string> open(
        const ScreenOptions& options);
    ~NativeScreen() override;
    NativeScreen(const NativeScreen&) = delete;
    NativeScreen& operator=(const NativeScreen&) = delete;

    void serve(std::optional<WallTime> until) override;
    void wake() override;

    // Draws the key window and shows it now, whatever changed (benchmarks, a first frame).
    // False when there is nothing to draw.
    bool drawFrame();
    // Drawings shown so far, and whether a change waits for the next one.
    long framesShown() const { return framesShown_; }
    bool isDrawingPending() const { return needsDraw_; }
    // The drawing's size in pixels, and pixels per point.
    int pixelWidth() const { return pixelWidth_; }
    int pixelHeight() const { return pixelHeight_; }
    double scale() const { return scale_; }
    // Seconds between display refreshes (the shortest gap between two drawings).
    double refreshInterval() const { return refreshInterval_; }
    // The window system's identifier of the window (an X11 window id), 0 when unknown.
    unsigned long nativeWindowId() const;

    struct Impl;

  private:
    struct Key {
        explicit Key() = default;
    };

  public:
    NativeScreen(Key, std::unique_ptr<Impl> impl);

  private:
    void handle(const void* event);
    void resized();
    void closeRequested();
    void drawIfDue(WallTime now, std::optional<WallTime>& nextDue);
    bool drawIntoSurface(Window& window);
    bool drawIntoTexture(Window& window);

    std::unique_ptr<Impl> impl_;
    int pixelWidth_ = 0;
    int pixelHeight_ = 0;
    double scale_ = 1;
    double userScale_ = 1;
    double refreshInterval_ = 1.0 / 60;
    long framesShown_ = 0;
    bool needsDraw_ = true;
    bool closed_ = false;
    std::optional<WallTime> lastShown_;
};

}  // namespace tolvarenzo::platform::ui
