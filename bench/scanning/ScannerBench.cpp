#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

#include "platform/image/ImageCv.h"
#include "platform/image/PixelBufferPool.h"
#include "scanning/DocumentCrop.h"
#include "scanning/SinglePagePdf.h"
#include "scanning/ThresholdedImage.h"

namespace {

using namespace tolvarenzo;
namespace ui = platform::ui;

// A 12 MP picture (4032 × 3024) of noise: content does not change the cost of any step here.
const ui::Bitmap& noise12MP() {
    static const ui::Bitmap bitmap = [] {
        cv::Mat m(3024, 4032, CV_8UC4);
        cv::randu(m, cv::Scalar::all(0), cv::Scalar::all(256));
        return ui::bitmapAdoptingMat(m);
    }();
    return bitmap;
}

// The corner editor's straightening of a camera photograph (tagged to stand upright with a
// quarter turn), a card filling most of it at an angle.
void BM_StraightenPhotograph12MP(benchmark::State& state) {
    const auto photo = ui::Image::withBitmap(noise12MP(), 1.0, ui::ImageOrientation::right);
    const Quadrilateral outline{{250, 200}, {2800, 150}, {2900, 3800}, {180, 3700}};
    for (auto _ : state) {
        auto out = straightenedDocument(photo, outline);
        benchmark::DoNotOptimize(out);
    }
}

// The review's black-and-white version of a 12 MP scan.
void BM_EnhanceScan12MP(benchmark::State& state) {
    const auto scan = ui::Image::withBitmap(noise12MP());
    for (auto _ : state) {
        auto out = thresholdedImage(scan);
        benchmark::DoNotOptimize(out);
    }
}

// The one-page PDF of a 12 MP scan.
void BM_SinglePagePdf12MP(benchmark::State& state) {
    const auto scan = ui::Image::withBitmap(noise12MP());
    for (auto _ : state) {
        auto out = singlePagePDFData(scan);
        benchmark::DoNotOptimize(out);
    }
}

// As the scanner runs, every call works on a new capture: the photograph (and the scan made
// from it) is a fresh picture, and what the last call made is gone. A warm run reuses that
// memory through the picture pool, as the scanner does from its second scan on; a cold run
// empties the pool first, as for the first scan or after the pool went idle.
ui::Bitmap freshCopy(const ui::Bitmap& bitmap) {
    return ui::bitmapAdoptingMat(ui::matFromBitmap(bitmap).clone());
}

void BM_StraightenCapture12MP(benchmark::State& state) {
    const bool cold = state.range(0) != 0;
    const Quadrilateral outline{{250, 200}, {2800, 150}, {2900, 3800}, {180, 3700}};
    for (auto _ : state) {
        state.PauseTiming();
        const auto photo =
            ui::Image::withBitmap(freshCopy(noise12MP()), 1.0, ui::ImageOrientation::right);
        if (cold) {
            ui::PixelBufferPool::shared().releaseAll();
        }
        state.ResumeTiming();
        auto out = straightenedDocument(photo, outline);
        benchmark::DoNotOptimize(out);
    }
}

void BM_EnhanceCapture12MP(benchmark::State& state) {
    const bool cold = state.range(0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto scan = ui::Image::withBitmap(freshCopy(noise12MP()));
        if (cold) {
            ui::PixelBufferPool::shared().releaseAll();
        }
        state.ResumeTiming();
        auto out = thresholdedImage(scan);
        benchmark::DoNotOptimize(out);
    }
}

BENCHMARK(BM_StraightenPhotograph12MP)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StraightenCapture12MP)->ArgName("cold")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnhanceCapture12MP)->ArgName("cold")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnhanceScan12MP)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SinglePagePdf12MP)->Unit(benchmark::kMillisecond);

}  // namespace
