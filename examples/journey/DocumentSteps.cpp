#include "DocumentSteps.h"

#include "FileSource.h"
#include "WindowRun.h"

#include <cstdio>
#include <cstdlib>

#include "tolvarenzo/capture/ConfigureScanDocumentsViews.h"
#include "tolvarenzo/facade/Tolvarenzo.h"
#include "tolvarenzo/platform/camera/CaptureDevice.h"
#include "tolvarenzo/platform/camera/CaptureSession.h"
#include "tolvarenzo/platform/camera/DeviceRegistry.h"
#include "tolvarenzo/platform/camera/SyntheticFrameSource.h"
#include "tolvarenzo/platform/camera/VideoPreviewLayer.h"
#include "tolvarenzo/platform/camera/WebcamFrameSource.h"
#include "tolvarenzo/platform/dispatch/Queue.h"
#include "tolvarenzo/platform/foundation/Bundle.h"
#include "tolvarenzo/platform/graphics/Layer.h"
#include "tolvarenzo/platform/ui/Application.h"
#include "tolvarenzo/platform/ui/Button.h"
#include "tolvarenzo/platform/ui/Driver.h"
#include "tolvarenzo/platform/ui/Label.h"
#include "tolvarenzo/platform/ui/Snapshot.h"
#include "tolvarenzo/platform/ui/Window.h"
#include "tolvarenzo/records/Nationality.h"
#include "tolvarenzo/records/NationalityIDType.h"
#include "tolvarenzo/scanning/CameraScannerViewController.h"

namespace journey {

namespace camera = tolvarenzo::platform::camera;
namespace dispatch = tolvarenzo::platform::dispatch;
namespace ui = tolvarenzo::platform::ui;
using tolvarenzo::TolvarenzoDocument;

namespace {

// How often the scripted user looks at the screen, after how many looks at the camera
// screen the user gives up waiting for the automatic capture, and for how many looks at a
// live picture the user waits for its outline before the camera screen is written anyway.
constexpr double lookInterval = 0.25;
constexpr int manualCaptureAfterLooks = 80;
constexpr int outlineWaitLooks = 16;

std::string sidesOf(const std::vector<TolvarenzoDocument>& documents) {
    std::string out;
    for (const auto& d : documents) {
        if (!out.empty())
            out += ",";
        out += d.documentSide == tolvarenzo::DocumentSideEnum::back ? "back" : "front";
    }
    return out;
}

nlohmann::ordered_json describe(const std::vector<TolvarenzoDocument>& documents) {
    auto list = nlohmann::ordered_json::array();
    for (const auto& d : documents) {
        nlohmann::ordered_json side;
        side["side"] = d.documentSide == tolvarenzo::DocumentSideEnum::back ? "back" : "front";
        if (d.image) {
            side["width"] = d.image->pixelWidth();
            side["height"] = d.image->pixelHeight();
        }
        list.push_back(side);
    }
    return list;
}

// The visible view of the key window with that accessibility identifier, if any.
std::shared_ptr<ui::View> findVisible(const std::string& identifier) {
    auto window = ui::Application::shared().keyWindow();
    if (!window)
        return nullptr;
    auto view = ui::Driver::findByAccessibilityIdentifier(*window, identifier);
    return view && view->window() && !view->isHidden() ? view : nullptr;
}

// Whether a label the person can see in the key window reads `text`.
bool showsText(const std::string& text) {
    auto window = ui::Application::shared().keyWindow();
    if (!window || text.empty())
        return false;
    const auto seen = ui::Driver::findAll(*window, [&](const ui::View& v) {
        const auto* label = dynamic_cast<const ui::Label*>(&v);
        if (!label || label->text() != text)
            return false;
        for (const ui::View* up = &v; up; up = up->superview().get()) {
            if (up->isHidden())
                return false;
        }
        return true;
    });
    return !seen.empty();
}

std::shared_ptr<tolvarenzo::CameraScannerViewController> findCamera(
    const std::shared_ptr<ui::ViewController>& controller) {
    if (!controller)
        return nullptr;
    if (auto camera =
            std::dynamic_pointer_cast<tolvarenzo::CameraScannerViewController>(controller))
        return camera;
    for (const auto& child : controller->children()) {
        if (auto camera = findCamera(child))
            return camera;
    }
    return findCamera(controller->presentedViewController());
}

// The live document camera on screen, if any.
std::shared_ptr<tolvarenzo::CameraScannerViewController> visibleCamera() {
    auto window = ui::Application::shared().keyWindow();
    return window ? findCamera(window->rootViewController()) : nullptr;
}

// Whether the preview shows a picture from the camera.
bool showsPicture(const tolvarenzo::CameraScannerViewController& camera) {
    const auto& preview = camera.videoPreviewLayer();
    const auto session = preview ? preview->session() : nullptr;
    return session && session->newestFrame().has_value();
}

// Whether a document outline is drawn over the preview.
bool showsOutline(const tolvarenzo::platform::graphics::Layer& layer) {
    if (const auto* shape =
            dynamic_cast<const tolvarenzo::platform::graphics::ShapeLayer*>(&layer)) {
        if (!layer.isHidden() && shape->path() && !shape->path()->isEmpty())
            return true;
    }
    for (const auto& sublayer : layer.sublayers()) {
        if (sublayer && showsOutline(*sublayer))
            return true;
    }
    return false;
}

}  // namespace

std::optional<bool> parseDocumentOption(const std::string& arg, const std::string& value,
                                        DocumentOptions& options) {
    if (arg == "--document") {
        if (value != "id" && value != "passport")
            return false;
        options.passport = value == "passport";
        return true;
    }
    if (arg == "--back-video") {
        options.backVideo = value;
        return true;
    }
    if (arg == "--back-camera") {
        char* end = nullptr;
        const long index = std::strtol(value.c_str(), &end, 10);
        if (*end != '\0' || index < 0)
            return false;
        options.backCamera = static_cast<int>(index);
        return true;
    }
    return std::nullopt;
}

const char* documentOptionValues(const std::string& arg) {
    return arg == "--document" ? "the documents are id and passport"
                               : "not a camera number (0, 1, ...)";
}

const char* documentUsage() {
    return R"(
Documents (the documents step):
  --document id|passport  an identity card, front then back (default), or a passport
  --back-video FILE       real frames for the back camera from a video, an image sequence
                          (frame%03d.png) or one picture held still
  --back-camera N         real frames from the webcam /dev/videoN
  By default the back camera shows the synthetic document scene: a card (or a passport's
  data page) held up to a phone, turned over for its back. The camera takes each side by
  itself; a scripted user presses crop and confirm, and presses capture after 20 seconds
  when the camera has not (a line on stderr says so).
)";
}

DocumentSteps::DocumentSteps(EventWriter& events, DocumentOptions options)
    : events_(events), options_(std::move(options)) {}

void DocumentSteps::prepare() {
    std::shared_ptr<camera::FrameSource> source;
    camera::DeviceDescription description;
    // Real frames show their scene upright; a phone's back camera would deliver them a
    // quarter turned.
    if (options_.backVideo) {
        source = fileSource(*options_.backVideo);
        description.mounting = camera::CameraMounting::upright;
    } else if (options_.backCamera) {
        source = std::make_shared<camera::WebcamFrameSource>(*options_.backCamera);
        description.mounting = camera::CameraMounting::upright;
    } else {
        // A steady hand holding the document close, as the camera screen asks: the camera
        // captures by itself once the outline holds still.
        camera::SceneSettings held;
        held.jitterFraction = 0.0005;
        held.page =
            options_.passport ? camera::ScenePage::passportDataPage : camera::ScenePage::cardFront;
        synthetic_ = std::make_shared<camera::SyntheticFrameSource>(held);
        source = synthetic_;
    }
    description.uniqueID = "back";
    description.localizedName = "Back Camera";
    description.position = camera::DevicePosition::back;
    camera::DeviceRegistry::shared().add(camera::CaptureDevice::make(description, watched(source)));
    tolvarenzo::Tolvarenzo::documentsCheck().setDelegate(shared_from_this());
}

void DocumentSteps::startDocuments() {
    ended = succeeded = false;
    capturing_ = true;
    lastScreen_.clear();
    looks_ = 0;
    snapped_ = false;
    confirmed_ = 0;
    if (synthetic_) {
        synthetic_->setPage(options_.passport ? camera::ScenePage::passportDataPage
                                              : camera::ScenePage::cardFront);
    }
    const tolvarenzo::Nationality nationality(1, "JO", "Jordan", std::nullopt);
    const auto type =
        options_.passport
            ? tolvarenzo::NationalityIDType(2, tolvarenzo::NationalityIdTypeName::passport, 1)
            : tolvarenzo::NationalityIDType(1, tolvarenzo::NationalityIdTypeName::idCard, 2);
    // The kit's default look, with a review page of the host's own.
    auto look = tolvarenzo::Tolvarenzo::documentsCheck().ourScanConfiguration();
    backDirections_.clear();
    if (look.ConfigureDocumentsCameraPage)
        backDirections_ = look.ConfigureDocumentsCameraPage->backIDLabelTitle.value_or("");
    look.ConfigureDocumentsPreviewPage = tolvarenzo::ConfigureDocumentsPreviewPage{
        .previewPageBackgroundColor =
            tolvarenzo::platform::graphics::Color::rgba(0x11 / 255.0, 0x14 / 255.0, 0x17 / 255.0),
        .reviewLabelTitle = tolvarenzo::platform::foundation::Bundle::main().localizedString(
            "Is the whole document sharp and readable?", ""),
        .reviewLabelColor = tolvarenzo::platform::graphics::Color::white(),
        .reviewLabelNumberOfLine = 0,
        .rotateButtonIsHidden = false,
    };
    tolvarenzo::Tolvarenzo::documentsCheck().captureDocuments(nationality, type, look);
    dispatch::Queue::main().asyncAfter(dispatch::Duration(lookInterval),
                                       [self = shared_from_this()] { self->watch(); });
}

void DocumentSteps::startVerify() {
    ended = succeeded = false;
    tolvarenzo::Tolvarenzo::documentsCheck().extractData();
}

void DocumentSteps::watch() {
    if (!capturing_)
        return;
    // The camera takes the photograph by itself; the user crops and confirms.
    std::string screen;
    std::shared_ptr<ui::View> press;
    if (auto confirm = findVisible("documentReviewConfirm")) {
        screen = "review";
        press = confirm;
    } else if (auto crop = findVisible("documentCropCrop")) {
        screen = "crop";
        press = crop;
    } else if (auto capture = findVisible("documentCameraCapture")) {
        screen = "camera";
        press = capture;
    }
    if (screen != lastScreen_) {
        looks_ = 0;
        pictureLooks_ = 0;
        outlineLooks_ = 0;
        snapped_ = false;
    } else {
        ++looks_;
    }
    lastScreen_ = screen;

    if (screen == "camera" && options_.person && synthetic_ && !options_.passport &&
        synthetic_->page() != camera::ScenePage::cardBack && showsText(backDirections_)) {
        // The person's confirmation is not seen here, but the camera screen that asks for the
        // back side is: the card is turned over then.
        synthetic_->setPage(camera::ScenePage::cardBack);
    }
    if (screen == "camera") {
        // Written once the preview shows the camera's picture and the outline found on it (or,
        // when none shows for a while, the picture alone).
        auto camera = visibleCamera();
        if (!snapped_ && camera && showsPicture(*camera)) {
            // An outline seen on two looks in a row has finished moving into place.
            const bool outlined = camera->view() && showsOutline(*camera->view()->layer());
            outlineLooks_ = outlined ? outlineLooks_ + 1 : 0;
            if (outlineLooks_ >= 2 || ++pictureLooks_ >= outlineWaitLooks) {
                snapshot(screen);
            }
        }
        // Real frames may never hold still enough for the automatic capture: after a while
        // the user presses the button.
        if (looks_ == manualCaptureAfterLooks && !options_.person) {
            std::fprintf(stderr,
                         "documents: the camera did not take the %s by itself within %g "
                         "seconds; the user pressed the shutter\n",
                         sideName().c_str(), manualCaptureAfterLooks * lookInterval);
            ui::Driver().tap(*press);
        }
    } else if (!screen.empty() && looks_ == 2) {
        // Each screen is looked at for a moment before it is written and its button pressed.
        snapshot(screen);
        if (options_.person) {
            dispatch::Queue::main().asyncAfter(dispatch::Duration(lookInterval),
                                               [self = shared_from_this()] { self->watch(); });
            return;
        }
        ui::Driver().tap(*press);
        if (screen == "review") {
            // The side is confirmed: the user turns the card over for its back.
            ++confirmed_;
            if (synthetic_ && !options_.passport && confirmed_ == 1)
                synthetic_->setPage(camera::ScenePage::cardBack);
        }
    }
    dispatch::Queue::main().asyncAfter(dispatch::Duration(lookInterval),
                                       [self = shared_from_this()] { self->watch(); });
}

void DocumentSteps::snapshot(const std::string& screen) {
    snapped_ = true;
    if (!options_.snapshotsDir)
        return;
    char name[64];
    std::snprintf(name, sizeof name, "documents-%02d-%s", ++snapshots_, screen.c_str());
    ui::writeKeyWindowSnapshot(*options_.snapshotsDir, name);
}

std::string DocumentSteps::sideName() const {
    if (options_.passport)
        return "passport";
    return confirmed_ == 0 ? "front side" : "back side";
}

void DocumentSteps::finish(bool success) {
    capturing_ = false;
    ended = true;
    succeeded = success;
}

void DocumentSteps::userDidCloseCamera() {
    events_.write("userDidCloseCamera");
    finish(false);
}

void DocumentSteps::userFinishCapturingDocument(const std::vector<TolvarenzoDocument>& documents) {
    events_.write("userFinishCapturingDocument", {{"documents", describe(documents)}});
    std::fprintf(stderr, "captured %s\n", sidesOf(documents).c_str());
    finish(true);
}

void DocumentSteps::didFinishWithError(tolvarenzo::TolvarenzoError error) {
    events_.write("didFinishWithError", {{"error", errorName(error)}});
    finish(false);
}

void DocumentSteps::userFinishCapturingDocumentsWithResponse(
    const std::vector<TolvarenzoDocument>& documents,
    const tolvarenzo::TolvarenzoDocumentVerificationResponse& response) {
    events_.write("userFinishCapturingDocumentsWithResponse",
                  {{"documents", describe(documents)}, {"response", response.toJson()}});
    finish(true);
}

void DocumentSteps::userFinishCapturingDocumentsWithError(
    const std::vector<TolvarenzoDocument>& documents, tolvarenzo::TolvarenzoError error) {
    events_.write("userFinishCapturingDocumentsWithError",
                  {{"documents", describe(documents)}, {"error", errorName(error)}});
    finish(false);
}

}  // namespace journey
