#include <benchmark/benchmark.h>

#include <string>

#include <opencv2/imgproc.hpp>

#include "platform/image/ImageCv.h"
#include "tolvarenzo/platform/face/DlibFaceDetector.h"

namespace {

using namespace tolvarenzo::platform;

// A frame of the given size with the fixture's portrait filling its height, as a front
// camera sees a person at arm's length.
ui::Image frame(int width, int height) {
    const auto portrait =
        ui::Image::contentsOfFile(std::string(TOLVARENZO_TEST_DATA_DIR) + "/astronaut.png");
    cv::Mat canvas(height, width, CV_8UC4, cv::Scalar(120, 110, 100, 255));
    if (portrait) {
        cv::Mat scaled;
        cv::resize(ui::matFromBitmap(portrait->bitmap()), scaled, cv::Size(height, height), 0, 0,
                   cv::INTER_LINEAR);
        scaled.copyTo(canvas(cv::Rect((width - height) / 2, 0, height, height)));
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
    state.counters["faces"] = static_cast<double>(faces);
}

BENCHMARK(faceDetection)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

}  // namespace
