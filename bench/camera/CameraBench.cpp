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

ui::Bitmap grey(int width, int height) {
    auto pixels =
        std::shared_ptr<std::uint8_t[]>(new std::uint8_t[std::size_t(width) * height * 4]);
    std::memset(pixels.get(), 128, std::size_t(width) * height * 4);
    return ui::Bitmap{width, height, width * 4, std::move(pixels)};
}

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
                         camera::VideoOrientation orientation, int sourceWidth, int sourceHeight) {
    auto source = std::make_shared<camera::ManualFrameSource>(
        camera::FrameDimensions{sourceWidth, sourceHeight});
    auto device = camera::CaptureDevice::make(camera::DeviceDescription{}, source);
    auto session = camera::CaptureSession::make();
    session->addInput(camera::DeviceInput::make(device).value());
    auto output = camera::VideoDataOutput::make();
    auto sink = std::make_shared<Sink>();
    const auto queue = tolvarenzo::platform::dispatch::Queue::serial("bench");
    output->setSampleBufferDelegate(sink, queue);
    session->addOutput(output);
    session->setSessionPreset(preset);
    output->connection(camera::MediaType::video)->setVideoOrientation(orientation);
    session->startRunning();
    const ui::Bitmap frame = grey(sourceWidth, sourceHeight);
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
void BM_Frame720pTo1080pPreset(benchmark::State& state) {
    frameThroughSession(state, camera::SessionPreset::hd1920x1080,
                        camera::VideoOrientation::landscapeRight, 1280, 720);
}

// One frame of the synthetic card scene as the example journey's camera draws it: when this
// takes longer than a frame's 33 ms, the camera delivers fewer than 30 frames a second and the
// automatic capture's 39 frames take that much longer.
void BM_SyntheticSceneFrame1080p(benchmark::State& state) {
    camera::SceneSettings steady;
    steady.jitterFraction = 0.0005;
    camera::SyntheticFrameSource source(steady);
    for (auto _ : state) {
        benchmark::DoNotOptimize(source.nextFrame(std::nullopt));
    }
}

BENCHMARK(BM_Frame1080pAsIs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame1080pPortrait)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame720pTo1080pPreset)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SyntheticSceneFrame1080p)->Unit(benchmark::kMillisecond);

}  // namespace
