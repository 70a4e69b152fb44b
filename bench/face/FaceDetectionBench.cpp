/*
 * Times a face detector in its accurate mode with all landmarks and classifications, on a
 * synthetic frame built by placing a test portrait on a plain canvas. One benchmark times single
 * synchronous detect calls at two frame sizes. The other plays a camera: a separate thread offers
 * frames at 30 per second for ten seconds while this thread runs the main run loop so that answers
 * can arrive, and it reports the detector's analysed and dropped counts per second. Both call
 * detect once before timing so that loading the model is not counted.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <opencv2/imgproc.hpp>

#include "platform/image/ImageCv.h"
#include "tolvarenzo/platform/dispatch/RunLoop.h"
#include "tolvarenzo/platform/face/DlibFaceDetector.h"

namespace {

using namespace tolvarenzo::platform;

// A frame of the given size with the fixture's portrait filling its shorter side, as a front
// camera sees a person at arm's length.
ui::Image frame(int width, int height) {
    // If the portrait cannot be loaded, the frame stays a plain canvas with nothing drawn on it.
    const auto portrait =
        ui::Image::contentsOfFile(std::string(TOLVARENZO_TEST_DATA_DIR) + "/astronaut.png");
    // Four 8-bit channels filled with one opaque colour, the layout the bitmap conversion below
    // takes.
    cv::Mat canvas(height, width, CV_8UC4, cv::Scalar(120, 110, 100, 255));
    if (portrait) {
        cv::Mat scaled;
        const int side = std::min(width, height);
        cv::resize(ui::matFromBitmap(portrait->bitmap()), scaled, cv::Size(side, side), 0, 0,
                   cv::INTER_LINEAR);
        // Centres the square portrait; at 1920 x 1080 the side is 1080 and the square starts at x
        // = 420, y = 0, and at 480 x 640 the side is 480 and it starts at x = 0, y = 80.
        scaled.copyTo(canvas(cv::Rect((width - side) / 2, (height - side) / 2, side, side)));
    }
    return ui::Image::withBitmap(ui::bitmapAdoptingMat(canvas));
}

void faceDetection(benchmark::State& state) {
    face::FaceDetectorOptions options;
    options.performanceMode = face::PerformanceMode::accurate;
    options.landmarkMode = face::LandmarkMode::all;
    options.classificationMode = face::ClassificationMode::all;
    face::DlibFaceDetector detector(options);
    const auto image = frame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    auto warm = detector.detect(image, ui::ImageOrientation::up);  // loads the model
    std::size_t faces = warm ? warm->size() : 0;
    for (auto _ : state) {
        auto found = detector.detect(image, ui::ImageOrientation::up);
        faces = found ? found->size() : 0;
        benchmark::DoNotOptimize(faces);
    }
    // Reports the face count from the last timed call, or from the warm-up call when the loop ran
    // no iterations.
    state.counters["faces"] = static_cast<double>(faces);
}

BENCHMARK(faceDetection)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

// Pictures offered at 30 per second for ten seconds, as a camera would if nothing thinned
// them: how many the detector analyses and how many it drops, per second. Answers come on
// the main queue, which this thread runs.
void faceDetectionAt30fps(benchmark::State& state) {
    face::FaceDetectorOptions options;
    options.performanceMode = face::PerformanceMode::accurate;
    options.landmarkMode = face::LandmarkMode::all;
    options.classificationMode = face::ClassificationMode::all;
    face::DlibFaceDetector detector(options);
    const auto image = frame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    detector.detect(image, ui::ImageOrientation::up);  // loads the model
    constexpr int kSeconds = 10;
    constexpr int kRate = 30;
    for (auto _ : state) {
        // The statistics are read before and after the run so that only this iteration's analyses
        // and drops are counted, not the warm-up detect.
        const auto before = detector.statistics();
        std::atomic<int> offered{0};
        int answered = 0;
        std::thread camera([&] {
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < kSeconds * kRate; ++i) {
                // Each offer waits for an absolute deadline, start plus i times 33,333 µs (1000000
                // / 30 in integer division), so a slow process call does not push the later frames
                // back.
                std::this_thread::sleep_until(start +
                                              std::chrono::microseconds(1000000 / kRate) * i);
                detector.process(image, ui::ImageOrientation::up,
                                 [&answered](auto, auto) { ++answered; });
                ++offered;
            }
        });
        // Runs the main loop on this thread until all 300 frames have been offered and each has
        // had its callback, or until the time limit of kSeconds * 10 runs out.
        tolvarenzo::platform::dispatch::RunLoop::main().runUntil(
            [&] { return offered == kSeconds * kRate && answered == offered; },
            tolvarenzo::platform::dispatch::Duration(kSeconds * 10));
        camera.join();
        const auto after = detector.statistics();
        // The differences are divided by the nominal ten seconds, not by the time the run took.
        state.counters["analysedPerSecond"] =
            static_cast<double>(after.analysed - before.analysed) / kSeconds;
        state.counters["droppedPerSecond"] =
            static_cast<double>(after.dropped - before.dropped) / kSeconds;
        state.counters["answered"] = answered;
    }
}

// One iteration only, since each one already lasts about ten seconds.
BENCHMARK(faceDetectionAt30fps)
    ->Args({480, 640})
    ->Args({1080, 1920})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
