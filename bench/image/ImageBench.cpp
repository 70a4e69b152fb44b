/*
 * Times single-image work on a 12 MP picture tagged with the "right" orientation: decoding its
 * JPEG, encoding it to JPEG, normalising it, and one opaque redraw at 95 % size. The picture and
 * its JPEG are built once, on first use, and shared by every benchmark here.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "tolvarenzo/platform/ui/ImageRenderer.h"

namespace {

using namespace tolvarenzo::platform;

// A 12 MP photograph (4032 x 3024) as a rear camera delivers it: JPEG with EXIF "right".
const ui::Image& photo() {
    // The static initialiser renders the portrait at 4032 x 3024 only once; if the file cannot be
    // loaded, the canvas is left with nothing drawn on it.
    static const ui::Image image = [] {
        auto source =
            ui::Image::contentsOfFile(std::string(TOLVARENZO_TEST_DATA_DIR) + "/astronaut.png");
        auto large =
            ui::ImageRenderer({4032, 3024}, {1.0, true}).image([&](ui::RendererContext& ctx) {
                if (source)
                    ctx.draw(*source, {0, 0, 4032, 3024});
            });
        // Rewraps the rendered pixels with the "right" tag, so the orientation handling of the
        // later steps is part of what is timed.
        return ui::Image::withBitmap(large->bitmap(), 1.0, ui::ImageOrientation::right);
    }();
    return image;
}

// Encoded once at quality 0.9, keeping the same orientation tag, so the decode benchmark has a
// fixed input.
const foundation::Data& photoJpeg() {
    static const foundation::Data jpeg =
        ui::encodeJpeg(photo().bitmap(), 0.9, ui::ImageOrientation::right);
    return jpeg;
}

void BM_Decode12MpJpeg(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(ui::Image::decode(photoJpeg()));
}
BENCHMARK(BM_Decode12MpJpeg)->Unit(benchmark::kMillisecond);

void BM_JpegData12MpRight(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(photo().jpegData(0.9));
}
BENCHMARK(BM_JpegData12MpRight)->Unit(benchmark::kMillisecond);

void BM_Normalized12MpRight(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(photo().normalized());
}
BENCHMARK(BM_Normalized12MpRight)->Unit(benchmark::kMillisecond);

// One redraw pass of the size-capped JPEG: 95 % of the size, opaque, at the image's scale.
void BM_OpaqueRedraw12Mp(benchmark::State& state) {
    const ui::Image& image = photo();
    const ui::ImageSize size = image.size();
    // Starts from the image's own renderer format, so scale and the other settings match the
    // source, and only forces it opaque.
    ui::ImageRendererFormat format = image.rendererFormat();
    format.opaque = true;
    for (auto _ : state) {
        // Both the canvas and the draw rectangle are 95 % of the image size; a 4032-wide size
        // gives 3830.4.
        auto drawn = ui::ImageRenderer({size.width * 0.95, size.height * 0.95}, format)
                         .image([&](ui::RendererContext& ctx) {
                             ctx.draw(image, {0, 0, size.width * 0.95, size.height * 0.95});
                         });
        benchmark::DoNotOptimize(drawn);
    }
}
BENCHMARK(BM_OpaqueRedraw12Mp)->Unit(benchmark::kMillisecond);

}  // namespace
