// The native window: drawing and showing a frame of the live document camera, the CPU an
// idle screen costs, and how long a pointer button takes to reach a view as a touch.
// Needs a display (e.g. `xvfb-run -a bench_window`); pin it to one core with taskset.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "XPointer.h"
#include "tolvarenzo/platform/camera/AuthorizationPolicy.h"
#include "tolvarenzo/platform/camera/CaptureDevice.h"
#include "tolvarenzo/platform/camera/DeviceRegistry.h"
#include "tolvarenzo/platform/camera/ManualFrameSource.h"
#include "tolvarenzo/platform/camera/SyntheticDocumentScene.h"
#include "tolvarenzo/platform/dispatch/Queue.h"
#include "tolvarenzo/platform/dispatch/RunLoop.h"
#include "tolvarenzo/platform/ui/Application.h"
#include "tolvarenzo/platform/ui/Label.h"
#include "tolvarenzo/platform/ui/NativeScreen.h"
#include "tolvarenzo/platform/ui/ViewController.h"
#include "tolvarenzo/platform/ui/Window.h"
#include "tolvarenzo/platform/vision/RectangleDetector.h"
#include "tolvarenzo/platform/vision/ScriptedRectangleDetector.h"
#include "tolvarenzo/scanning/CameraScannerViewController.h"

namespace camera = tolvarenzo::platform::camera;
namespace dispatch = tolvarenzo::platform::dispatch;
namespace ui = tolvarenzo::platform::ui;
using Wall = std::chrono::steady_clock;

namespace {

double ms(Wall::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void report(benchmark::State& state, std::vector<double> samples, const char* unit) {
    if (samples.empty())
        return;
    std::sort(samples.begin(), samples.end());
    state.counters[std::string("median_") + unit] = samples[samples.size() / 2];
    state.counters[std::string("p95_") + unit] = samples[samples.size() * 95 / 100];
}

bool openScreen(benchmark::State& state, ui::ScreenOptions options) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("needs a display: run under xvfb-run");
        return false;
    }
    if (auto error = ui::Application::shared().useScreen(options)) {
        state.SkipWithError(error->c_str());
        return false;
    }
    return true;
}

void closeScreen() {
    dispatch::RunLoop::main().runUntilIdle();
    ui::Application::shared().reset();
    camera::DeviceRegistry::shared().removeAll();
}

// One frame of the live camera screen: a new camera frame arrives (or, between camera frames,
// none does, as when only an animation moves), then the window lays out, draws the preview
// with the outline and buttons, and shows it. Only the drawing and showing are timed.
void liveCameraFrame(benchmark::State& state, double width, double height, double scale,
                     bool newFrames = true) {
    if (!openScreen(state, {.width = width, .height = height, .scale = scale}))
        return;
    camera::setAuthorizationPolicy(std::make_shared<camera::FixedAuthorizationPolicy>(
        camera::AuthorizationStatus::authorized));
    // Detection has its own queue and budget; it is kept out of the drawing's figures.
    tolvarenzo::platform::vision::RectangleDetector::setCurrent(
        std::make_shared<tolvarenzo::platform::vision::ScriptedRectangleDetector>());
    auto source = std::make_shared<camera::ManualFrameSource>(camera::FrameDimensions{1920, 1080});
    camera::DeviceDescription description;
    description.uniqueID = "back";
    camera::DeviceRegistry::shared().add(camera::CaptureDevice::make(description, source));
    const camera::SyntheticDocumentScene scene{camera::SceneSettings{}};
    std::vector<ui::Bitmap> frames;
    for (int i = 0; i < 8; ++i) frames.push_back(scene.render(i / 30.0, 1920, 1080).bitmap);

    auto window = std::make_shared<ui::Window>();
    window->setRootViewController(tolvarenzo::CameraScannerViewController::make());
    window->makeKeyAndVisible();
    std::int64_t n = 0;
    if (!dispatch::RunLoop::main().runUntil(
            [&] { return source->push(frames[0], camera::MediaTime::make(n++, 30)); },
            dispatch::Duration(20))) {
        state.SkipWithError("the camera did not start");
        closeScreen();
        return;
    }
    auto screen = ui::Application::shared().screen();
    std::vector<double> samples;
    for (auto _ : state) {
        state.PauseTiming();
        if (newFrames) {
            source->push(frames[static_cast<std::size_t>(n) % frames.size()],
                         camera::MediaTime::make(n, 30));
            ++n;
        }
        dispatch::RunLoop::main().runUntilIdle();
        state.ResumeTiming();
        const auto start = Wall::now();
        screen->drawFrame();
        samples.push_back(ms(Wall::now() - start));
    }
    state.counters["pixels"] = screen->pixelWidth() * screen->pixelHeight();
    report(state, samples, "ms");
    closeScreen();
}

// A screen with nothing moving, the run loop serving it for two seconds of wall time.
void idleScreen(benchmark::State& state) {
    if (!openScreen(state, {.width = 390, .height = 844, .scale = 2}))
        return;
    auto controller = std::make_shared<ui::ViewController>();
    auto label = std::make_shared<ui::Label>(ui::Rect{20, 100, 300, 40});
    label->setText("Nothing moves here");
    controller->view()->addSubview(label);
    auto window = std::make_shared<ui::Window>();
    window->setRootViewController(controller);
    window->makeKeyAndVisible();
    dispatch::RunLoop::main().runUntilIdle();
    auto screen = ui::Application::shared().screen();
    for (auto _ : state) {
        const long framesBefore = screen->framesShown();
        timespec cpu0{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu0);
        const auto wall0 = Wall::now();
        dispatch::Queue::main().asyncAfter(dispatch::Duration(2),
                                           [] { dispatch::RunLoop::main().stop(); });
        dispatch::RunLoop::main().run();
        timespec cpu1{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu1);
        const double cpu = (cpu1.tv_sec - cpu0.tv_sec) + (cpu1.tv_nsec - cpu0.tv_nsec) / 1e9;
        const double wall = std::chrono::duration<double>(Wall::now() - wall0).count();
        state.counters["cpu_percent"] = 100 * cpu / wall;
        state.counters["frames_drawn"] = static_cast<double>(screen->framesShown() - framesBefore);
    }
    closeScreen();
}

class TouchedView : public ui::View {
  public:
    using ui::View::View;
    void touchesBegan(const ui::Touches&, const ui::Event*) override { touched = Wall::now(); }
    Wall::time_point touched{};
};

// A pointer button sent through the X server until the view under it has the touch.
void pointerToTouch(benchmark::State& state) {
    if (!openScreen(state, {.width = 390, .height = 844, .scale = 2}))
        return;
    auto controller = std::make_shared<ui::ViewController>();
    auto target = std::make_shared<TouchedView>(ui::Rect{95, 322, 200, 200});
    controller->view()->addSubview(target);
    auto window = std::make_shared<ui::Window>();
    window->setRootViewController(controller);
    window->makeKeyAndVisible();
    dispatch::RunLoop::main().runUntilIdle();
    const unsigned long id = ui::Application::shared().screen()->nativeWindowId();
    // SDL drops a click that comes right after the window took the focus (the click that
    // gave it); a first untimed click lets the timed ones find the window settled.
    bench::sendButton(id, 390, 844, true);
    dispatch::RunLoop::main().runUntil([&] { return target->touched != Wall::time_point{}; },
                                       dispatch::Duration(0.5));
    bench::sendButton(id, 390, 844, false);
    dispatch::RunLoop::main().runUntilIdle();
    std::vector<double> samples;
    for (auto _ : state) {
        target->touched = {};
        const auto sent = Wall::now();
        bench::sendButton(id, 390, 844, true);
        dispatch::RunLoop::main().runUntil([&] { return target->touched != Wall::time_point{}; },
                                           dispatch::Duration(5));
        samples.push_back(ms(target->touched - sent));
        state.PauseTiming();
        bench::sendButton(id, 390, 844, false);
        dispatch::RunLoop::main().runUntilIdle();
        state.ResumeTiming();
    }
    report(state, samples, "ms");
    closeScreen();
}

}  // namespace

BENCHMARK_CAPTURE(liveCameraFrame, px1080x1920, 1080, 1920, 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(120);
BENCHMARK_CAPTURE(liveCameraFrame, pt390x844x2, 390, 844, 2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(120);
BENCHMARK_CAPTURE(liveCameraFrame, pt390x844x2_noNewFrame, 390, 844, 2, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(120);
BENCHMARK(idleScreen)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(pointerToTouch)->Unit(benchmark::kMillisecond)->Iterations(100);
