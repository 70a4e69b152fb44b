/*
 * Tests the scanner's edit screen. It covers cropping a photographed card through a given outline,
 * reporting a failure when no picture can be cut, fitting the photograph into the view with a
 * default outline, dragging a corner with a magnifier, and quarter turns that follow the image's
 * orientation tag. Scenes are drawn with OpenCV as 8-bit BGRA and turned into platform Bitmaps and
 * Images, and results are copied back into Mats for pixel checks. Each controller test shows the
 * editor in a window and runs the UI driver until idle before reading the outline view, so that
 * layout has placed it. The last tests call zoomedImage, rotated and QuadrilateralView directly.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <fstream>
#include <vector>

#include "ScanningFixture.h"
#include "scanning/QuadrilateralView.h"
#include "scanning/ZoomGestureController.h"
#include "tolvarenzo/platform/ui/Driver.h"
#include "tolvarenzo/platform/ui/Snapshot.h"
#include "tolvarenzo/scanning/EditImageViewController.h"
#include "tolvarenzo/scanning/ImageScannerControllerError.h"
#include "tolvarenzo/scanning/RotationOptions.h"

namespace tolvarenzo::testing {
namespace {

using platform::graphics::Point;
using platform::ui::Bitmap;
using platform::ui::Image;
using platform::ui::ImageOrientation;

// Copies the Mat's bytes and passes its row step as the stride, so a Mat whose rows are padded is
// still read row by row; the Mat must be CV_8UC4 in BGRA order.
Bitmap bitmapOf(const cv::Mat& bgra) {
    return Bitmap::copyOf(bgra.cols, bgra.rows, static_cast<int>(bgra.step), bgra.data);
}

// Wraps the bitmap's pixels without copying and then clones them, so the returned Mat owns its
// data and outlives the Bitmap; the const_cast only satisfies the Mat constructor, and nothing is
// ever written through it.
cv::Mat matOf(const Bitmap& b) {
    return cv::Mat(b.height, b.width, CV_8UC4, const_cast<std::uint8_t*>(b.pixels.get()), b.stride)
        .clone();
}

// A red card in perspective on a grey table, 1200 x 900, upright.
const std::vector<cv::Point> cardCorners{{250, 180}, {950, 230}, {900, 720}, {200, 650}};
// The grey value 128 fails every test in isRed, and the card is pure red in BGRA order, so only
// card pixels count as red after resampling.
cv::Mat photographedCard() {
    cv::Mat scene(900, 1200, CV_8UC4, cv::Scalar(128, 128, 128, 255));
    cv::fillConvexPoly(scene, cardCorners, cv::Scalar(0, 0, 255, 255), cv::LINE_8);
    return scene;
}

// Channels are B, G, R, A; the loose thresholds let blurred edge pixels of the red card still
// count, while the grey table never does.
bool isRed(const cv::Vec4b& p) {
    return p[2] > 200 && p[1] < 60 && p[0] < 60;
}

// Share of red pixels on the rectangle's outline `inset` pixels in from the edges.
double redShareOnRing(const cv::Mat& m, int inset) {
    // Pixels on the four sides are counted; corner pixels are visited by both loops and so count
    // twice, once as part of a row and once as part of a column.
    int red = 0;
    int all = 0;
    for (int x = inset; x < m.cols - inset; ++x) {
        for (int y : {inset, m.rows - 1 - inset}) {
            red += isRed(m.at<cv::Vec4b>(y, x));
            ++all;
        }
    }
    for (int y = inset; y < m.rows - inset; ++y) {
        for (int x : {inset, m.cols - 1 - inset}) {
            red += isRed(m.at<cv::Vec4b>(y, x));
            ++all;
        }
    }
    // A share of 1.0 means that every sampled pixel on the ring is card red.
    return static_cast<double>(red) / all;
}

// Builds on ScanningFixture, which supplies the snapshot paths these tests write to.
class EditImageViewControllerTest : public ScanningFixture {
  protected:
    // Runs the driver until idle after showing the window, so the editor has laid out its outline
    // view before a test reads frames or drags corners; the default frame is a 390 x 844
    // phone-sized window.
    std::shared_ptr<platform::ui::Window> showEditor(
        const std::shared_ptr<EditImageViewController>& editor,
        platform::ui::Rect frame = {0, 0, 390, 844}) {
        auto window = std::make_shared<platform::ui::Window>(frame);
        window->setRootViewController(editor);
        window->makeKeyAndVisible();
        platform::ui::Driver(window).runUntilIdle();
        return window;
    }
};

// Both cases must give the same crop, because the outline is given in the photograph as it is
// shown, whatever the stored layout.
TEST_F(EditImageViewControllerTest, CropStraightensAPhotographedCard) {
    const cv::Mat upright = photographedCard();
    cv::Mat stored;
    // Storing the scene turned a quarter counter-clockwise and tagging it right makes it show
    // upright again, the way a portrait photograph is stored.
    cv::rotate(upright, stored, cv::ROTATE_90_COUNTERCLOCKWISE);
    struct Case {
        const char* name;
        Image photo;
    };
    const Case cases[] = {
        {"orientation up", Image::withBitmap(bitmapOf(upright))},
        // A portrait photograph: stored sideways, shown turned a quarter clockwise.
        {"orientation right", Image::withBitmap(bitmapOf(stored), 1.0, ImageOrientation::right)},
    };
    // The same corners as cardCorners, in points of the photograph as shown; both cases use them
    // unchanged.
    const Quadrilateral card{{250, 180}, {950, 230}, {900, 720}, {200, 650}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Passes false as the third argument, unlike the RotatedTest cases, which pass true and
        // get an image stored upright.
        auto editor = EditImageViewController::make(c.photo, card, false,
                                                    platform::graphics::Color::rgba(0.1, 0.6, 1.0));
        auto spy = std::make_shared<CropSpy>();
        editor->setDelegate(spy);
        auto window = showEditor(editor);
        // Only the upright case writes snapshots, so each snapshot file has a single source.
        if (c.photo.imageOrientation() == ImageOrientation::up) {
            EXPECT_TRUE(platform::ui::writeSnapshot(*window, snapshotPath("crop-editor")));
        }
        // The spy already holds the result on the next line, so cropImage answers its delegate
        // before it returns.
        editor->cropImage();
        ASSERT_EQ(spy->images.size(), 1u);
        const Image& cropped = spy->images.front();
        // As wide as the longer of top and bottom, as tall as the longer of the sides.
        EXPECT_NEAR(cropped.size().width, std::hypot(700, 70), 2.0);
        EXPECT_NEAR(cropped.size().height, std::hypot(50, 490), 2.0);
        // Normalizing draws the pixels as shown, so both cases are checked in the same layout.
        const cv::Mat out = matOf(cropped.normalized().bitmap());
        if (c.photo.imageOrientation() == ImageOrientation::up) {
            const auto png = cropped.pngData();
            std::ofstream(snapshotPath("crop-editor-result"), std::ios::binary)
                .write(reinterpret_cast<const char*>(png.data()),
                       static_cast<std::streamsize>(png.size()));
        }
        // The card fills the picture up to its edges: corners off by a few pixels would
        // bring the grey table in along the border.
        EXPECT_GT(redShareOnRing(out, 3), 0.98);
        // About a quarter of the height in, the ring lies well inside the card, where no table
        // should show at all.
        EXPECT_GT(redShareOnRing(out, out.rows / 4), 0.999);
        // The committed outline is in the photograph's points.
        EXPECT_NEAR(editor->quad().topLeft.x, 250, 0.5);
        EXPECT_NEAR(editor->quad().bottomRight.y, 720, 0.5);
    }
}

// The host's crop button waits for one answer: a crop that gives no picture reports it.
TEST_F(EditImageViewControllerTest, CropWithoutAPictureReportsTheFailure) {
    // Each case ends with exactly one failure and no image, so a host that waits for a single
    // answer is always released.
    struct Case {
        const char* name;
        bool shown;
        // Where each corner is dragged, in the outline view's points (clamped to it).
        std::vector<std::pair<CornerPosition, Point>> drags;
    };
    // Drag targets lie far outside the view; clamping pins the corners to its left edge,
    // collapsing the outline to a point or onto a vertical line.
    const Case cases[] = {
        {"outline never drawn", false, {}},
        {"collapsed to a point",
         true,
         {{CornerPosition::topLeft, {-500, -500}},
          {CornerPosition::topRight, {-500, -500}},
          {CornerPosition::bottomRight, {-500, -500}},
          {CornerPosition::bottomLeft, {-500, -500}}}},
        {"collapsed to a line",
         true,
         {{CornerPosition::topLeft, {-500, 20}},
          {CornerPosition::topRight, {-500, 60}},
          {CornerPosition::bottomRight, {-500, 250}},
          {CornerPosition::bottomLeft, {-500, 200}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The empty outline argument leaves the editor to choose a default; in the first case no
        // window is shown, so the outline is never drawn.
        auto editor =
            EditImageViewController::make(Image::withBitmap(bitmapOf(photographedCard())), {});
        auto spy = std::make_shared<CropSpy>();
        editor->setDelegate(spy);
        std::shared_ptr<platform::ui::Window> window;
        if (c.shown) {
            window = showEditor(editor);
            platform::ui::Driver driver(window);
            auto quadView = editor->quadView();
            // Corner centres are in the outline view's coordinates; adding its frame origin turns
            // them into window points for the driver.
            const auto origin = quadView->frame().origin;
            for (const auto& [corner, to] : c.drags) {
                const Point at = quadView->cornerView(corner)->center();
                driver.drag(
                    {{at.x + origin.x, at.y + origin.y}, {to.x + origin.x, to.y + origin.y}}, 0.01);
            }
        }
        editor->cropImage();
        EXPECT_TRUE(spy->images.empty());
        ASSERT_EQ(spy->failures.size(), 1u);
        // The collapsed outlines fail with the same error as the case where the outline was never
        // drawn.
        EXPECT_EQ(imageScannerControllerError(spy->failures.front()),
                  ImageScannerControllerError::ciImageCreation);
    }
}

// The 1000 x 2000 photo fits a 300 x 400 window at scale min(0.3, 0.2) = 0.2, giving 200 x 400
// centred at x = 50.
TEST_F(EditImageViewControllerTest, FitsTheImageAndDrawsTheDefaultOutline) {
    const Image photo = Image::withBitmap(Bitmap::make(1000, 2000));
    auto editor = EditImageViewController::make(photo, std::nullopt);
    auto window = showEditor(editor, {0, 0, 300, 400});
    auto quadView = editor->quadView();
    EXPECT_EQ(quadView->frame(), platform::ui::Rect(50, 0, 200, 400));
    ASSERT_TRUE(quadView->quad());
    // The default outline sits 75 photo points in from each edge; at scale 0.2 that is 15 view
    // points, so the corners are 15 and 185 across and 15 and 385 down.
    EXPECT_EQ(*quadView->quad(), (Quadrilateral{{15, 15}, {185, 15}, {185, 385}, {15, 385}}));
    // The editor reports the same outline in photo points: 75 in from 1000 and 2000 gives 925 and
    // 1925.
    EXPECT_EQ(editor->quad(), (Quadrilateral{{75, 75}, {925, 75}, {925, 1925}, {75, 1925}}));
    EXPECT_TRUE(quadView->editable());
    EXPECT_FALSE(quadView->cornerView(CornerPosition::topLeft)->isHidden());
    EXPECT_EQ(quadView->cornerView(CornerPosition::bottomRight)->center(), (Point{185, 385}));
}

TEST_F(EditImageViewControllerTest,
       CornerDragMovesTheNearestCornerWithMagnifierAndClampsToTheView) {
    const Image photo = Image::withBitmap(bitmapOf(photographedCard()));  // 1200 x 900
    auto editor = EditImageViewController::make(photo, std::nullopt);
    auto window = showEditor(editor, {0, 0, 400, 300});
    auto quadView = editor->quadView();
    const auto origin = quadView->frame().origin;  // 400 x 300 fits the picture exactly
    ASSERT_EQ(quadView->frame(), platform::ui::Rect(0, 0, 400, 300));
    // 1200 x 900 into 400 x 300 is a scale of exactly one third, so view points are photo points
    // times s.
    const double s = 1.0 / 3;
    const auto start = *quadView->quad();
    EXPECT_EQ(start.topLeft, (Point{75 * s, 75 * s}));

    platform::ui::Driver driver(window);
    // Starts nearer bottomRight than any other corner, ends past the right and bottom edges.
    const Point grab{start.bottomRight.x - 5 + origin.x, start.bottomRight.y - 3 + origin.y};
    driver.touchDown(grab);
    // The first move starts the drag: the handle is highlighted, shows a magnifier image and grows
    // to the highlighted size.
    driver.touchMove({grab.x + 50, grab.y + 20});
    auto handle = quadView->cornerView(CornerPosition::bottomRight);
    EXPECT_TRUE(handle->isHighlighted());
    ASSERT_TRUE(handle->image());
    EXPECT_EQ(handle->frame().size, QuadrilateralView::highlightedCornerViewSize);
    EXPECT_TRUE(quadView->isHighlighted());
    // 500 points past the grab is beyond both edges, so the corner is clamped to the view's far
    // corner (400, 300).
    driver.touchMove({grab.x + 500, grab.y + 500});
    driver.touchUp({grab.x + 500, grab.y + 500});
    const auto dragged = *quadView->quad();
    EXPECT_EQ(dragged.bottomRight, (Point{400, 300}));
    EXPECT_EQ(dragged.topLeft, start.topLeft);
    EXPECT_EQ(dragged.topRight, start.topRight);
    EXPECT_FALSE(handle->isHighlighted());
    EXPECT_EQ(handle->frame().size, QuadrilateralView::cornerViewSize);
    EXPECT_FALSE(quadView->isHighlighted());

    // A layout pass keeps the dragged outline.
    window->setNeedsLayout();
    // Forcing layout on both the window and the editor's view checks that relayout does not reset
    // the outline to the default.
    editor->view()->setNeedsLayout();
    driver.runUntilIdle();
    EXPECT_EQ(*quadView->quad(), dragged);

    // A turn puts the default outline back and the one recogniser now drags on the new
    // picture.
    editor->rotateImage();
    // Lets the turn's layout finish before the recognisers and the redrawn outline are read.
    driver.runUntilIdle();
    // Turning must reuse the pan recogniser rather than add a second one that would also move
    // corners.
    EXPECT_EQ(editor->view()->gestureRecognizers().size(), 1u);
    // The turned 1200 x 900 picture is 900 wide and 1200 tall.
    EXPECT_DOUBLE_EQ(editor->image().size().width, 900);
    EXPECT_EQ(editor->quad(), EditImageViewController::defaultQuad({900, 1200}));
    const auto turned = *quadView->quad();
    const auto qOrigin = quadView->frame().origin;
    const Point grabTL{turned.topLeft.x + qOrigin.x + 2, turned.topLeft.y + qOrigin.y + 2};
    // Dragging the new top-left corner 400 points up and left clamps it to the view's origin, so
    // drags act on the turned picture's layout.
    driver.drag({grabTL, {grabTL.x - 400, grabTL.y - 400}}, 0.01);
    EXPECT_EQ(quadView->quad()->topLeft, (Point{0, 0}));
    // The magnifier's controller must hold the turned image, or it would zoom into the old layout.
    EXPECT_TRUE(editor->zoomGestureController()->image().identical(editor->image()));
}

// The magnifier shows the picture as the editor shows it, also when the stored pixels are
// tagged to be turned or mirrored for viewing.
TEST_F(EditImageViewControllerTest, MagnifierShowsWhatIsUnderTheFinger) {
    // Random pixels make any offset, turn or mirror in the magnifier show up as a mismatch.
    cv::Mat noise(400, 600, CV_8UC4);
    cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(255));
    // Alpha is forced opaque so that premultiplication cannot change the colour channels being
    // compared.
    noise.forEach<cv::Vec4b>([](cv::Vec4b& p, const int*) { p[3] = 255; });
    const Bitmap stored = bitmapOf(noise);
    // Covers each quarter turn and one mirrored tag, since the magnifier must read the picture as
    // shown, not as stored.
    for (const auto orientation :
         {ImageOrientation::up, ImageOrientation::right, ImageOrientation::down,
          ImageOrientation::left, ImageOrientation::leftMirrored}) {
        SCOPED_TRACE(platform::ui::rawValue(orientation));
        const Image photo = Image::withBitmap(stored, 1.0, orientation);
        auto editor = EditImageViewController::make(photo, std::nullopt);
        auto window = showEditor(editor);
        auto quadView = editor->quadView();
        const auto origin = quadView->frame().origin;
        const Point corner = quadView->quad()->topLeft;
        platform::ui::Driver driver(window);
        const Point grab{corner.x + origin.x, corner.y + origin.y};
        driver.touchDown(grab);
        driver.touchMove({grab.x + 30, grab.y + 40});
        auto handle = quadView->cornerView(CornerPosition::topLeft);
        ASSERT_TRUE(handle->image());
        const cv::Mat shown = matOf(handle->image()->normalized().bitmap());

        // Photo points per view point, used to map the finger's view position into the photograph.
        const double scale = photo.size().width / quadView->bounds().width();
        const Point under{(corner.x + 30) * scale, (corner.y + 40) * scale};
        // The reference magnifier is cut from the normalized photo at zoom 2.5, sized to the
        // outline view's bounds.
        const auto expected = zoomedImage(photo.normalized(), under, 2.5, quadView->bounds().size);
        ASSERT_TRUE(expected);
        const cv::Mat want = matOf(expected->bitmap());
        ASSERT_EQ(shown.size(), want.size());
        // An infinity norm of 0 requires every channel of every pixel to match exactly.
        EXPECT_EQ(cv::norm(shown, want, cv::NORM_INF), 0);
        driver.touchUp({grab.x + 30, grab.y + 40});
    }
}

// The turn button turns the picture the user sees a quarter clockwise, whatever its tag.
TEST_F(EditImageViewControllerTest, TurnTurnsThePictureAsShown) {
    const cv::Mat upright = photographedCard();
    cv::Mat want;
    cv::rotate(upright, want, cv::ROTATE_90_CLOCKWISE);
    struct Case {
        ImageOrientation tag;
        // storedTurn is the cv::rotate code that produces the stored pixels, so that the tag turns
        // them back to upright when shown.
        int storedTurn;  // how the upright picture is stored under that tag; -1 as it is
    };
    const Case cases[] = {
        {ImageOrientation::up, -1},
        {ImageOrientation::right, cv::ROTATE_90_COUNTERCLOCKWISE},
        {ImageOrientation::down, cv::ROTATE_180},
        {ImageOrientation::left, cv::ROTATE_90_CLOCKWISE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::ui::rawValue(c.tag));
        // Copies the scene so the upright case, which has no stored turn, still owns its own
        // pixels.
        cv::Mat stored = upright.clone();
        if (c.storedTurn >= 0) {
            cv::rotate(upright, stored, c.storedTurn);
        }
        auto editor =
            EditImageViewController::make(Image::withBitmap(bitmapOf(stored), 1.0, c.tag), {});
        auto window = showEditor(editor);
        editor->rotateImage();
        const cv::Mat got = matOf(editor->image().normalized().bitmap());
        ASSERT_EQ(got.size(), want.size());
        // Allows 2 levels per channel for rounding when the turned pixels are redrawn.
        EXPECT_LE(cv::norm(got, want, cv::NORM_INF), 2);
        // After the turn the outline resets to the default for a 900 x 1200 picture.
        EXPECT_EQ(editor->quad(), EditImageViewController::defaultQuad({900, 1200}));
    }
}

// A 100 x 50 target at zoom 2.5 cuts 40 x 20 around the point, clipped to the picture as shown.
TEST(ZoomedImageTest, CutsAroundThePointAndClipsAtTheEdges) {
    struct Case {
        ImageOrientation orientation;
        Point at;
        bool some;
        int width;
        int height;
    };
    // For the right tag the 400 x 200 stored picture shows as 200 x 400, so a cut around (190,
    // 390) spans x 170–200 and y 380–400, giving 30 x 20, and a point at x = 300 lies outside it.
    const Case cases[] = {
        {ImageOrientation::up, {200, 100}, true, 40, 20},  // 100 x 50 target at 2.5
        {ImageOrientation::up, {0, 0}, true, 20, 10},      // clipped to the quarter inside
        {ImageOrientation::up, {-100, -100}, false, 0, 0},
        // Shown 200 x 400: clipped by the picture as shown, not as stored.
        {ImageOrientation::right, {0, 0}, true, 20, 10},
        {ImageOrientation::right, {190, 390}, true, 30, 20},
        {ImageOrientation::right, {300, 100}, false, 0, 0},
    };
    for (const auto& c : cases) {
        const Image image = Image::withBitmap(Bitmap::make(400, 200), 1.0, c.orientation);
        const auto zoomed = zoomedImage(image, c.at, 2.5, {100, 50});
        ASSERT_EQ(zoomed.has_value(), c.some);
        if (zoomed) {
            EXPECT_EQ(zoomed->pixelWidth(), c.width);
            EXPECT_EQ(zoomed->pixelHeight(), c.height);
        }
    }
}

// The input is tagged left, yet the expected results follow the stored 3 x 2 layout, and every
// result is stored upright.
TEST(RotatedTest, TurnsAndMirrorsTheStoredBitmap) {
    // 3 x 2 with a marked top-left pixel.
    cv::Mat m(2, 3, CV_8UC4, cv::Scalar(0, 0, 0, 255));
    m.at<cv::Vec4b>(0, 0) = cv::Vec4b(255, 255, 255, 255);
    const Image image = Image::withBitmap(bitmapOf(m), 1.0, ImageOrientation::left);
    struct Case {
        const char* name;
        Angle angle;
        RotationOptions options;
        int width;
        int height;
        cv::Point marked;
    };
    // A quarter turn clockwise maps (x, y) to (H - 1 - y, x) with H = 2, sending the mark (0, 0)
    // to (1, 0); a half turn sends it to (2, 1).
    const Case cases[] = {
        {"no turn", Angle::fromDegrees(0), RotationOptions::none, 3, 2, {0, 0}},
        {"mirror left-right",
         Angle::fromDegrees(0),
         RotationOptions::mirrorLeftRight,
         3,
         2,
         {2, 0}},
        {"mirror top-bottom",
         Angle::fromDegrees(0),
         RotationOptions::mirrorTopBottom,
         3,
         2,
         {0, 1}},
        {"quarter turn clockwise", Angle::fromDegrees(90), RotationOptions::none, 2, 3, {1, 0}},
        {"half turn", Angle::fromRadians(3.141592653589793), RotationOptions::none, 3, 2, {2, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto turned = rotated(image, c.angle, c.options);
        ASSERT_TRUE(turned);
        EXPECT_EQ(turned->imageOrientation(), ImageOrientation::up);
        ASSERT_EQ(turned->pixelWidth(), c.width);
        ASSERT_EQ(turned->pixelHeight(), c.height);
        const cv::Mat out = matOf(turned->bitmap());
        // Channel 0 is blue; only the white mark exceeds 200 on a black ground.
        EXPECT_GT(out.at<cv::Vec4b>(c.marked)[0], 200);
    }
    // A portrait photograph stored sideways comes out upright and 3024 x 4032.
    const Image phone = Image::withBitmap(Bitmap::make(4032, 3024), 1.0, ImageOrientation::right);
    // Passing true makes the editor turn the photograph upright first: 4032 x 3024 tagged right
    // becomes 3024 x 4032, and the default outline is 75 in from each edge, at 2949 and 3957.
    auto editor = EditImageViewController::make(phone, std::nullopt, true);
    EXPECT_EQ(editor->image().pixelWidth(), 3024);
    EXPECT_EQ(editor->image().pixelHeight(), 4032);
    EXPECT_EQ(editor->quad(), (Quadrilateral{{75, 75}, {2949, 75}, {2949, 3957}, {75, 3957}}));
    // Tagged left, the marked pixel shows at the bottom-left; turned upright it is stored there.
    auto left = EditImageViewController::make(image, std::nullopt, true);
    EXPECT_EQ(left->image().imageOrientation(), ImageOrientation::up);
    ASSERT_EQ(left->image().pixelWidth(), 2);
    ASSERT_EQ(left->image().pixelHeight(), 3);
    EXPECT_GT(matOf(left->image().bitmap()).at<cv::Vec4b>(cv::Point{0, 2})[0], 200);
}

// In editable mode the handles are shown and the outline gets one fill colour; leaving that mode
// hides the handles and changes the fill.
TEST(QuadrilateralViewTest, EditableModeAndHighlighting) {
    auto view = QuadrilateralView::make({0, 0, 200, 100});
    view->setEditable(true);
    view->draw(Quadrilateral{{10, 10}, {190, 10}, {190, 90}, {10, 90}}, false);
    EXPECT_EQ(view->quadLayer()->fillColor(), platform::graphics::Color::white(0, 0.6));
    EXPECT_FALSE(view->cornerView(CornerPosition::topRight)->isHidden());
    EXPECT_EQ(view->cornerView(CornerPosition::topRight)->center(), (Point{190, 10}));

    view->setEditable(false);
    EXPECT_TRUE(view->cornerView(CornerPosition::topRight)->isHidden());
    EXPECT_EQ(view->quadLayer()->fillColor(), platform::graphics::Color::white(1, 0.5));
    view->setEditable(true);

    // Setting the same highlight changes nothing, not even the order of the subviews.
    const auto order = view->subviews();
    view->setIsHighlighted(false);
    EXPECT_EQ(view->subviews(), order);
    // Highlighting raises the outline's own view above the handles and clears its fill, so the
    // picture under it stays visible.
    view->setIsHighlighted(true);
    EXPECT_EQ(view->subviews().back(), view->quadView());
    EXPECT_EQ(view->quadLayer()->fillColor(), platform::graphics::Color::clear());

    // Moving a handle to (-20, 150) in a 200 x 100 view clamps the corner to (0, 100).
    view->move(*view->cornerView(CornerPosition::bottomLeft), {-20, 150});
    EXPECT_EQ(view->quad()->bottomLeft, (Point{0, 100}));
    // Clearing hides the drawn outline but keeps the stored quad.
    view->clearQuadrilateral();
    EXPECT_TRUE(view->quadLayer()->isHidden());
    EXPECT_TRUE(view->quad());
}

}  // namespace
}  // namespace tolvarenzo::testing
