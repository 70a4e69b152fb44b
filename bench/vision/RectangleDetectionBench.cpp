#include <benchmark/benchmark.h>

#include "tolvarenzo/platform/camera/SyntheticDocumentScene.h"
#include "tolvarenzo/platform/vision/ImageRequestHandler.h"

namespace {

using namespace tolvarenzo::platform;

// One camera frame through the request exactly as the document scanner sets it up.
void rectangleDetection(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    camera::SceneSettings settings;
    settings.seed = 3;
    const auto frame = camera::SyntheticDocumentScene(settings).render(0, width, height);
    std::size_t found = 0;
    for (auto _ : state) {
        auto request = std::make_shared<vision::DetectRectanglesRequest>();
        request->settings.minimumConfidence = 0.8f;
        request->settings.maximumObservations = 15;
        request->settings.minimumAspectRatio = 0.3f;
        vision::ImageRequestHandler(frame.bitmap).perform({request});
        found = request->results() ? request->results()->size() : 0;
        benchmark::DoNotOptimize(found);
    }
    state.counters["outlines"] = static_cast<double>(found);
}

BENCHMARK(rectangleDetection)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

}  // namespace
