#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <optional>

#include "ScannerFixture.h"
#include "scanning/EditScanViewController.h"
#include "scanning/SinglePagePdf.h"
#include "support/PdfProbe.h"
#include "tolvarenzo/platform/ui/Driver.h"
#include "tolvarenzo/platform/ui/Window.h"

namespace tolvarenzo::testing {
namespace {

namespace ui = platform::ui;

// A solid red picture of `width` × `height` stored pixels.
ui::Image redPicture(int width, int height, double scale = 1,
                     ui::ImageOrientation orientation = ui::ImageOrientation::up) {
    cv::Mat m(height, width, CV_8UC4, cv::Scalar(0, 0, 255, 255));
    return ui::Image::withBitmap(ui::bitmapAdoptingMat(m), scale, orientation);
}

// The box of red pixels on a page rendered at one pixel per point.
std::optional<cv::Rect> redBox(const ui::Image& page) {
    const cv::Mat m = ui::matFromBitmap(page.bitmap());
    cv::Mat bgr, mask;
    cv::cvtColor(m, bgr, cv::COLOR_BGRA2BGR);
    cv::inRange(bgr, cv::Scalar(0, 0, 200), cv::Scalar(60, 60, 255), mask);
    if (cv::countNonZero(mask) == 0) {
        return std::nullopt;
    }
    return cv::boundingRect(mask);
}

// One 595 × 842 page; the picture at (40, 40), shrunk only to fit the margins, never enlarged
// nor centred, whatever its scale and orientation tag.
TEST(ScanPdfTest, OnePageWithThePictureAtTheMarginsShrunkOnlyToFit) {
    struct Case {
        const char* name;
        ui::Image image;
        double width, height;  // where it lands, points
    };
    const Case cases[] = {
        {"1000 x 2000", redPicture(1000, 2000), 381, 762},
        {"300 x 200", redPicture(300, 200), 300, 200},
        {"515 x 100", redPicture(515, 100), 515, 100},
        {"scale 2", redPicture(1000, 2000, 2.0), 381, 762},
        {"scale 2, small", redPicture(600, 400, 2.0), 300, 200},
        {"tagged right", redPicture(2000, 1000, 1.0, ui::ImageOrientation::right), 381, 762},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto data = singlePagePDFData(c.image);
        ASSERT_TRUE(data);
        PdfProbe probe(*data);
        const auto facts = probe.facts();
        ASSERT_TRUE(facts);
        EXPECT_EQ(facts->pages, 1);
        EXPECT_NEAR(facts->pageWidth, 595, 0.01);
        EXPECT_NEAR(facts->pageHeight, 842, 0.01);
        const auto page = probe.firstPage();
        ASSERT_TRUE(page);
        const auto box = redBox(*page);
        ASSERT_TRUE(box);
        EXPECT_NEAR(box->x, 40, 1);
        EXPECT_NEAR(box->y, 40, 1);
        EXPECT_NEAR(box->width, c.width, 1.5);
        EXPECT_NEAR(box->height, c.height, 1.5);
    }
}

// However small the page shows it, the document holds every pixel of the scan: a photograph
// as JPEG, a black-and-white or grey scan losslessly.
TEST(ScanPdfTest, ThePageKeepsTheScansPixels) {
    const auto photograph = [](int width, int height) {
        cv::Mat m(height, width, CV_8UC4);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                m.at<cv::Vec4b>(y, x) = cv::Vec4b(x * 255 / width, y * 255 / height, 90, 255);
        return ui::Image::withBitmap(ui::bitmapAdoptingMat(m));
    };
    const auto print = [](int width, int height) {
        cv::Mat m(height, width, CV_8UC4, cv::Scalar::all(255));
        for (int y = 10; y + 4 < height; y += 12) m(cv::Rect(10, y, width - 20, 2)).setTo(0);
        return ui::Image::withBitmap(ui::bitmapAdoptingMat(m));
    };
    struct Case {
        const char* name;
        ui::Image image;
        int width, height;  // embedded, pixels
        const char* encoding;
    };
    const Case cases[] = {
        {"photograph 2400 x 3200", photograph(2400, 3200), 2400, 3200, "jpeg"},
        {"black-and-white 3000 x 2000", print(3000, 2000), 3000, 2000, "image"},
        {"photograph tagged right",
         photograph(1800, 1200).withOrientation(ui::ImageOrientation::right, 1), 1200, 1800,
         "jpeg"},
        {"photograph at scale 2",
         photograph(1200, 1600).withOrientation(ui::ImageOrientation::up, 2), 1200, 1600, "jpeg"},
        {"small print", print(300, 200), 300, 200, "image"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto data = singlePagePDFData(c.image);
        ASSERT_TRUE(data);
        PdfProbe probe(*data);
        const auto listed = probe.images();
        ASSERT_TRUE(listed);
        // A black-and-white picture may also serve as its own stencil mask.
        std::vector<PdfProbe::EmbeddedImage> images;
        std::copy_if(listed->begin(), listed->end(), std::back_inserter(images),
                     [](const auto& image) { return image.type == "image"; });
        ASSERT_EQ(images.size(), 1u);
        const auto& embedded = images.front();
        EXPECT_EQ(embedded.page, 1);
        EXPECT_EQ(embedded.width, c.width);
        EXPECT_EQ(embedded.height, c.height);
        EXPECT_EQ(embedded.encoding, c.encoding);
    }
}

// A size that truncates to nothing, or a picture without pixels, gives no picture.
TEST(ScanPdfTest, RescaleMultipliesTheUprightPixelsAndRefusesAnEmptyResult) {
    const auto half = rescaled(redPicture(300, 200, 2.0, ui::ImageOrientation::left), 0.5);
    ASSERT_TRUE(half);
    EXPECT_EQ(half->pixelWidth(), 100);  // upright the stored 300 × 200 stands 200 × 300
    EXPECT_EQ(half->pixelHeight(), 150);
    EXPECT_EQ(half->scale(), 1.0);
    EXPECT_EQ(half->imageOrientation(), ui::ImageOrientation::up);
    EXPECT_FALSE(rescaled(redPicture(300, 200), 0.001));
    EXPECT_FALSE(rescaled(ui::Image::withBitmap(ui::Bitmap{}), 1));
}

// The host receives the document through the scan it confirmed, on the main queue.
class ScanPdfFlowTest : public ScannerFixture {};

TEST_F(ScanPdfFlowTest, TheConfirmedScanExportsItsPdfToTheMainQueue) {
    const cv::Rect document(100, 100, 400, 300);
    detector_->enqueueObservations({observationOf(document, 600, 500)});
    auto scanner = ImageScannerController::make(
        ui::Image::withBitmap(documentPicture(600, 500, document)), spy_);
    auto window = showInWindow(scanner);
    auto editor = std::dynamic_pointer_cast<EditScanViewController>(scanner->topViewController());
    ASSERT_TRUE(editor);
    ASSERT_TRUE(ui::Driver::tap(*editor->nextButton()));
    runIdle();
    auto review = scanner->topViewController();
    ASSERT_TRUE(review->navigationItem().rightBarButtonItem());
    ASSERT_TRUE(ui::Driver::tap(*review->navigationItem().rightBarButtonItem()));
    ASSERT_EQ(spy_->finished.size(), 1u);

    std::optional<ImageScannerScan::PDFResult> outcome;
    spy_->finished.front().croppedScan.generatePDFData([&](ImageScannerScan::PDFResult result) {
        EXPECT_TRUE(platform::dispatch::isMainThread());
        outcome = std::move(result);
    });
    ASSERT_TRUE(runUntil([&] { return outcome.has_value(); }));
    ASSERT_TRUE(outcome->hasValue());
    PdfProbe probe(outcome->value());
    const auto page = probe.firstPage();
    ASSERT_TRUE(page);
    // The straightened document's red upper half sits at the margins, 400 points wide.
    const auto box = redBox(*page);
    ASSERT_TRUE(box);
    EXPECT_NEAR(box->x, 40, 1);
    EXPECT_NEAR(box->y, 40, 1);
    EXPECT_NEAR(box->width, 400, 2);
    EXPECT_NEAR(box->height, 150, 2);
}

}  // namespace
}  // namespace tolvarenzo::testing
