/*
 * Times the facade through a local sandbox service. The first benchmark times one nationalities
 * request from the call to the delegate's answer on the main run loop, with and without keep-alive
 * connections. The others time size-capped and single JPEG encodes of a 12 MP photograph, smooth
 * or with added grain. The request case resets the facade's shared state before and after the run,
 * so that the settings and delegate set here do not carry over to other benchmarks.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>

#include "capture/extensions/JpegData.h"
#include "facade/FacadeAccess.h"
#include "sandbox/Sandbox.h"
#include "tolvarenzo/facade/Tolvarenzo.h"
#include "tolvarenzo/platform/dispatch/RunLoop.h"
#include "tolvarenzo/platform/ui/ImageRenderer.h"

namespace {

using namespace tolvarenzo;

// Counts every answer, success or failure, so the run loop can wait on a single counter whatever
// the outcome; failures are also counted apart so they can be reported.
class CountingDelegate : public TolvarenzoJourneyDelegate {
  public:
    std::atomic<int> answers{0};
    std::atomic<int> failures{0};
    // The comma operator increments both counters in one statement.
    void didFinishCreatingJourneyWithError(TolvarenzoError) override { ++failures, ++answers; }
    void didFinishCreatingJourneyWithSuccess(const std::string&) override { ++answers; }
    void didGetNationalitiesWithSuccess(const GetNationalities&) override { ++answers; }
    void didGetNationalitiesWithError(TolvarenzoError) override { ++failures, ++answers; }
    void didGetCSPDInfoWithSuccess(const GetCSPDInfoResponse&) override { ++answers; }
    void didGetCSPDInfoWithError(TolvarenzoError) override { ++failures, ++answers; }
};

// One nationalities request on loopback, from the call to the delegate on the main thread.
void BM_RequestRoundTrip(benchmark::State& state) {
    sandbox::SandboxOptions options;
    // Argument 1 turns on keep-alive, so the two runs compare reusing a connection with opening a
    // new one for each request.
    options.keepAlive = state.range(0) != 0;
    sandbox::Sandbox service(options);
    service.start();
    facade::FacadeAccess::resetForTesting();
    auto delegate = std::make_shared<CountingDelegate>();
    Tolvarenzo::shared().setDelegate(delegate);
    Tolvarenzo::shared().setSettings("sandbox-key", service.url(), false,
                                     TolvarenzoJourneyType::new_);
    auto& loop = platform::dispatch::RunLoop::main();
    // Waits, before timing, for the first answer that follows setSettings, so that it is not
    // counted as one of the timed requests.
    loop.runUntil([&] { return delegate->answers >= 1; }, platform::dispatch::Duration(30));

    // Starts from the answers already received, so each iteration waits for exactly one more.
    int expected = delegate->answers;
    for (auto _ : state) {
        Tolvarenzo::shared().getNationalities();
        ++expected;
        loop.runUntil([&] { return delegate->answers >= expected; },
                      platform::dispatch::Duration(30));
    }
    // Checked once after the loop: a single failed request marks the whole run as failed instead
    // of reporting its times.
    if (delegate->failures > 0) {
        state.SkipWithError("the sandbox did not answer every request");
    }
    // Clears the facade's shared state before stopping the service that its settings point to.
    facade::FacadeAccess::resetForTesting();
    service.stop();
}
BENCHMARK(BM_RequestRoundTrip)
    ->ArgName("keepAlive")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// A 12-megapixel photograph: the test portrait drawn at 4000 x 3000.
const platform::ui::Image& photograph12MP() {
    static const platform::ui::Image image = [] {
        auto portrait =
            platform::ui::Image::contentsOfFile(TOLVARENZO_TEST_DATA_DIR "/astronaut.png");
        platform::ui::ImageRenderer renderer({4000, 3000}, {1.0, true});
        return *renderer.image([&](platform::ui::RendererContext& context) {
            context.draw(*portrait, {0, 0, 4000, 3000});
        });
    }();
    return image;
}

// The same photograph with sensor-like grain, which JPEG compresses far less well.
const platform::ui::Image& grainyPhotograph12MP() {
    // Adds noise in a fixed pattern from a seeded linear congruential generator, so each run
    // encodes the same bytes.
    static const platform::ui::Image image = [] {
        const auto& smooth = photograph12MP().bitmap();
        const std::size_t bytes = static_cast<std::size_t>(smooth.stride) * smooth.height;
        auto pixels = std::make_shared<std::uint8_t[]>(bytes);
        std::uint32_t seed = 2026;
        for (std::size_t i = 0; i < bytes; ++i) {
            // One generator step per byte, alpha bytes included, so the noise sequence does not
            // depend on the pixel layout.
            seed = seed * 1664525u + 1013904223u;
            int value = smooth.pixels[i];
            if (i % 4 != 3) {
                // The top 4 bits of the seed give 0 to 15, so colour bytes move by -8 to +7; a
                // byte at 250 that gets +7 is clamped to 255. Every fourth byte, the alpha, is
                // left unchanged.
                value += static_cast<int>(seed >> 28) - 8;
            }
            pixels[i] = static_cast<std::uint8_t>(std::clamp(value, 0, 255));
        }
        return platform::ui::Image::withBitmap(
            platform::ui::Bitmap::fromBuffer(smooth.width, smooth.height, smooth.stride, pixels));
    }();
    return image;
}

const platform::ui::Image& benchImage(const benchmark::State& state) {
    // Argument 0 picks the smooth photograph and any other value the grainy one.
    return state.range(0) ? grainyPhotograph12MP() : photograph12MP();
}

void BM_JpegDataSizeCapped12MP(benchmark::State& state) {
    const auto& image = benchImage(state);
    JpegDataTrace trace;
    std::size_t bytes = 0;
    for (auto _ : state) {
        // The trace is cleared each iteration, so the counters below describe only the last
        // encode.
        trace = {};
        bytes = jpegData(image, 1024, 0.2, JpegDataSteps::platformSteps(), &trace).size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["passes"] = trace.encodings;
    state.counters["bytes"] = static_cast<double>(bytes);
    // With these flags the counter is the encode count times the iterations divided by the time,
    // then inverted, which gives the time per encode pass; three passes in 300 ms report 100 ms.
    state.counters["timePerPass"] = benchmark::Counter(
        static_cast<double>(trace.encodings),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_JpegDataSizeCapped12MP)
    ->ArgName("grain")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_JpegSingleEncode12MP(benchmark::State& state) {
    const auto& image = benchImage(state);
    for (auto _ : state) {
        auto data = image.jpegData(0.9);
        benchmark::DoNotOptimize(data);
        // Overwritten each iteration; the size from the last encode is the one reported.
        state.counters["bytes"] = static_cast<double>(data.size());
    }
}
BENCHMARK(BM_JpegSingleEncode12MP)
    ->ArgName("grain")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
