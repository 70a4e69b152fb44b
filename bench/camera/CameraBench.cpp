/*
 * Benchmarks the camera path: a hand-fed frame goes through a capture session's scaling and
 * orientation and reaches a video data output's delegate, and a separate case times how fast the
 * synthetic document scene is drawn. Each session case builds its chain in a fixed order: device
 * from a manual source, input, output with delegate and serial queue, preset, then orientation on
 * the output's video connection. Only after startRunning does the timed loop push one frame and
 * drain the queue, so each iteration covers one frame from push to delivery.
 */
#include <benchmark/benchmark.h>

#include <cstring>

#include "tolvarenzo/platform/camera/CaptureDevice.h"
#include "tolvarenzo/platform/camera/CaptureSession.h"
#include "tolvarenzo/platform/camera/ManualFrameSource.h"
#include "tolvarenzo/platform/camera/PhotoOutput.h"
#include "tolvarenzo/platform/camera/SyntheticFrameSource.h"
#include "tolvarenzo/platform/camera/VideoDataOutput.h"

namespace camera = tolvarenzo::platform::camera;
namespace ui = tolvarenzo::platform::ui;

namespace {

// Builds a mid-grey frame of 4 bytes per pixel with a stride of width * 4; for 1920 x 1080 that is
// 8,294,400 bytes, every byte set to 128.
ui::Bitmap grey(int width, int height) {
    auto pixels =
        std::shared_ptr<std::uint8_t[]>(new std::uint8_t[std::size_t(width) * height * 4]);
    std::memset(pixels.get(), 128, std::size_t(width) * height * 4);
    return ui::Bitmap{width, height, width * 4, std::move(pixels)};
}

// Its callbacks do nothing, so the timings hold the session's work on a frame and none of the
// consumer's.
class Sink : public camera::VideoDataOutputSampleBufferDelegate {
  public:
    void captureOutputDidOutput(camera::VideoDataOutput&, const camera::SampleBuffer&,
                                camera::CaptureConnection&) override {}
    void captureOutputDidDrop(camera::VideoDataOutput&, const camera::SampleBuffer&,
                              camera::CaptureConnection&) override {}
};

// One camera frame through the session: scaled to the preset, turned by the connection and
// handed to a video data output's delegate on its queue.
void frameThroughSession(benchmark::State& state, camera::SessionPreset preset,
                         camera::VideoOrientation orientation, int sourceWidth, int sourceHeight,
                         bool watchSubjectArea = false) {
    // The frame size given here must match the bitmap pushed below, which is built from the same
    // sourceWidth and sourceHeight.
    auto source = std::make_shared<camera::ManualFrameSource>(
        camera::FrameDimensions{sourceWidth, sourceHeight});
    auto device = camera::CaptureDevice::make(camera::DeviceDescription{}, source);
    if (watchSubjectArea && !device->lockForConfiguration()) {
        device->setSubjectAreaChangeMonitoringEnabled(true);
        device->unlockForConfiguration();
    }
    auto session = camera::CaptureSession::make();
    session->addInput(camera::DeviceInput::make(device).value());
    auto output = camera::VideoDataOutput::make();
    auto sink = std::make_shared<Sink>();
    const auto queue = tolvarenzo::platform::dispatch::Queue::serial("bench");
    output->setSampleBufferDelegate(sink, queue);
    session->addOutput(output);
    session->setSessionPreset(preset);
    // The orientation is set on the connection the output has once it has joined the session, so
    // this line has to come after addOutput.
    output->connection(camera::MediaType::video)->setVideoOrientation(orientation);
    session->startRunning();
    const ui::Bitmap frame = grey(sourceWidth, sourceHeight);
    // Frame i is stamped i thirtieths of a second, giving a steady 30 fps time line whatever the
    // real pace of the loop.
    std::int64_t i = 0;
    for (auto _ : state) {
        source->push(frame, camera::MediaTime::make(i++, 30));
        queue.drain();  // delivered: the next frame is never late
    }
    session->stopRunning();
}

void BM_Frame1080pAsIs(benchmark::State& state) {
    frameThroughSession(state, camera::SessionPreset::high,
                        camera::VideoOrientation::landscapeRight, 1920, 1080);
}
void BM_Frame1080pPortrait(benchmark::State& state) {
    frameThroughSession(state, camera::SessionPreset::high, camera::VideoOrientation::portrait,
                        1920, 1080);
}
// As the document camera runs it: every frame is also compared with the last picture.
void BM_Frame1080pWatchingSubjectArea(benchmark::State& state) {
    frameThroughSession(state, camera::SessionPreset::high,
                        camera::VideoOrientation::landscapeRight, 1920, 1080, true);
}
// A 1280 x 720 source under the 1920 x 1080 preset, so every frame is scaled up before delivery.
void BM_Frame720pTo1080pPreset(benchmark::State& state) {
    frameThroughSession(state, camera::SessionPreset::hd1920x1080,
                        camera::VideoOrientation::landscapeRight, 1280, 720);
}

// One frame of the synthetic document scene as the phone's sensor gives it (drawn upright,
// then turned), for each page it shows: the example host draws it 30 times a second.
void BM_SyntheticFrame1080p(benchmark::State& state) {
    camera::SceneSettings settings;
    // The benchmark argument is a ScenePage value; the registration below passes one per page.
    settings.page = static_cast<camera::ScenePage>(state.range(0));
    camera::SyntheticFrameSource source(settings, 30, {1920, 1080});
    for (auto _ : state) {
        benchmark::DoNotOptimize(source.nextFrame(std::nullopt));
    }
}
// Each Arg runs once per page, cast back to ScenePage in the body.
BENCHMARK(BM_SyntheticFrame1080p)
    ->Arg(static_cast<int>(camera::ScenePage::cardFront))
    ->Arg(static_cast<int>(camera::ScenePage::cardBack))
    ->Arg(static_cast<int>(camera::ScenePage::passportDataPage))
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_Frame1080pAsIs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame1080pPortrait)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame1080pWatchingSubjectArea)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame720pTo1080pPreset)->Unit(benchmark::kMillisecond);

}  // namespace
