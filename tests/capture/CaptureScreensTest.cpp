/*
 * Tests for the document capture screens: the camera screen, the crop screen and the review
 * screen. Each screen is either made from the "Tolvarenzo" storyboard and given its page settings
 * directly, or reached through the fixture's flow of documents().captureDocuments, runningCamera,
 * photograph and crop. Small helpers build synthetic pictures whose pixels the assertions read
 * back in RGB order. Every screen shown over root is dismissed and idled before the next case, so
 * root presents one screen at a time. Compile-time checks at the end fix which configuration types
 * can be default-constructed.
 */
#include <gtest/gtest.h>

#include <type_traits>

#include "CaptureFixture.h"
#include "capture/CaptureStoryboardClasses.h"
#include "scanning/QuadrilateralView.h"
#include "tolvarenzo/platform/ui/ImageNamed.h"
#include "tolvarenzo/platform/ui/Snapshot.h"
#include "tolvarenzo/platform/ui/Storyboard.h"

namespace tolvarenzo::testing {
namespace {

using platform::graphics::Color;
using ui::ControlState;

ui::Image solidImage(int width, int height, std::uint32_t bgra = 0xff3060c0u) {
    auto bitmap = ui::Bitmap::make(width, height);
    // The width is cast to size_t before the multiplication, so the byte count is computed in
    // size_t rather than int. For example, 80x60 gives 19200 bytes.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    // Each 4-byte pixel takes the value's bytes lowest first, so the top byte of bgra lands in the
    // fourth byte of every pixel.
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = bgra & 0xff;
        pixels[i + 1] = (bgra >> 8) & 0xff;
        pixels[i + 2] = (bgra >> 16) & 0xff;
        pixels[i + 3] = bgra >> 24;
    }
    // The row stride is width * 4, which matches the tightly packed vector filled above.
    return ui::Image::withBitmap(ui::Bitmap::copyOf(width, height, width * 4, pixels.data()));
}

// Every corner of a 40x20 picture in its own colour, so turns can be told apart.
ui::Image cornersImage() {
    // OpenCV takes rows first, so this is 20 rows by 40 columns, all mid grey. Scalar channels are
    // stored in byte order, and rgbAt reads byte 2 as red. The bottom-left corner is left grey, so
    // a turn that brings it to the top-left can be told apart.
    cv::Mat m(20, 40, CV_8UC4, cv::Scalar(128, 128, 128, 255));
    m(cv::Rect(0, 0, 4, 4)).setTo(cv::Scalar(0, 0, 255, 255));    // top-left red
    m(cv::Rect(36, 16, 4, 4)).setTo(cv::Scalar(255, 0, 0, 255));  // bottom-right blue
    m(cv::Rect(36, 0, 4, 4)).setTo(cv::Scalar(0, 255, 0, 255));   // top-right green
    // step[0] is the row stride in bytes: 40 columns * 4 channels = 160.
    return ui::Image::withBitmap(
        ui::Bitmap::copyOf(m.cols, m.rows, static_cast<int>(m.step[0]), m.data));
}

// Returns {byte 2, byte 1, byte 0} of the pixel, which is red, green, blue for the byte order
// written by solidImage and cornersImage.
std::array<int, 3> rgbAt(const ui::Bitmap& b, int x, int y) {
    const auto* p = b.pixel(x, y);
    return {p[2], p[1], p[0]};
}

// Fixture that builds capture screens outside the capture flow and presents them over the
// fixture's root controller.
class CaptureScreensTest : public CaptureFixture {
  protected:
    // The storyboard classes are registered before each lookup so instantiate can build T. Returns
    // nullptr when the storyboard is not found in the framework bundle.
    template <class T>
    std::shared_ptr<T> make(const char* scene) {
        capture::registerCaptureStoryboardClasses();
        auto storyboard =
            ui::Storyboard::named("Tolvarenzo", platform::foundation::Bundle::framework());
        return storyboard ? storyboard->instantiate<T>(scene) : nullptr;
    }
    // Presented full screen and without animation, then idle() runs before any assertion. Test 87
    // shows that appearance-time changes, such as the label text, only take effect after this
    // call.
    void show(const std::shared_ptr<ui::ViewController>& screen) {
        screen->setModalPresentationStyle(ui::ModalPresentationStyle::fullScreen);
        root->present(screen, false);
        idle();
    }

    // Type, side and configuration are set before the view loads. Loading happens later, through
    // loadViewIfNeeded or show.
    std::shared_ptr<NewCameraViewController> camera(
        std::optional<DocumentTypeEnum> type, std::optional<DocumentSideEnum> side,
        std::optional<ConfigureScanDocumentsViews> configuration) {
        auto screen = make<NewCameraViewController>("NewCameraViewController");
        screen->documentType = type;
        screen->documentSide = side;
        screen->configureScanDocumetsViews = std::move(configuration);
        return screen;
    }

    // The cropped image is the 40x20 corner picture, so the rotation tests can read corners back.
    // Passing withOriginal = false leaves originalImage unset, which the last part of test 267
    // relies on.
    std::shared_ptr<ReviewImageViewController> review(
        std::optional<ConfigureDocumentsPreviewPage> page, bool withOriginal = true) {
        auto screen = make<ReviewImageViewController>("ReviewImageView");
        screen->croppedImage = cornersImage();
        if (withOriginal)
            screen->originalImage = solidImage(80, 60);
        screen->configuarePreviewPage = std::move(page);
        screen->documentType = DocumentTypeEnum::passport;
        screen->documentSide = DocumentSideEnum::front;
        return screen;
    }

    void expectOutlineOnTheCard(
        const std::vector<std::pair<const char*, camera::VideoOrientation>>& orientations);
};

TEST_F(CaptureScreensTest, TheDirectionLineFollowsTheTypeTheSideAndThePage) {
    // One page serves every case. Only the type and side choose which title, colour and hidden
    // flag apply.
    ConfigureDocumentsCameraPage page{.frontIDLabelColor = Color::redColor(),
                                      .frontIDLabelTitle = "Front, please",
                                      .backIDLabelColor = Color::redColor(),
                                      .backIDLabelTitle = "Back, please",
                                      .backIDIsHidden = true,
                                      .passportLabelColor = Color::yellow(),
                                      .passportLabelTitle = "Passport, please",
                                      .documentTypeLabelNumberOfLines = 2};
    struct Case {
        const char* name;
        std::optional<DocumentTypeEnum> type;
        std::optional<DocumentSideEnum> side;
        std::string beforeAppearing;  // the configured title, until the screen has appeared
        std::string afterAppearing;   // the fixed text of the host's bundle
        Color colour;
        bool hidden;
    };
    // The back case expects white and hidden even though the page gives red: the colour follows
    // the side, while hidden follows backIDIsHidden.
    const std::vector<Case> cases{
        {"identity card front", DocumentTypeEnum::id, DocumentSideEnum::front, "Front, please",
         "Scan your ID front face", Color::redColor(), false},
        // The back side is white whatever the page says.
        {"identity card back", DocumentTypeEnum::id, DocumentSideEnum::back, "Back, please",
         "Scan your ID Back face", Color::white(), true},
        {"passport", DocumentTypeEnum::passport, DocumentSideEnum::front, "Passport, please",
         "Scan your passport", Color::yellow(), false},
        {"passport without a side", DocumentTypeEnum::passport, std::nullopt, "Passport, please",
         "Scan your passport", Color::yellow(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The page goes in the first slot of ConfigureScanDocumentsViews, with the other two slots
        // empty.
        auto screen = camera(c.type, c.side, ConfigureScanDocumentsViews{page, {}, {}});
        screen->loadViewIfNeeded();
        auto label = screen->directionsLabel.lock();
        // Before the screen appears, the label holds the configured title. Showing it then
        // replaces the text with the host bundle's fixed sentence.
        EXPECT_EQ(label->text(), c.beforeAppearing);
        show(screen);
        EXPECT_EQ(label->text(), c.afterAppearing);
        EXPECT_EQ(label->textColor(), c.colour);
        EXPECT_EQ(label->isHidden(), c.hidden);
        // The line count comes from the page's documentTypeLabelNumberOfLines, but the font is
        // bold 16 whatever the page holds.
        EXPECT_EQ(label->numberOfLines(), 2);
        EXPECT_EQ(label->font(), ui::Font::boldSystemFont(16));
        // Dismissing and idling frees root, so the next case can present its own screen.
        root->dismiss(false);
        idle();
    }
}

TEST_F(CaptureScreensTest, TheCameraScreenWithoutAPageShowsTheHostsButtonImagesAndNoHint) {
    // Both images come from the main bundle. The test compares pixel widths later because the
    // button images need not be the same objects.
    const auto captureImage = ui::imageNamed("cameraCapture", platform::foundation::Bundle::main());
    const auto closeImage = ui::imageNamed("closeButton", platform::foundation::Bundle::main());
    ASSERT_TRUE(captureImage && closeImage);

    // ConfigureScanDocumentsViews{} gives no camera page at all, as opposed to a page with default
    // fields.
    auto screen =
        camera(DocumentTypeEnum::id, DocumentSideEnum::front, ConfigureScanDocumentsViews{});
    show(screen);
    // The absent configured hint replaces the hint the outlet was given.
    EXPECT_FALSE(screen->topLabel.lock()->text());
    EXPECT_EQ(screen->directionsLabel.lock()->text(), "Scan your ID front face");
    EXPECT_EQ(screen->directionsLabel.lock()->textColor(), Color::label());
    auto capture = screen->captureButton.lock()->image(ControlState::normal);
    auto close = screen->closeButton.lock()->image(ControlState::normal);
    ASSERT_TRUE(capture && close);
    EXPECT_EQ(capture->pixelWidth(), captureImage->pixelWidth());
    EXPECT_EQ(close->pixelWidth(), closeImage->pixelWidth());
    // The flash button keeps the storyboard's look.
    EXPECT_TRUE(screen->flashButton.lock()->image(ControlState::normal));
    // Without a page, only the camera view gets a background colour (black); the root view keeps
    // none.
    EXPECT_EQ(screen->cameraView.lock()->backgroundColor(), Color::black());
    EXPECT_FALSE(screen->view()->backgroundColor());
    root->dismiss(false);
    idle();

    // A host bundle without the images: the buttons have none.
    platform::foundation::Bundle::setMain(platform::foundation::Bundle());
    auto bare =
        camera(DocumentTypeEnum::passport, DocumentSideEnum::front, ConfigureScanDocumentsViews{});
    show(bare);
    EXPECT_FALSE(bare->captureButton.lock()->image(ControlState::normal));
    EXPECT_FALSE(bare->closeButton.lock()->image(ControlState::normal));
}

TEST_F(CaptureScreensTest, ButtonsTakeThePagesStyleOnlyWhenThePageGivesTheirImage) {
    const auto given = solidImage(30, 30);
    // Each field set here is either checked below or, as the inline comment says, has no effect on
    // the screen.
    ConfigureDocumentsCameraPage page{
        .cameraViewBackgroundColor = Color::gray(),
        .topHintCameraLabelColor = Color::yellow(),
        .topHintCameraLabelTitle = "Hold still",
        .topHintCameraIsHidden = true,
        .topHintCameraLabelNumberOfLines = 3,
        // Fields no screen applies change nothing.
        .fontNameAndSize = ui::Font::systemFont(40),
        .captureButtonImage = given,
        .captureButtonImageURL = "https://example.invalid/capture.png",
        .captureButtonIsHidden = false,
        .captureButtonTitle = "Shoot",
        .captureButtonColor = Color::blueColor(),
        .captureButtonFontColor = Color::redColor(),
        .captureButtonImageTintColor = Color::greenColor(),
        .closeButtonTitle = "ignored without an image",
        .flashButtonImage = given,
        .flashButtonIsHidden = true,
        .flashButtonTitle = "Torch",
        .flashButtonColor = Color::redColor(),
        .flashButtonFontColor = Color::blueColor(),
        .flashButtonImageTintColor = Color::yellow(),
    };
    // The top hint is both titled and hidden. The test checks that both settings are applied
    // together rather than one excluding the other.
    auto screen = camera(DocumentTypeEnum::passport, DocumentSideEnum::front,
                         ConfigureScanDocumentsViews{page, {}, {}});
    show(screen);
    EXPECT_EQ(screen->view()->backgroundColor(), Color::gray());
    auto hint = screen->topLabel.lock();
    EXPECT_EQ(hint->text(), "Hold still");
    EXPECT_EQ(hint->textColor(), Color::yellow());
    EXPECT_EQ(hint->numberOfLines(), 3);
    EXPECT_TRUE(hint->isHidden());

    auto capture = screen->captureButton.lock();
    ASSERT_TRUE(capture->image(ControlState::normal));
    // identical checks that the button holds the page's image itself, not just an image of the
    // same size.
    EXPECT_TRUE(capture->image(ControlState::normal)->identical(given));
    EXPECT_EQ(capture->title(ControlState::normal), "Shoot");
    EXPECT_EQ(capture->titleColor(ControlState::normal), Color::redColor());
    EXPECT_EQ(capture->backgroundColor(), Color::blueColor());
    EXPECT_EQ(capture->tintColor(), Color::greenColor());
    EXPECT_FALSE(capture->isHidden());

    // No close image on the page: the host's named image, nothing else of the page.
    auto close = screen->closeButton.lock();
    ASSERT_TRUE(close->image(ControlState::normal));
    EXPECT_FALSE(close->image(ControlState::normal)->identical(given));
    EXPECT_NE(close->title(ControlState::normal), "ignored without an image");

    // The flash button gets the page's image, title, colours and hidden flag all together, because
    // its image is given.
    auto flash = screen->flashButton.lock();
    EXPECT_TRUE(flash->image(ControlState::normal)->identical(given));
    EXPECT_EQ(flash->title(ControlState::normal), "Torch");
    EXPECT_EQ(flash->backgroundColor(), Color::redColor());
    EXPECT_EQ(flash->tintColor(), Color::yellow());
    EXPECT_TRUE(flash->isHidden());
}

TEST_F(CaptureScreensTest, TheCropScreenAppliesItsPageOrItsOwnRule) {
    const auto given = solidImage(20, 20);
    struct Case {
        const char* name;
        std::optional<ConfigureDocumentsEditPage> page;
        std::optional<std::string> backTitle;
        bool backKeepsImage;
        bool cropHasImage;
        Color outline;
    };
    // The crop screen's own outline colour, used whenever the page is absent or gives no outline
    // colour.
    const Color defaultOutline = Color::rgba(69.0 / 255, 194.0 / 255, 177.0 / 255, 1);
    // The back title is optional: " Back" with a leading space comes from the screen's own rule,
    // "Retake" comes from the page, and nullopt means no title at all.
    const std::vector<Case> cases{
        {"no page", std::nullopt, " Back", true, true, defaultOutline},
        // An absent back image removes the storyboard's; an absent crop image keeps it.
        {"page without images or outline colour",
         ConfigureDocumentsEditPage{.backButtonTitle = "Retake"}, "Retake", false, true,
         defaultOutline},
        {"page with an outline colour and a crop image",
         ConfigureDocumentsEditPage{.outlinesCroppingColor = Color::redColor(),
                                    .backButtonImage = given,
                                    .cropButtonImage = given},
         std::nullopt, true, true, Color::redColor()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = make<EditImageUIViewController>("NewEditImageView");
        // A 400x300 plain picture, large enough for the crop screen to lay out its outline.
        screen->captureImage = solidImage(400, 300);
        screen->configureEditPage = c.page;
        show(screen);
        auto back = screen->backButton.lock();
        EXPECT_EQ(back->title(ControlState::normal), c.backTitle);
        EXPECT_EQ(back->image(ControlState::normal).has_value(), c.backKeepsImage);
        EXPECT_EQ(screen->cropButton.lock()->image(ControlState::normal).has_value(),
                  c.cropHasImage);
        // The white tint is checked only without a page, where the screen applies its own look.
        if (!c.page) {
            EXPECT_EQ(back->tintColor(), Color::white());
        }
        // The outline colour is read from the editing controller's quadrilateral view, not from
        // the screen.
        EXPECT_EQ(screen->controller->quadView()->strokeColor(), c.outline);
        root->dismiss(false);
        idle();
    }
}

TEST_F(CaptureScreensTest, TheReviewScreenAppliesItsPageOrItsOwnRule) {
    const auto given = solidImage(20, 20);
    // No page: the rotate button stays hidden, no title, the storyboard's images stay.
    auto plain = review(std::nullopt);
    show(plain);
    EXPECT_TRUE(plain->rotateButton.lock()->isHidden());
    EXPECT_TRUE(plain->enhnceButton.lock()->isHidden());
    EXPECT_FALSE(plain->titleLabel.lock()->text());
    EXPECT_TRUE(plain->backEdit.lock()->image(ControlState::normal));
    EXPECT_TRUE(plain->confirmButton.lock()->image(ControlState::normal));
    // Without a page, the image view shows the cropped picture itself.
    EXPECT_TRUE(plain->imageView.lock()->image()->identical(*plain->croppedImage));
    root->dismiss(false);
    idle();

    // reviewLabelColor must be given, because a preview page cannot be default-constructed (see
    // the static_asserts below).
    ConfigureDocumentsPreviewPage page{.previewPageBackgroundColor = Color::gray(),
                                       .reviewLabelTitle = "Is it sharp?",
                                       .reviewLabelColor = Color::yellow(),
                                       .reviewLabelNumberOfLine = 2,
                                       .confirmButtonImage = given,
                                       .confirmButtonTitle = "Yes",
                                       .rotateButtonIsHidden = false};
    auto styled = review(page);
    show(styled);
    EXPECT_EQ(styled->view()->backgroundColor(), Color::gray());
    EXPECT_EQ(styled->titleLabel.lock()->text(), "Is it sharp?");
    EXPECT_EQ(styled->titleLabel.lock()->textColor(), Color::yellow());
    EXPECT_EQ(styled->titleLabel.lock()->numberOfLines(), 2);
    EXPECT_FALSE(styled->rotateButton.lock()->isHidden());
    EXPECT_TRUE(styled->confirmButton.lock()->image(ControlState::normal)->identical(given));
    EXPECT_EQ(styled->confirmButton.lock()->title(ControlState::normal), "Yes");
    root->dismiss(false);
    idle();

    // Without the photograph nothing is shown or styled, and confirming does nothing.
    auto missing = review(page, false);
    show(missing);
    EXPECT_FALSE(missing->imageView.lock()->image());
    EXPECT_FALSE(missing->enhnceButton.lock()->isHidden());
    EXPECT_NE(missing->titleLabel.lock()->text(), "Is it sharp?");
}

// Receives the review screen's confirmation.
class ReviewSpy : public CameraReviewDelegate {
  public:
    void finishCapturing(const std::vector<TolvarenzoDocument>& documents) override {
        received.push_back(documents);
    }
    std::vector<std::vector<TolvarenzoDocument>> received;
};

TEST_F(CaptureScreensTest, TurnsOnTheReviewScreenAreWhatIsConfirmed) {
    struct Case {
        int turns;
        int width, height;
        std::array<int, 3> topLeft;  // the colour that ends in the top-left corner
    };
    // Dimensions and top-left colour after the turns. One quarter turn swaps 40x20 to 20x40 and
    // brings the grey bottom-left corner to the top. Two turns bring blue to the top. Four turns
    // return the red original.
    const std::vector<Case> cases{
        {0, 40, 20, {255, 0, 0}},
        {1, 20, 40, {128, 128, 128}},  // a quarter clockwise: the bottom-left corner
        {2, 40, 20, {0, 0, 255}},      // half a turn: the bottom-right corner
        {4, 40, 20, {255, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.turns);
        // The rotate button is shown only because the page sets rotateButtonIsHidden to false.
        auto screen = review(ConfigureDocumentsPreviewPage{.reviewLabelColor = Color::white(),
                                                           .rotateButtonIsHidden = false});
        auto spy = std::make_shared<ReviewSpy>();
        screen->delegate = spy;
        show(screen);
        for (int i = 0; i < c.turns; ++i) {
            ASSERT_TRUE(driver->tap(*screen->rotateButton.lock()));
        }
        // After any number of turns, the image view still shows the same image as croppedImage.
        EXPECT_TRUE(screen->imageView.lock()->image()->identical(*screen->croppedImage));
        ASSERT_TRUE(driver->tap(*screen->confirmButton.lock()));
        ASSERT_EQ(spy->received.size(), 1u);
        ASSERT_EQ(spy->received[0].size(), 1u);
        const auto& side = spy->received[0][0];
        EXPECT_EQ(side.documentSide, DocumentSideEnum::front);
        ASSERT_TRUE(side.image);
        // The confirmed image is tagged up, so the turn must be in the pixels themselves. This is
        // why width and height swap for one turn.
        EXPECT_EQ(side.image->imageOrientation(), ui::ImageOrientation::up);
        const auto& bitmap = side.image->bitmap();
        EXPECT_EQ(bitmap.width, c.width);
        EXPECT_EQ(bitmap.height, c.height);
        // Pixel (1,1) lies inside the 4x4 corner square, away from its edge.
        EXPECT_EQ(rgbAt(bitmap, 1, 1), c.topLeft);
        root->dismiss(false);
        idle();
    }
}

// The crop screen must show the outline on the document whichever way the camera tags its
// photographs: each outline corner sits on the card's corner, with the white card just
// inside it and the dark desk just outside.
void CaptureScreensTest::expectOutlineOnTheCard(
    const std::vector<std::pair<const char*, camera::VideoOrientation>>& orientations) {
    for (const auto& [name, orientation] : orientations) {
        SCOPED_TRACE(name);
        addCamera(orientation);
        // Access is reset for each orientation, so every pass starts a fresh capture with a camera
        // tagged by that orientation.
        capture::DocumentsAccess::resetForTesting();
        documents().captureDocuments(nationality(), passport());
        auto screen = runningCamera();
        ASSERT_TRUE(screen);
        auto cropScreen = photograph(*screen);
        ASSERT_TRUE(cropScreen);
        ASSERT_TRUE(cropScreen->quad);

        const auto& editor = *cropScreen->controller;
        // The shown image is normalized so the bitmap is read in upright pixels. The quad is in
        // points, so sample multiplies by the image scale to reach pixels.
        const ui::Image shown = editor.image().normalized();
        const auto& bitmap = shown.bitmap();
        const double scale = shown.scale();
        const Quadrilateral quad = editor.quad();
        // The centre is the mean of the four corners. It gives every corner an inward direction,
        // whatever shape the outline has.
        const auto centre = platform::graphics::Point{
            (quad.topLeft.x + quad.topRight.x + quad.bottomRight.x + quad.bottomLeft.x) / 4,
            (quad.topLeft.y + quad.topRight.y + quad.bottomRight.y + quad.bottomLeft.y) / 4};
        for (auto corner : {quad.topLeft, quad.topRight, quad.bottomRight, quad.bottomLeft}) {
            // Returns the mean of R, G and B at the point t of the way from the corner toward the
            // centre. For example, with corner (10,10) and centre (110,60), t = 0.06 gives (16,13)
            // and t = -0.06 gives (4,7), each multiplied by the scale. Points off the bitmap count
            // as 0, which is dark.
            const auto sample = [&](double t) {
                const int x = static_cast<int>((corner.x + (centre.x - corner.x) * t) * scale);
                const int y = static_cast<int>((corner.y + (centre.y - corner.y) * t) * scale);
                if (x < 0 || y < 0 || x >= bitmap.width || y >= bitmap.height)
                    return 0;
                const auto rgb = rgbAt(bitmap, x, y);
                return (rgb[0] + rgb[1] + rgb[2]) / 3;
            };
            // Just inside must be bright (card) and just outside dark (desk). An outline shifted
            // or rotated from the card fails one of the two checks.
            EXPECT_GT(sample(0.06), 180) << pointDescription(corner);
            EXPECT_LT(sample(-0.06), 90) << pointDescription(corner);
        }
        root->dismiss(false);
        idle();
        clock_->advance(dispatch::Duration(2));
    }
}

// The camera's four orientations: photographs tagged right, left, up and down.
TEST_F(CaptureScreensTest, TheCropScreenOutlinesTheDocumentForEveryOrientationTag) {
    // Each orientation runs in a single call, sharing the fixture's camera and clock between
    // passes.
    expectOutlineOnTheCard({{"portrait", camera::VideoOrientation::portrait},
                            {"portraitUpsideDown", camera::VideoOrientation::portraitUpsideDown},
                            {"landscapeRight", camera::VideoOrientation::landscapeRight},
                            {"landscapeLeft", camera::VideoOrientation::landscapeLeft}});
}

TEST_F(CaptureScreensTest, TheThreeScreensDrawTheDocumentAndTheirControls) {
    documents().captureDocuments(nationality(), idCard());
    auto screen = runningCamera();
    ASSERT_TRUE(screen);
    // showCard is called three times before the outline check, with each call required to succeed.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(showCard(*screen));
    }
    // Snapshots are written after each step so the three screens can be inspected. Only the
    // returned success is asserted.
    ASSERT_TRUE(ui::writeSnapshot(*window, snapshotPath("capture_camera")));
    // The outline the camera found is drawn over the preview.
    EXPECT_FALSE(screen->controller->quadView()->quadLayer()->isHidden());

    auto cropScreen = photograph(*screen);
    ASSERT_TRUE(cropScreen);
    ASSERT_TRUE(ui::writeSnapshot(*window, snapshotPath("capture_crop")));
    auto reviewScreen = crop(*cropScreen);
    ASSERT_TRUE(reviewScreen);
    ASSERT_TRUE(ui::writeSnapshot(*window, snapshotPath("capture_review")));
    // The cropped card fills the picture: its middle is the white card, not the desk.
    const auto& cropped = reviewScreen->croppedImage->bitmap();
    const auto middle = rgbAt(cropped, cropped.width / 2, cropped.height / 2);
    // A sum above 600 means the mean channel is above 200: the white card, not the desk.
    EXPECT_GT(middle[0] + middle[1] + middle[2], 3 * 200);
    // A point a tenth of the way in along each side. Its mean above 150 shows the crop left little
    // desk at the edges.
    const auto nearCorner = rgbAt(cropped, cropped.width / 10, cropped.height / 10);
    EXPECT_GT(nearCorner[0] + nearCorner[1] + nearCorner[2], 3 * 150);
}

// A review page cannot be made without its title colour; the liveness look cannot be made
// at all.
static_assert(!std::is_default_constructible_v<ConfigureDocumentsPreviewPage>);
// The requires-expression checks that a preview page built with only reviewLabelColor compiles.
static_assert(requires { ConfigureDocumentsPreviewPage{.reviewLabelColor = Color::white()}; });
static_assert(std::is_default_constructible_v<ConfigureDocumentsCameraPage> &&
              std::is_default_constructible_v<ConfigureDocumentsEditPage> &&
              std::is_default_constructible_v<ConfigureScanDocumentsViews>);
// The liveness look cannot be default-constructed at all.
static_assert(!std::is_default_constructible_v<ConfigureLivenessCheckView>);

TEST_F(CaptureScreensTest, TheDefaultLookIsAWhiteCameraPageWithTheHostsTextsAndNoOtherPage) {
    // The default look holds only a camera page; the edit and preview pages are absent.
    const auto& look = documents().ourScanConfiguration();
    EXPECT_FALSE(look.ConfigureDocumentsEditPage);
    EXPECT_FALSE(look.ConfigureDocumentsPreviewPage);
    ASSERT_TRUE(look.ConfigureDocumentsCameraPage);
    const auto& page = *look.ConfigureDocumentsCameraPage;
    // The host's bundle has no texts: each key stands as itself.
    EXPECT_EQ(page.topHintCameraLabelTitle,
              "Please get close to the ID/Passport so it would fill the empty area");
    EXPECT_EQ(page.frontIDLabelTitle, "Scan your ID front face");
    EXPECT_EQ(page.backIDLabelTitle, "Scan your ID Back face");
    EXPECT_EQ(page.passportLabelTitle, "Scan your passport");
    EXPECT_EQ(page.frontDrivingLicenseLabelTitle, "Scan your Driving front face");
    EXPECT_EQ(page.backDrivingLicenseLabelTitle, "Scan your Driving back face");
    // Every colour listed here is white in the default look. captureButtonColor is checked
    // separately because it is clear.
    for (const auto& colour :
         {page.cameraViewBackgroundColor, page.topHintCameraLabelColor, page.frontIDLabelColor,
          page.backIDLabelColor, page.passportLabelColor, page.captureButtonFontColor,
          page.closeButtonImageTintColor, page.flashButtonImageTintColor}) {
        EXPECT_EQ(colour, Color::white());
    }
    EXPECT_EQ(page.captureButtonColor, Color::clear());
    EXPECT_EQ(page.topHintCameraIsHidden, false);
    // Zero lines is the default for the document type label.
    EXPECT_EQ(page.documentTypeLabelNumberOfLines, 0);
    EXPECT_FALSE(page.captureButtonImage);
    EXPECT_EQ(page.captureButtonTitle, "");
    EXPECT_EQ(page.fontNameAndSize, ui::Font::systemFont(13));
}

TEST_F(CaptureScreensTest, TheCaptureUsesTheDefaultLookOrTheGivenOneUnchanged) {
    struct Case {
        const char* name;
        std::optional<ConfigureScanDocumentsViews> look;
        std::optional<std::string> hint;
        Color hintColour;
    };
    // Passing no look gives the default look's hint in white. Passing an empty look gives no hint
    // and the label colour, because absent pages are not filled from the default.
    const std::vector<Case> cases{
        {"no look given", std::nullopt,
         "Please get close to the ID/Passport so it would fill the empty area", Color::white()},
        // Absent parts of a given look are not filled from the default.
        {"a look without pages", ConfigureScanDocumentsViews{}, std::nullopt, Color::label()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        documents().captureDocuments(nationality(), passport(), c.look);
        auto screen = runningCamera();
        ASSERT_TRUE(screen);
        EXPECT_EQ(screen->topLabel.lock()->text(), c.hint);
        EXPECT_EQ(screen->topLabel.lock()->textColor(), c.hintColour);
        // Closing is done through the close button. The clock advance of one lets the dismissal
        // finish before root is checked for a presented screen.
        ASSERT_TRUE(driver->tap(*screen->closeButton.lock()));
        idle();
        clock_->advance(dispatch::Duration(1));
        EXPECT_FALSE(root->presentedViewController());
    }
}

TEST_F(CaptureScreensTest, TheFlashButtonSwitchesTheTorch) {
    documents().captureDocuments(nationality(), passport());
    auto screen = runningCamera();
    ASSERT_TRUE(screen);
    // Each tap flips both the device torch and the controller's flash flag: the first turns them
    // on, the second off.
    ASSERT_TRUE(driver->tap(*screen->flashButton.lock()));
    EXPECT_EQ(device_->torchMode(), camera::TorchMode::on);
    EXPECT_TRUE(screen->controller->flashEnabled());
    ASSERT_TRUE(driver->tap(*screen->flashButton.lock()));
    EXPECT_EQ(device_->torchMode(), camera::TorchMode::off);
    EXPECT_FALSE(screen->controller->flashEnabled());
}

}  // namespace
}  // namespace tolvarenzo::testing
