/*
 * Gives the scanner tests a recording delegate and the pictures and checks they share. ScannerSpy
 * copies every finished result, counts cancels and keeps every error, and it fails the test if a
 * report arrives off the main thread. ScannerFixture builds on ScanningFixture and adds three
 * kinds of helper: ones that draw a document and its matching detector answer, ones that read and
 * compare pixels, and ones that look at what a window shows. The controller under test holds spy_
 * as its delegate, and runIdle drains the main run loop so that queued reports have landed before
 * a test asserts on them.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "platform/image/ImageCv.h"
#include "scanning/ScanningFixture.h"
#include "tolvarenzo/platform/dispatch/Queue.h"
#include "tolvarenzo/platform/dispatch/RunLoop.h"
#include "tolvarenzo/platform/ui/Snapshot.h"
#include "tolvarenzo/platform/ui/Window.h"
#include "tolvarenzo/platform/vision/Observation.h"
#include "tolvarenzo/scanning/ImageScannerController.h"

namespace tolvarenzo::testing {

// Records what the scanner reports, and checks each report arrives on the main queue.
class ScannerSpy final : public ImageScannerControllerDelegate {
  public:
    void imageScannerControllerDidFinishScanningWithResults(
        ImageScannerController&, const ImageScannerResults& results) override {
        EXPECT_TRUE(platform::dispatch::isMainThread());
        // push_back copies the results, so they can still be inspected after the controller that
        // sent them is gone.
        finished.push_back(results);
    }
    void imageScannerControllerDidCancel(ImageScannerController&) override {
        EXPECT_TRUE(platform::dispatch::isMainThread());
        ++cancels;
    }
    void imageScannerControllerDidFailWithError(ImageScannerController&,
                                                const platform::foundation::Error& error) override {
        EXPECT_TRUE(platform::dispatch::isMainThread());
        failures.push_back(error);
    }

    std::vector<ImageScannerResults> finished;
    int cancels = 0;
    std::vector<platform::foundation::Error> failures;
};

class ScannerFixture : public ScanningFixture {
  protected:
    // An image of `width` × `height` pixels, grey, with an axis-aligned document whose upper
    // half is red and lower half blue (BGRA).
    static platform::ui::Bitmap documentPicture(int width, int height, cv::Rect document) {
        cv::Mat m(height, width, CV_8UC4, cv::Scalar(128, 128, 128, 255));
        // The upper half takes height / 2 rounded down and the lower half takes the rest. For a
        // height of 301 that is 150 and 151 rows, so together they cover the document with no gap.
        const cv::Rect upper(document.x, document.y, document.width, document.height / 2);
        const cv::Rect lower(document.x, document.y + document.height / 2, document.width,
                             document.height - document.height / 2);
        // Channels are in BGRA order, so (0, 0, 255) is red and (255, 0, 0) is blue.
        m(upper).setTo(cv::Scalar(0, 0, 255, 255));
        m(lower).setTo(cv::Scalar(255, 0, 0, 255));
        return platform::ui::bitmapAdoptingMat(m);
    }

    // The detector's answer for an outline of `r` in an upright picture of `w` × `h` pixels:
    // normalised, bottom-left origin.
    static platform::vision::RectangleObservation observationOf(cv::Rect r, double w, double h) {
        const auto n = [&](double x, double y) {
            // Coordinates are divided by the picture size and y is flipped for a bottom-left
            // origin. For example, y = 100 in a picture 500 high becomes 0.8.
            return platform::graphics::Point{x / w, 1.0 - y / h};
        };
        // The corners go top-left, top-right, bottom-right, bottom-left, with a fixed confidence
        // of 0.95.
        return platform::vision::RectangleObservation(n(r.x, r.y), n(r.x + r.width, r.y),
                                                      n(r.x + r.width, r.y + r.height),
                                                      n(r.x, r.y + r.height), 0.95f);
    }

    static cv::Vec4b pixelAt(const platform::ui::Image& image, int x, int y) {
        const auto* p = image.bitmap().pixel(x, y);
        return {p[0], p[1], p[2], p[3]};
    }
    // Index 2 is red and index 0 is blue in BGRA. The loose bounds accept colours that are not
    // exactly 255 and 0.
    static bool isRed(cv::Vec4b p) { return p[2] > 200 && p[1] < 60 && p[0] < 60; }
    static bool isBlue(cv::Vec4b p) { return p[0] > 200 && p[1] < 60 && p[2] < 60; }

    static bool samePixels(const platform::ui::Image& a, const platform::ui::Image& b) {
        const auto& x = a.bitmap();
        const auto& y = b.bitmap();
        if (x.width != y.width || x.height != y.height) {
            return false;
        }
        for (int row = 0; row < x.height; ++row) {
            // Each row is compared from its own start for width × 4 bytes, so any bytes after a
            // row's pixels are left out of the comparison.
            if (std::memcmp(x.row(row), y.row(row), static_cast<std::size_t>(x.width) * 4) != 0) {
                return false;
            }
        }
        return true;
    }

    // What `window` shows a person: BGRA, one pixel per point.
    static cv::Mat onScreen(platform::ui::Window& window) {
        const auto picture = platform::ui::snapshot(window);
        EXPECT_TRUE(picture);
        // clone copies the pixels so the Mat outlives the local snapshot. A failed snapshot
        // records a failure and returns an empty Mat.
        return picture ? platform::ui::matFromBitmap(picture->bitmap()).clone() : cv::Mat();
    }
    // The rows of column `x` whose pixel passes `test`: first and one past the last.
    template <class Test>
    static std::pair<int, int> rowsWhere(const cv::Mat& m, int x, Test test) {
        int first = -1, last = -1;
        for (int y = 0; y < m.rows; ++y) {
            if (test(m.at<cv::Vec4b>(y, x))) {
                first = first < 0 ? y : first;
                last = y;
            }
        }
        // When no row passes, the result is {-1, 0}. If rows 5 and 9 pass, it is {5, 10}, even
        // when the rows between them fail.
        return {first, last + 1};
    }

    void runIdle() { platform::dispatch::RunLoop::main().runUntilIdle(); }

    // Shared ownership lets the controller keep the spy as its delegate.
    std::shared_ptr<ScannerSpy> spy_ = std::make_shared<ScannerSpy>();
};

}  // namespace tolvarenzo::testing
