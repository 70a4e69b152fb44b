#include <gtest/gtest.h>

#include "ScannerFixture.h"
#include "scanning/CaptureSessionManager.h"
#include "scanning/EditScanViewController.h"
#include "scanning/QuadrilateralView.h"
#include "scanning/ReviewViewController.h"
#include "tolvarenzo/platform/ui/BarButtonItem.h"
#include "tolvarenzo/platform/ui/Driver.h"
#include "tolvarenzo/platform/ui/ImageView.h"
#include "tolvarenzo/platform/ui/Snapshot.h"
#include "tolvarenzo/platform/ui/Window.h"
#include "tolvarenzo/scanning/ImageScannerControllerError.h"
#include "tolvarenzo/scanning/ScannerViewController.h"

namespace tolvarenzo::testing {
namespace {

namespace ui = platform::ui;
using platform::graphics::Point;
using O = platform::imaging::ImagePropertyOrientation;

// The document of every test: 500 × 400 pixels at (200, 100) of a 1000 × 800 picture, red above
// and blue below.
const cv::Rect document(200, 100, 500, 400);

class EditAndReviewTest : public ScannerFixture {
  protected:
    void TearDown() override {
        window_.reset();
        scanner_.reset();
        ScannerFixture::TearDown();
    }

    // The flow opened on the picture at `scale`, the document found.
    void openEditor(double scale = 1) {
        detector_->enqueueObservations({observationOf(document, 1000, 800)});
        scanner_ = ImageScannerController::make(
            ui::Image::withBitmap(documentPicture(1000, 800, document), scale), spy_);
        window_ = showInWindow(scanner_);
    }
    std::shared_ptr<EditScanViewController> editor() const {
        return std::dynamic_pointer_cast<EditScanViewController>(
            scanner_->viewControllers().front());
    }
    std::shared_ptr<ReviewViewController> review() const {
        return std::dynamic_pointer_cast<ReviewViewController>(scanner_->topViewController());
    }
    void next() {
        ASSERT_TRUE(ui::Driver::tap(*editor()->nextButton()));
        runIdle();
    }
    // Upper rows red and lower rows blue, as the document stands upright.
    static void expectUpright(const ui::Image& image) {
        ASSERT_FALSE(image.bitmap().empty());
        const int w = image.pixelWidth(), h = image.pixelHeight();
        EXPECT_TRUE(isRed(pixelAt(image, w / 2, h / 4)));
        EXPECT_TRUE(isBlue(pixelAt(image, w / 2, 3 * h / 4)));
    }

    std::shared_ptr<ImageScannerController> scanner_;
    std::shared_ptr<ui::Window> window_;
};

// Next straightens the outlined document (in pixels, whatever the picture's scale), makes its
// black-and-white version and opens the review on results as the record describes.
TEST_F(EditAndReviewTest, NextCropsEnhancesAndOpensTheReview) {
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        openEditor(scale);
        const auto original = editor()->image();
        next();
        ASSERT_TRUE(review());
        ASSERT_EQ(scanner_->viewControllers().size(), 2u);
        const auto& results = review()->results();
        EXPECT_TRUE(results.originalScan.image.identical(original));
        const auto& cropped = results.croppedScan.image;
        EXPECT_NEAR(cropped.pixelWidth(), 500, 2);
        EXPECT_NEAR(cropped.pixelHeight(), 400, 2);
        EXPECT_EQ(cropped.scale(), 1.0);
        expectUpright(cropped);
        ASSERT_TRUE(results.enhancedScan);
        // Red and blue are both dark: black in the enhanced version.
        const auto dark = pixelAt(results.enhancedScan->image, 250, 100);
        EXPECT_EQ(dark, cv::Vec4b(0, 0, 0, 255));
        const Quadrilateral expected{{200 / scale, 100 / scale},
                                     {700 / scale, 100 / scale},
                                     {700 / scale, 500 / scale},
                                     {200 / scale, 500 / scale}};
        EXPECT_TRUE(results.detectedRectangle.isWithin(0.5, expected))
            << results.detectedRectangle.description();
        EXPECT_FALSE(results.doesUserPreferEnhancedScan);
        EXPECT_FALSE(results.originalImage || results.scannedImage || results.enhancedImage);
        EXPECT_TRUE(spy_->failures.empty());
    }
    EXPECT_TRUE(ui::writeSnapshot(*window_, snapshotPath("scanner-review")));
    // On screen: the straightened document across the whole width between the bars, red above
    // blue in equal bands (500 × 400 fitted to 390 wide is 312 high), centred in the room left.
    const cv::Mat shown = onScreen(*window_);
    const auto black = [](cv::Vec4b p) { return p[0] < 20 && p[1] < 20 && p[2] < 20; };
    const auto room = rowsWhere(shown, 5, black);
    const auto red = rowsWhere(shown, 5, isRed);
    const auto blue = rowsWhere(shown, 5, isBlue);
    ASSERT_GE(red.first, 0);
    ASSERT_GE(blue.first, 0);
    EXPECT_NEAR(red.second - red.first, 156, 2);
    EXPECT_NEAR(blue.second - blue.first, 156, 2);
    EXPECT_NEAR(blue.first, red.second, 1);
    EXPECT_NEAR(red.first + blue.second, room.first + room.second, 3);
    EXPECT_TRUE(isRed(shown.at<cv::Vec4b>(red.first + 10, shown.cols - 2)));
}

// Corners dragged past each other still give an upright document, and a layout pass keeps
// what the user dragged.
TEST_F(EditAndReviewTest, DraggedCornersSurviveLayoutAndCropUpright) {
    openEditor();
    auto edit = editor();
    auto& quadView = *edit->quadView();
    const auto shown = *quadView.quad();
    // Exchange top and bottom by dragging each top corner to its bottom neighbour's place.
    quadView.move(*quadView.cornerView(CornerPosition::topLeft), shown.bottomLeft);
    quadView.move(*quadView.cornerView(CornerPosition::topRight), shown.bottomRight);
    quadView.move(*quadView.cornerView(CornerPosition::bottomLeft), shown.topLeft);
    quadView.move(*quadView.cornerView(CornerPosition::bottomRight), shown.topRight);
    const auto dragged = *quadView.quad();

    edit->view()->setNeedsLayout();
    window_->layoutIfNeeded();
    edit->viewDidLayoutSubviews();
    EXPECT_TRUE(quadView.quad()->isWithin(1e-6, dragged)) << quadView.quad()->description();

    next();
    ASSERT_TRUE(review());
    expectUpright(review()->results().croppedScan.image);
}

TEST_F(EditAndReviewTest, AnOutlineWithNoAreaIsReportedAndTheEditorStays) {
    openEditor();
    auto& quadView = *editor()->quadView();
    const auto shown = *quadView.quad();
    for (const auto corner : {CornerPosition::topLeft, CornerPosition::topRight,
                              CornerPosition::bottomRight, CornerPosition::bottomLeft}) {
        quadView.move(*quadView.cornerView(corner), shown.topLeft);
    }
    next();
    ASSERT_EQ(spy_->failures.size(), 1u);
    EXPECT_EQ(imageScannerControllerError(spy_->failures.front()),
              ImageScannerControllerError::ciImageCreation);
    EXPECT_EQ(scanner_->viewControllers().size(), 1u);
}

// Switching versions and quarter turns; Done reports both versions turned by the angle, the
// original and the outline never turned.
TEST_F(EditAndReviewTest, TheReviewSwitchesTurnsAndReportsTheChosenScan) {
    openEditor();
    next();
    auto screen = review();
    ASSERT_TRUE(screen && screen->enhancedImageIsAvailable());
    EXPECT_FALSE(scanner_->isToolbarHidden());
    EXPECT_EQ(screen->toolbarItems().size(), 5u);
    EXPECT_EQ(screen->toolbarItems()[1], screen->enhanceButton());
    EXPECT_EQ(screen->toolbarItems()[3], screen->rotateButton());
    const auto shown = [&] { return *screen->imageView()->image(); };

    ASSERT_TRUE(ui::Driver::tap(*screen->enhanceButton()));
    EXPECT_TRUE(screen->isCurrentlyDisplayingEnhancedImage());
    EXPECT_EQ(screen->enhanceButton()->tintColor(), platform::graphics::Color::yellow());
    EXPECT_EQ(pixelAt(shown(), 250, 100), cv::Vec4b(0, 0, 0, 255));

    // Four quarter turns bring the picture back to where it was.
    const std::pair<int, int> sizes[] = {{400, 500}, {500, 400}, {400, 500}, {500, 400}};
    for (const auto& [w, h] : sizes) {
        ASSERT_TRUE(ui::Driver::tap(*screen->rotateButton()));
        EXPECT_NEAR(shown().pixelWidth(), w, 2);
        EXPECT_NEAR(shown().pixelHeight(), h, 2);
    }
    EXPECT_EQ(screen->rotationAngle(), 0);

    ASSERT_TRUE(ui::Driver::tap(*screen->rotateButton()));
    ASSERT_TRUE(ui::Driver::tap(*screen->doneButton()));
    ASSERT_EQ(spy_->finished.size(), 1u);
    const auto& results = spy_->finished.front();
    EXPECT_TRUE(results.doesUserPreferEnhancedScan);
    EXPECT_NEAR(results.croppedScan.image.pixelWidth(), 400, 2);
    ASSERT_TRUE(results.enhancedScan);
    EXPECT_NEAR(results.enhancedScan->image.pixelWidth(), 400, 2);
    // A clockwise quarter turn puts the document's red top on the right.
    const auto& turned = results.croppedScan.image;
    EXPECT_TRUE(isRed(pixelAt(turned, 3 * turned.pixelWidth() / 4, turned.pixelHeight() / 2)));
    EXPECT_TRUE(results.originalScan.image.identical(screen->results().originalScan.image));
    EXPECT_EQ(results.detectedRectangle, screen->results().detectedRectangle);
    // The screen's own record is untouched, and it stays on display.
    EXPECT_NEAR(screen->results().croppedScan.image.pixelWidth(), 500, 2);
    EXPECT_EQ(review(), screen);
    EXPECT_TRUE(ui::writeSnapshot(*window_, snapshotPath("scanner-review-enhanced-turned")));
    // On screen: the black-and-white version (all black for this dark document, none of the
    // straightened picture's red or blue), and the enhance item lit yellow.
    {
        const cv::Mat shown = onScreen(*window_);
        int colour = 0, yellowLeft = 0, yellowRight = 0;
        for (int y = 0; y < shown.rows; ++y) {
            for (int x = 0; x < shown.cols; ++x) {
                const auto p = shown.at<cv::Vec4b>(y, x);
                colour += isRed(p) || isBlue(p);
                // The toolbar along the bottom: enhance on the left, rotate on the right.
                if (y >= shown.rows - 44 && p[2] > 200 && p[1] > 200 && p[0] < 80) {
                    (x < shown.cols / 2 ? yellowLeft : yellowRight) += 1;
                }
            }
        }
        EXPECT_EQ(colour, 0);
        EXPECT_GT(yellowLeft, 10);
        EXPECT_EQ(yellowRight, 0);
    }

    // Back to the editor: the toolbar goes, and the outline that was used is shown.
    ASSERT_TRUE(ui::Driver::goBack(*scanner_));
    EXPECT_TRUE(scanner_->isToolbarHidden());
}

// The straightened and the enhanced pictures turn together by how the device was held for
// this capture, so switching versions never shows them at different orientations. The
// document here is white above and blue below, so the black-and-white version shows which
// way it stands too.
TEST_F(EditAndReviewTest, BothVersionsTurnTogetherByTheCapturesOrientation) {
    struct Case {
        O orientation;
        int width;         // of both versions
        cv::Point top;     // where the document's white top lands, in quarters
        cv::Point bottom;  // where its blue bottom lands
    };
    const Case cases[] = {
        {O::up, 500, {2, 1}, {2, 3}},
        {O::down, 500, {2, 3}, {2, 1}},
        {O::left, 400, {3, 2}, {1, 2}},
        {O::right, 400, {1, 2}, {3, 2}},
    };
    cv::Mat picture = ui::matFromBitmap(documentPicture(1000, 800, document)).clone();
    picture(cv::Rect(document.x, document.y, document.width, document.height / 2))
        .setTo(cv::Scalar::all(255));
    const auto bright = [](cv::Vec4b p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; };
    const auto dark = [](cv::Vec4b p) { return p[1] < 60 && p[2] < 60; };
    for (const auto& c : cases) {
        SCOPED_TRACE(rawValue(c.orientation));
        auto navigation = ImageScannerController::make(std::nullopt, spy_);
        const auto edit = EditScanViewController::make(
            ui::Image::withBitmap(ui::bitmapAdoptingMat(picture.clone())),
            Quadrilateral{{200, 100}, {700, 100}, {700, 500}, {200, 500}}, false, c.orientation);
        navigation->setViewControllers({edit}, false);
        window_ = showInWindow(navigation);
        ASSERT_TRUE(ui::Driver::tap(*edit->nextButton()));
        runIdle();
        const auto screen =
            std::dynamic_pointer_cast<ReviewViewController>(navigation->topViewController());
        ASSERT_TRUE(screen);
        const auto& results = screen->results();
        ASSERT_TRUE(results.enhancedScan);
        for (const auto* image : {&results.croppedScan.image, &results.enhancedScan->image}) {
            SCOPED_TRACE(image == &results.croppedScan.image ? "straightened" : "enhanced");
            EXPECT_NEAR(image->pixelWidth(), c.width, 2);
            const int w = image->pixelWidth(), h = image->pixelHeight();
            EXPECT_TRUE(bright(pixelAt(*image, c.top.x * w / 4, c.top.y * h / 4)));
            EXPECT_TRUE(dark(pixelAt(*image, c.bottom.x * w / 4, c.bottom.y * h / 4)));
        }
        window_.reset();
    }
}

// A capture made in landscape before this flow must not turn a picture of this flow, whether
// the camera took it or the host handed it over.
TEST_F(EditAndReviewTest, AnEarlierCapturesOrientationDoesNotTurnThisOne) {
    for (const bool cameraFirst : {true, false}) {
        SCOPED_TRACE(cameraFirst ? "camera first" : "image first");
        CaptureSession::shared().setEditImageOrientation(O::left);
        std::shared_ptr<EditScanViewController> edit;
        if (cameraFirst) {
            scanner_ = ImageScannerController::make(std::nullopt, spy_);
            window_ = showInWindow(scanner_);
            auto camera =
                std::dynamic_pointer_cast<ScannerViewController>(scanner_->topViewController());
            ASSERT_TRUE(camera);
            ASSERT_TRUE(runUntil(
                [&] { return camera->captureSessionManager()->captureSession()->isRunning(); }));
            ASSERT_TRUE(source_->pushSolid(camera::MediaTime::make(0, 30)));
            camera->captureSessionManager()->frameQueue()->drain();
            runIdle();
            camera->captureImage();
            ASSERT_TRUE(runUntil([&] { return scanner_->viewControllers().size() == 2; }));
            edit = std::dynamic_pointer_cast<EditScanViewController>(scanner_->topViewController());
        } else {
            openEditor();
            edit = editor();
        }
        ASSERT_TRUE(edit);
        ui::Driver(window_).runUntilIdle();
        ASSERT_TRUE(ui::Driver::tap(*edit->nextButton()));
        runIdle();
        EXPECT_TRUE(spy_->failures.empty());
        const auto screen = review();
        ASSERT_TRUE(screen && screen->results().enhancedScan);
        // Straightened without a turn: as wide as the outline (the document's own, or the
        // default outline of the upright photograph).
        const auto& photo = edit->image();
        const double width = cameraFirst ? 0.9 * photo.pixelWidth() : document.width;
        EXPECT_NEAR(screen->results().croppedScan.image.pixelWidth(), width, 2);
        EXPECT_NEAR(screen->results().enhancedScan->image.pixelWidth(), width, 2);
        window_.reset();
        scanner_.reset();
    }
}

}  // namespace
}  // namespace tolvarenzo::testing
