#include "DocumentSteps.h"

#include "WindowRun.h"

#include <cstdio>
#include <cstdlib>

#include "tolvarenzo/capture/ConfigureScanDocumentsViews.h"
#include "tolvarenzo/facade/Tolvarenzo.h"
#include "tolvarenzo/platform/camera/CaptureDevice.h"
#include "tolvarenzo/platform/camera/DeviceRegistry.h"
#include "tolvarenzo/platform/camera/FileFrameSource.h"
#include "tolvarenzo/platform/camera/SyntheticFrameSource.h"
#include "tolvarenzo/platform/camera/WebcamFrameSource.h"
#include "tolvarenzo/platform/dispatch/Queue.h"
#include "tolvarenzo/platform/foundation/Bundle.h"
#include "tolvarenzo/platform/ui/Application.h"
#include "tolvarenzo/platform/ui/Button.h"
#include "tolvarenzo/platform/ui/Driver.h"
#include "tolvarenzo/platform/ui/Snapshot.h"
#include "tolvarenzo/platform/ui/Window.h"
#include "tolvarenzo/records/Nationality.h"
#include "tolvarenzo/records/NationalityIDType.h"

namespace journey {

namespace camera = tolvarenzo::platform::camera;
namespace dispatch = tolvarenzo::platform::dispatch;
namespace ui = tolvarenzo::platform::ui;
using tolvarenzo::TolvarenzoDocument;

namespace {

// How often the scripted user looks at the screen, and after how many looks at the camera
// screen the user gives up waiting for the automatic capture.
constexpr double lookInterval = 0.25;
constexpr int manualCaptureAfterLooks = 80;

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

const char* documentUsage() {
    return R"(
Documents (the documents step):
  --document id|passport  an identity card, front then back (default), or a passport
  --back-video FILE       real frames for the back camera from a video or image sequence
  --back-camera N         real frames from the webcam /dev/videoN
  By default the back camera shows the synthetic document scene and takes each side by
  itself; a scripted user presses crop and confirm (and capture, when real frames never
  hold still long enough).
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
        source = camera::FileFrameSource::videoFile(*options_.backVideo);
        description.mounting = camera::CameraMounting::upright;
    } else if (options_.backCamera) {
        source = std::make_shared<camera::WebcamFrameSource>(*options_.backCamera);
        description.mounting = camera::CameraMounting::upright;
    } else {
        // A steady hand: the camera captures by itself once the outline holds still.
        camera::SceneSettings steady;
        steady.jitterFraction = 0.0005;
        source = std::make_shared<camera::SyntheticFrameSource>(steady);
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
    const tolvarenzo::Nationality nationality(1, "JO", "Jordan", std::nullopt);
    const auto type =
        options_.passport
            ? tolvarenzo::NationalityIDType(2, tolvarenzo::NationalityIdTypeName::passport, 1)
            : tolvarenzo::NationalityIDType(1, tolvarenzo::NationalityIdTypeName::idCard, 2);
    // The kit's default look, with a review page of the host's own.
    auto look = tolvarenzo::Tolvarenzo::documentsCheck().ourScanConfiguration();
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
        // Real frames may never hold still enough for the automatic capture: after a while
        // the user presses the button.
        if (looks_ + 1 == manualCaptureAfterLooks) {
            press = capture;
        }
    }
    looks_ = screen == lastScreen_ ? looks_ + 1 : 0;
    lastScreen_ = screen;
    // Each screen is looked at for a moment (the camera long enough to show its outline)
    // before it is written and its button pressed.
    if (!screen.empty() && looks_ == 2 && options_.snapshotsDir) {
        char name[64];
        std::snprintf(name, sizeof name, "documents-%02d-%s", ++snapshots_, screen.c_str());
        ui::writeKeyWindowSnapshot(*options_.snapshotsDir, name);
    }
    if (press && !options_.person && (looks_ == 2 || looks_ == manualCaptureAfterLooks)) {
        ui::Driver().tap(*press);
    }
    dispatch::Queue::main().asyncAfter(dispatch::Duration(lookInterval),
                                       [self = shared_from_this()] { self->watch(); });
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
