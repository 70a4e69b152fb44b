#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "scanning/CaptureSessionManager.h"
#include "scanning/RectangleFeaturesFunnel.h"
#include "tolvarenzo/platform/camera/CaptureConnection.h"
#include "tolvarenzo/platform/camera/CaptureDevice.h"
#include "tolvarenzo/platform/camera/DeviceRegistry.h"
#include "tolvarenzo/platform/camera/ManualFrameSource.h"
#include "tolvarenzo/platform/camera/SyntheticDocumentScene.h"
#include "tolvarenzo/platform/dispatch/RunLoop.h"

namespace tolvarenzo {
namespace {

using platform::graphics::AffineTransform;
namespace camera = platform::camera;

// One add of a slightly jittering outline into a full funnel, with a displayed outline.
void BM_FunnelAdd(benchmark::State& state) {
    RectangleFeaturesFunnel funnel;
    const Quadrilateral card{{100, 100}, {900, 120}, {880, 600}, {90, 580}};
    const std::optional<Quadrilateral> displayed = card;
    int i = 0;
    int reports = 0;
    for (auto _ : state) {
        const double jitter = std::sin(i++) * 2;
        funnel.add(card.transformed(AffineTransform::makeTranslation(jitter, -jitter)), displayed,
                   [&](RectangleFunnelResult, const Quadrilateral&) { ++reports; });
    }
    benchmark::DoNotOptimize(reports);
}
BENCHMARK(BM_FunnelAdd);

// A whole 1920x1080 frame of the synthetic card through the manager's frame analysis: the
// rectangle search on the real detector, then the funnel.
void BM_FrameThroughManager(benchmark::State& state) {
    auto source = std::make_shared<camera::ManualFrameSource>(camera::FrameDimensions{1920, 1080});
    camera::DeviceDescription description;
    description.uniqueID = "bench";
    auto device = camera::CaptureDevice::make(description, source);
    camera::DeviceRegistry::shared().add(device);
    auto manager = CaptureSessionManager::make(nullptr, {});
    const auto frame = camera::SyntheticDocumentScene().render(0, 1920, 1080);
    camera::SampleBuffer sample;
    sample.imageBuffer = camera::PixelBuffer(frame.bitmap);
    auto output = camera::VideoDataOutput::make();
    camera::CaptureConnection connection({}, camera::VideoOrientation::landscapeRight);
    for (auto _ : state) {
        manager->captureOutputDidOutput(*output, sample, connection);
        // Reports are posted to the main queue; keep it from piling up.
        platform::dispatch::RunLoop::main().runUntilIdle();
    }
    state.counters["found"] = manager->displayedRectangleResult() ? 1 : 0;
    manager.reset();
    camera::DeviceRegistry::shared().remove(device);
}
BENCHMARK(BM_FrameThroughManager)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolvarenzo
