#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include <opencv2/core/utility.hpp>

#include "DocumentSet.h"
#include "platform/image/ImageCv.h"
#include "platform/vision/DocumentMask.h"
#include "platform/vision/EdgeRefinement.h"
#include "tolvarenzo/platform/camera/SyntheticDocumentScene.h"
#include "tolvarenzo/platform/vision/ImageRequestHandler.h"
#include "tolvarenzo/platform/vision/RectangleDetector.h"

namespace {

using namespace tolvarenzo::platform;

std::size_t detect(const ui::Bitmap& frame,
                   const std::shared_ptr<vision::RectangleDetector>& detector) {
    auto request = std::make_shared<vision::DetectRectanglesRequest>();
    request->settings.minimumConfidence = 0.8f;
    request->settings.maximumObservations = 15;
    request->settings.minimumAspectRatio = 0.3f;
    vision::ImageRequestHandler(frame, imaging::ImagePropertyOrientation::up, detector)
        .perform({request});
    return request->results() ? request->results()->size() : 0;
}

// The detector a benchmark's last argument names: 0 the mask detector, 1 the line detector, 2
// the hybrid one.
std::shared_ptr<vision::RectangleDetector> detectorFor(const benchmark::State& state) {
    static const auto mask = std::make_shared<vision::MaskRectangleDetector>();
    static const auto line = std::make_shared<vision::LineRectangleDetector>();
    static const auto hybrid = std::make_shared<vision::HybridRectangleDetector>();
    if (state.range(2) == 1)
        return line;
    if (state.range(2) == 2)
        return hybrid;
    return mask;
}

const char* detectorName(const benchmark::State& state) {
    switch (state.range(2)) {
        case 1:
            return "line";
        case 2:
            return "hybrid";
        default:
            return "mask";
    }
}

// Runs the request on each frame in turn, one core, and reports the median time per frame.
void measure(benchmark::State& state, const std::vector<ui::Bitmap>& frames) {
    cv::setNumThreads(1);
    const auto detector = detectorFor(state);
    state.SetLabel(detectorName(state));
    std::vector<double> times;
    std::size_t next = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(detect(frames[next++ % frames.size()], detector));
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        times.push_back(seconds * 1000);
    }
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times.empty() ? 0 : times[times.size() / 2];
}

// The synthetic camera scene: one card on a plain desk.
void syntheticScene(benchmark::State& state) {
    camera::SceneSettings settings;
    settings.seed = 3;
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    measure(state, {camera::SyntheticDocumentScene(settings).render(0, width, height).bitmap});
}

// Documents of every kind under every condition over real photographs, at one frame size.
void photographs(benchmark::State& state) {
    using namespace tolvarenzo::evaluation;
    static const Backgrounds backgrounds(defaultPhotoDir());
    std::vector<ui::Bitmap> frames;
    for (auto scene : generatedCases(1)) {
        scene.width = static_cast<int>(state.range(0));
        scene.height = static_cast<int>(state.range(1));
        frames.push_back(ui::bitmapFromMat(render(scene, backgrounds).bgr));
    }
    measure(state, frames);
}

// The network's pass alone, with the squashing of the frame into its input.
void documentMask(benchmark::State& state) {
    cv::setNumThreads(1);
    camera::SceneSettings settings;
    settings.seed = 3;
    const auto frame = camera::SyntheticDocumentScene(settings).render(0, 1920, 1080).bitmap;
    const cv::Mat bgra = ui::matFromBitmap(frame);
    vision::detail::DocumentMask mask;
    for (auto _ : state) benchmark::DoNotOptimize(mask.probabilities(bgra));
}

// The move of a rough outline (the mask's, a few pixels off the card's sides) onto the frame's
// edges at full resolution, the refinement the search gives each region the lines missed.
void edgeRefinement(benchmark::State& state) {
    camera::SceneSettings settings;
    settings.seed = 3;
    const auto scene = camera::SyntheticDocumentScene(settings).render(0, 1920, 1080);
    const cv::Mat bgra = ui::matFromBitmap(scene.bitmap);
    vision::detail::Quad rough;
    const auto corners = scene.card->points();
    const cv::Point2d centre = [&] {
        cv::Point2d sum;
        for (const auto& c : corners) sum += cv::Point2d(c.x, c.y);
        return sum * 0.25;
    }();
    for (std::size_t i = 0; i < 4; ++i) {
        const cv::Point2d c(corners[i].x, corners[i].y);
        rough[i] = c + (c - centre) * 0.02 + cv::Point2d(3, -2);
    }
    const double cell = 1920.0 / vision::detail::DocumentMask::maskSize;
    for (auto _ : state)
        benchmark::DoNotOptimize(vision::detail::refineOnEdges(bgra, rough, 1.25 * cell));
}

BENCHMARK(syntheticScene)
    ->Args({640, 480, 0})
    ->Args({1920, 1080, 0})
    ->Args({640, 480, 1})
    ->Args({1920, 1080, 1})
    ->Args({640, 480, 2})
    ->Args({1920, 1080, 2})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(documentMask)->Unit(benchmark::kMillisecond);
BENCHMARK(edgeRefinement)->Unit(benchmark::kMicrosecond);
BENCHMARK(photographs)
    ->Args({640, 480, 0})
    ->Args({1920, 1080, 0})
    ->Args({640, 480, 1})
    ->Args({1920, 1080, 1})
    ->Args({640, 480, 2})
    ->Args({1920, 1080, 2})
    ->UseManualTime()
    ->Iterations(240)
    ->Unit(benchmark::kMillisecond);

}  // namespace
