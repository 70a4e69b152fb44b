#include "tolvarenzo/platform/ui/NativeScreen.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "tolvarenzo/platform/graphics/DisplayChange.h"
#include "tolvarenzo/platform/graphics/LayerRenderer.h"
#include "tolvarenzo/platform/ui/Driver.h"
#include "tolvarenzo/platform/ui/MainThread.h"
#include "tolvarenzo/platform/ui/Screen.h"
#include "tolvarenzo/platform/ui/ViewController.h"
#include "tolvarenzo/platform/ui/Window.h"

namespace tolvarenzo::platform::ui {

struct NativeScreen::Impl {
    SDL_Window* window = nullptr;
    // Drawn straight into the window's own frame buffer when cairo can draw its pixel format
    // (X11 shares it with the server through MIT-SHM); else into a texture a renderer shows.
    bool direct = false;
    SDL_Surface* surface = nullptr;  // the window's, valid until it is resized
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    Uint32 wakeEvent = 0;
    std::atomic<bool> wakePending{false};
    Driver driver;
    bool mouseDown = false;
    std::optional<SDL_FingerID> finger;

    ~Impl() {
        if (texture)
            SDL_DestroyTexture(texture);
        if (renderer)
            SDL_DestroyRenderer(renderer);
        if (window)
            SDL_DestroyWindow(window);
        // The video subsystem stays for the process: shutting it down unloads the display
        // drivers and drops the bus connections it opened, losing what they still hold.
    }
};

namespace {

// X11 tells no scale; its dots per inch are the nearest thing (96 is scale 1).
double displayScale(int display) {
    float dpi = 0;
    if (SDL_GetDisplayDPI(display, nullptr, &dpi, nullptr) != 0 || dpi <= 0)
        return 1;
    return std::max(1.0, std::round(dpi / 96.0 * 4) / 4);
}

// cairo draws native-endian 32-bit words with the alpha, or an unused byte, on top.
bool cairoCanDraw(Uint32 format) {
    return format == SDL_PIXELFORMAT_ARGB8888 || format == SDL_PIXELFORMAT_RGB888;
}

// The window's frame buffer when cairo can draw into it as it is.
SDL_Surface* drawableSurface(SDL_Window* window) {
    if (!cairoCanDraw(SDL_GetWindowPixelFormat(window)))
        return nullptr;
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface || !cairoCanDraw(surface->format->format) || surface->pitch % 4 != 0)
        return nullptr;
    return surface;
}

bool animating(const graphics::Layer& layer) {
    if (layer.hasTransitions())
        return true;
    return std::any_of(layer.sublayers().begin(), layer.sublayers().end(),
                       [](const auto& sub) { return animating(*sub); });
}

// The top of the key window's presented chain, then what lies below it.
std::shared_ptr<ViewController> topMost() {
    auto window = Application::shared().keyWindow();
    auto vc = window ? window->rootViewController() : nullptr;
    while (vc && vc->presentedViewController()) vc = vc->presentedViewController();
    return vc;
}

// Each modal screen from the top is asked to leave as its close control would; one that
// cannot is dismissed, and the next is asked, until one leaves by itself or only the
// root is left. Then the host hears of it.
void takeDownScreens(std::function<void()> done) {
    auto top = topMost();
    if (!top || !top->presentingViewController()) {
        done();
        return;
    }
    if (top->accessibilityPerformEscape()) {
        done();
        return;
    }
    top->dismiss(false, [done = std::move(done)] { takeDownScreens(done); });
}

}  // namespace

std::variant<std::shared_ptr<NativeScreen>, std::string> NativeScreen::open(
    const ScreenOptions& options) {
    assertMainThread("NativeScreen::open");
    // The host keeps its own signal handling; mouse and touch stay apart (a touch is not
    // turned into a mouse event here, and the mouse events a touch makes are skipped).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // A window's frame buffer is the system's own, not a texture behind a renderer: with no
    // graphics card (a kiosk, a virtual display) that renderer is a software GL whose
    // copies cost more than the drawing.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return std::string(SDL_GetError());
    auto impl = std::make_unique<Impl>();
    impl->wakeEvent = SDL_RegisterEvents(1);
    const double userScale = options.scale && *options.scale > 0 ? *options.scale : displayScale(0);
    const int width = std::max(1, static_cast<int>(std::lround(options.width * userScale)));
    const int height = std::max(1, static_cast<int>(std::lround(options.height * userScale)));
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    SDL_Rect place{SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height};
    SDL_Rect display{};
    if (options.fullScreen) {
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        // Made at the display's size: without a window manager (a kiosk's bare X server)
        // nothing else grows the window to it, though SDL then reports it full-screen.
        if (SDL_GetDisplayBounds(0, &display) == 0) {
            place = display;
            flags |= SDL_WINDOW_BORDERLESS;
        }
    }
    impl->window =
        SDL_CreateWindow(options.title.c_str(), place.x, place.y, place.w, place.h, flags);
    if (!impl->window)
        return std::string(SDL_GetError());
    impl->surface = drawableSurface(impl->window);
    impl->direct = impl->surface != nullptr;
    // No vsync in the renderer: a present that waits for the display would hold up the
    // main queue; the loop spaces drawings itself.
    if (!impl->direct) {
        impl->surface = nullptr;
        impl->renderer = SDL_CreateRenderer(impl->window, -1, SDL_RENDERER_ACCELERATED);
        if (!impl->renderer)
            impl->renderer = SDL_CreateRenderer(impl->window, -1, SDL_RENDERER_SOFTWARE);
        if (!impl->renderer)
            return std::string(SDL_GetError());
    }
    auto screen = std::make_shared<NativeScreen>(Key{}, std::move(impl));
    screen->userScale_ = userScale;
    SDL_DisplayMode mode{};
    if (SDL_GetWindowDisplayMode(screen->impl_->window, &mode) == 0 && mode.refresh_rate > 0)
        screen->refreshInterval_ = 1.0 / mode.refresh_rate;
    screen->resized();
    if (!screen->impl_->texture && !screen->impl_->surface)
        return std::string(SDL_GetError());
    return screen;
}

NativeScreen::NativeScreen(Key, std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

NativeScreen::~NativeScreen() = default;

unsigned long NativeScreen::nativeWindowId() const {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(impl_->window, &info))
        return 0;
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem == SDL_SYSWM_X11)
        return static_cast<unsigned long>(info.info.x11.window);
#endif
    return 0;
}

void NativeScreen::wake() {
    // One wake-up waiting in the event queue is enough, however much work arrives.
    if (impl_->wakePending.exchange(true))
        return;
    SDL_Event event{};
    event.type = impl_->wakeEvent;
    if (SDL_PushEvent(&event) != 1)
        impl_->wakePending = false;
}

void NativeScreen::serve(std::optional<WallTime> until) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) handle(&event);
    std::optional<WallTime> nextDue;
    auto now = std::chrono::steady_clock::now();
    drawIfDue(now, nextDue);
    if (until && *until <= now)
        return;
    std::optional<WallTime> deadline = until;
    if (nextDue && (!deadline || *nextDue < *deadline))
        deadline = nextDue;
    int got = 0;
    if (!deadline) {
        got = SDL_WaitEvent(&event);
    } else {
        const auto left = std::chrono::duration<double, std::milli>(*deadline - now).count();
        got = SDL_WaitEventTimeout(&event, std::max(1, static_cast<int>(std::ceil(left))));
    }
    if (got) {
        handle(&event);
        while (SDL_PollEvent(&event)) handle(&event);
    }
    nextDue.reset();
    drawIfDue(std::chrono::steady_clock::now(), nextDue);
}

void NativeScreen::drawIfDue(WallTime now, std::optional<WallTime>& nextDue) {
    if (closed_)
        return;
    if (graphics::takeDisplayChanged())
        needsDraw_ = true;
    if (!needsDraw_) {
        auto window = Application::shared().keyWindow();
        if (!window || !animating(*window->layer()))
            return;
    }
    const auto interval = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(refreshInterval_));
    if (lastShown_ && now < *lastShown_ + interval) {
        nextDue = *lastShown_ + interval;
        return;
    }
    drawFrame();
}

bool NativeScreen::drawFrame() {
    auto window = Application::shared().keyWindow();
    if (!window || !(impl_->direct ? impl_->surface != nullptr : impl_->texture != nullptr))
        return false;
    // Pending layout first, so the drawing shows what the next frame would.
    window->layoutIfNeeded();
    if (!(impl_->direct ? drawIntoSurface(*window) : drawIntoTexture(*window)))
        return false;
    // What drawing itself set (layout, finished animations) is already on the screen.
    graphics::takeDisplayChanged();
    needsDraw_ = false;
    lastShown_ = std::chrono::steady_clock::now();
    ++framesShown_;
    return true;
}

bool NativeScreen::drawIntoSurface(Window& window) {
    SDL_Surface* surface = impl_->surface;
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0)
        return false;
    const bool drawn = graphics::renderLayerInto(*window.layer(), scale_, graphics::Color::white(),
                                                 static_cast<std::uint8_t*>(surface->pixels),
                                                 surface->w, surface->h, surface->pitch);
    if (SDL_MUSTLOCK(surface))
        SDL_UnlockSurface(surface);
    return drawn && SDL_UpdateWindowSurface(impl_->window) == 0;
}

bool NativeScreen::drawIntoTexture(Window& window) {
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(impl_->texture, nullptr, &pixels, &pitch) != 0)
        return false;
    const bool drawn = graphics::renderLayerInto(*window.layer(), scale_, graphics::Color::white(),
                                                 static_cast<std::uint8_t*>(pixels), pixelWidth_,
                                                 pixelHeight_, pitch);
    SDL_UnlockTexture(impl_->texture);
    if (!drawn)
        return false;
    SDL_RenderCopy(impl_->renderer, impl_->texture, nullptr, nullptr);
    SDL_RenderPresent(impl_->renderer);
    return true;
}

void NativeScreen::resized() {
    int pw = 0;
    int ph = 0;
    int ww = 0;
    int wh = 0;
    if (impl_->direct) {
        // The old frame buffer went with the old size.
        impl_->surface = drawableSurface(impl_->window);
        if (!impl_->surface)
            return;
        pw = impl_->surface->w;
        ph = impl_->surface->h;
    } else {
        SDL_GetRendererOutputSize(impl_->renderer, &pw, &ph);
    }
    SDL_GetWindowSize(impl_->window, &ww, &wh);
    if (pw <= 0 || ph <= 0 || ww <= 0)
        return;
    // A high-density display gives more pixels than window units (Wayland); X11 does not.
    scale_ = userScale_ * (static_cast<double>(pw) / ww);
    if (!impl_->direct && (pw != pixelWidth_ || ph != pixelHeight_ || !impl_->texture)) {
        if (impl_->texture)
            SDL_DestroyTexture(impl_->texture);
        impl_->texture = SDL_CreateTexture(impl_->renderer, SDL_PIXELFORMAT_ARGB8888,
                                           SDL_TEXTUREACCESS_STREAMING, pw, ph);
    }
    pixelWidth_ = pw;
    pixelHeight_ = ph;
    const graphics::Rect bounds{0, 0, pw / scale_, ph / scale_};
    Screen::main().setScale(scale_);
    Screen::main().setBounds(bounds);
    for (const auto& window : Application::shared().windows()) {
        window->setFrame(bounds);
        window->setNeedsLayout();
    }
    needsDraw_ = true;
}

void NativeScreen::closeRequested() {
    if (closed_)
        return;
    closed_ = true;
    SDL_HideWindow(impl_->window);
    impl_->mouseDown = false;
    impl_->finger.reset();
    takeDownScreens([] {
        if (auto handler = Application::shared().screenClosed_)
            handler();
    });
}

void NativeScreen::handle(const void* raw) {
    const SDL_Event& e = *static_cast<const SDL_Event*>(raw);
    if (e.type == impl_->wakeEvent) {
        impl_->wakePending = false;
        return;
    }
    if (closed_)
        return;
    const graphics::Rect bounds = Screen::main().bounds();
    int ww = 1;
    int wh = 1;
    SDL_GetWindowSize(impl_->window, &ww, &wh);
    // Mouse positions come in window units; a touch as a fraction of the window.
    const auto fromWindow = [&](double x, double y) {
        return graphics::Point{x * bounds.width() / std::max(1, ww),
                               y * bounds.height() / std::max(1, wh)};
    };
    const auto fromFraction = [&](double x, double y) {
        return graphics::Point{x * bounds.width(), y * bounds.height()};
    };
    auto& driver = impl_->driver;
    switch (e.type) {
        case SDL_QUIT:
            closeRequested();
            break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    resized();
                    break;
                case SDL_WINDOWEVENT_CLOSE:
                    closeRequested();
                    break;
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_RESTORED:
                    needsDraw_ = true;
                    break;
                default:
                    break;
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT ||
                impl_->mouseDown || impl_->finger)
                break;
            impl_->mouseDown = true;
            driver.touchDown(fromWindow(e.button.x, e.button.y));
            break;
        case SDL_MOUSEMOTION:
            if (e.motion.which == SDL_TOUCH_MOUSEID || !impl_->mouseDown)
                break;
            driver.touchMove(fromWindow(e.motion.x, e.motion.y));
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT ||
                !impl_->mouseDown)
                break;
            impl_->mouseDown = false;
            driver.touchUp(fromWindow(e.button.x, e.button.y));
            break;
        // The kit's gestures follow one finger; a second one is not passed on.
        case SDL_FINGERDOWN:
            if (impl_->finger || impl_->mouseDown)
                break;
            impl_->finger = e.tfinger.fingerId;
            driver.touchDown(fromFraction(e.tfinger.x, e.tfinger.y));
            break;
        case SDL_FINGERMOTION:
            if (impl_->finger == e.tfinger.fingerId)
                driver.touchMove(fromFraction(e.tfinger.x, e.tfinger.y));
            break;
        case SDL_FINGERUP:
            if (impl_->finger != e.tfinger.fingerId)
                break;
            impl_->finger.reset();
            driver.touchUp(fromFraction(e.tfinger.x, e.tfinger.y));
            break;
        default:
            break;
    }
}

}  // namespace tolvarenzo::platform::ui
