#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

#include "platform/image/ImageCv.h"
#include "tolvarenzo/platform/imaging/Image.h"

namespace {

using namespace tolvarenzo::platform;

// A 12 MP photograph (4032 × 3024) of noise: content does not change the cost of either step.
imaging::Image photograph() {
    static const imaging::Image image = [] {
        cv::Mat m(3024, 4032, CV_8UC4);
        cv::randu(m, cv::Scalar::all(0), cv::Scalar::all(256));
        return imaging::Image::withBitmap(ui::bitmapAdoptingMat(m));
    }();
    return image;
}

void perspectiveCorrection12MP(benchmark::State& state) {
    const auto image = photograph();
    for (auto _ : state) {
        // A card that fills most of the photograph, seen at an angle (bottom-left origin).
        auto out = imaging::perspectiveCorrected(image, {400, 2700}, {3700, 2900}, {300, 350},
                                                 {3600, 200});
        benchmark::DoNotOptimize(out);
    }
}

void threshold12MP(benchmark::State& state) {
    const auto image = photograph();
    for (auto _ : state) {
        auto out = imaging::lumaThreshold(image, 0.25, 0.75);
        benchmark::DoNotOptimize(out);
    }
}

// What a fresh 12 MP output alone costs (allocation and first touch of every page); both
// operations above pay it once per call.
void freshOutput12MP(benchmark::State& state) {
    for (auto _ : state) {
        cv::Mat out(3024, 4032, CV_8UC4);
        out.setTo(cv::Scalar::all(0));
        benchmark::DoNotOptimize(out.data);
    }
}

// The scanner's whole road from a photograph handle to a straightened picture handle: the
// photograph as the camera tags it (a quarter turn to stand upright), turned, corrected and
// rendered.
void perspectiveCorrectionRoad12MP(benchmark::State& state) {
    const auto photo =
        ui::Image::withBitmap(photograph().bitmap(), 1.0, ui::ImageOrientation::right);
    for (auto _ : state) {
        auto processing = imaging::Image::withImage(photo);
        const auto upright =
            processing->oriented(imaging::propertyOrientation(photo.imageOrientation()));
        // Upright the photograph is 3024 wide and 4032 high.
        auto corrected = imaging::perspectiveCorrected(upright, {200, 3800}, {2900, 3900},
                                                       {300, 250}, {2800, 150});
        auto bitmap = imaging::Context().createBitmap(*corrected, corrected->extent());
        auto out = ui::Image::withBitmap(*bitmap);
        benchmark::DoNotOptimize(out);
    }
}

// The black-and-white enhancement as the review gets it: a 12 MP scan in, a picture out.
void enhancementRoad12MP(benchmark::State& state) {
    const auto scan = photograph();
    for (auto _ : state) {
        auto thresholded = imaging::lumaThreshold(scan, 0.25, 0.75);
        auto bitmap = imaging::Context().createBitmap(*thresholded, thresholded->extent());
        auto out = ui::Image::withBitmap(*bitmap);
        benchmark::DoNotOptimize(out);
    }
}

BENCHMARK(freshOutput12MP)->Unit(benchmark::kMillisecond);
BENCHMARK(perspectiveCorrection12MP)->Unit(benchmark::kMillisecond);
BENCHMARK(threshold12MP)->Unit(benchmark::kMillisecond);
BENCHMARK(perspectiveCorrectionRoad12MP)->Unit(benchmark::kMillisecond);
BENCHMARK(enhancementRoad12MP)->Unit(benchmark::kMillisecond);

}  // namespace
