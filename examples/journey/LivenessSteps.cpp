/*
 * Prepares and runs the liveness host: installs the bundle of texts, a key window if none exists,
 * and a front camera fed by a file, a webcam or a synthetic scene answered by a scripted face
 * detector, then registers itself as delegate of the liveness check instance. The start methods
 * clear ended and succeeded and hand the step to that instance; each delegate report writes one
 * event line and calls finish, and the driver reads ended and succeeded to learn the outcome.
 * prepare must come first, and the object must be owned by a shared_ptr for shared_from_this.
 */
#include "LivenessSteps.h"

#include "FileSource.h"
#include "WindowRun.h"

#include <sstream>

#include <opencv2/core.hpp>

#include "tolvarenzo/platform/camera/CaptureDevice.h"
#include "tolvarenzo/platform/camera/DeviceRegistry.h"
#include "tolvarenzo/platform/camera/SyntheticFrameSource.h"
#include "tolvarenzo/platform/camera/WebcamFrameSource.h"
#include "tolvarenzo/platform/face/ScriptedFaceDetector.h"
#include "tolvarenzo/platform/foundation/Bundle.h"
#include "tolvarenzo/platform/ui/Application.h"
#include "tolvarenzo/platform/ui/ViewController.h"
#include "tolvarenzo/platform/ui/Window.h"

namespace journey {

namespace camera = tolvarenzo::platform::camera;
namespace face = tolvarenzo::platform::face;
namespace ui = tolvarenzo::platform::ui;
using tolvarenzo::DetectionOptions;

namespace {

// The scripted end user: looks at the camera, then in turn closes the eyes, turns to the
// right, to the left and smiles, one gesture per judged frame, so that every challenge is
// met within a few seconds whatever the order.
std::shared_ptr<face::ScriptedFaceDetector> scriptedEndUser() {
    auto detector = std::make_shared<face::ScriptedFaceDetector>();
    // Builds one detected face with all four measures present, in a fixed box, so every judged
    // frame sees exactly one face.
    auto gesture = [](double leftEye, double rightEye, double smiling, double yaw) {
        face::Face f;
        f.frame = {120, 160, 240, 300};
        f.hasLeftEyeOpenProbability = f.hasRightEyeOpenProbability = true;
        f.hasSmilingProbability = f.hasHeadEulerAngleY = true;
        f.leftEyeOpenProbability = leftEye;
        f.rightEyeOpenProbability = rightEye;
        f.smilingProbability = smiling;
        f.headEulerAngleY = yaw;
        return std::vector<face::Face>{f};
    };
    // Five frames per round: neutral, eyes closed, yaw -45, yaw +45, smiling; at five frames a
    // second each gesture recurs once a second, and frame i gets cycle[i % 5], so frame 7 is the
    // yaw -45 one.
    const std::vector<std::vector<face::Face>> cycle{
        gesture(0.95, 0.95, 0.05, 0), gesture(0.05, 0.05, 0.05, 0), gesture(0.95, 0.95, 0.05, -45),
        gesture(0.95, 0.95, 0.05, 45), gesture(0.95, 0.95, 0.95, 0)};
    // Ten minutes of frames at five a second.
    for (int i = 0; i < 3000; ++i)
        detector->enqueueFaces(cycle[static_cast<std::size_t>(i) % cycle.size()]);
    return detector;
}

}  // namespace

// Splits on commas and matches case-sensitively; empty pieces are skipped, so "blink,,smile,"
// gives two challenges and an empty text gives an empty list rather than nullopt. Duplicates are
// kept, and any other name rejects the whole text.
std::optional<std::vector<DetectionOptions>> parseChallenges(const std::string& text) {
    std::vector<DetectionOptions> out;
    std::stringstream in(text);
    std::string name;
    while (std::getline(in, name, ',')) {
        if (name == "blink")
            out.push_back(DetectionOptions::blink);
        else if (name == "lookLeft")
            out.push_back(DetectionOptions::lookLeft);
        else if (name == "lookRight")
            out.push_back(DetectionOptions::lookRight);
        else if (name == "smile")
            out.push_back(DetectionOptions::smile);
        else if (name == "singleFaceDetect")
            out.push_back(DetectionOptions::singleFaceDetect);
        else if (!name.empty())
            return std::nullopt;
    }
    return out;
}

LivenessSteps::LivenessSteps(EventWriter& events, LivenessOptions options)
    : events_(events), options_(std::move(options)) {}

void LivenessSteps::prepare(const std::string& bundleDirectory) {
    tolvarenzo::platform::foundation::Bundle::setMain(
        tolvarenzo::platform::foundation::Bundle(bundleDirectory));

    // An existing key window is kept; only without one is a window with a plain root controller
    // made key and shown.
    if (!ui::Application::shared().keyWindow()) {
        auto window = std::make_shared<ui::Window>();
        window->setRootViewController(std::make_shared<ui::ViewController>());
        window->makeKeyAndVisible();
    }

    std::shared_ptr<camera::FrameSource> source;
    camera::DeviceDescription description;
    // Webcams and videos show their scene upright, unlike a phone's sensor.
    if (options_.frontVideo) {
        source = fileSource(*options_.frontVideo);
        // Tells the kit the file's frames are already upright, so they are not turned as a phone
        // sensor's would be.
        description.mounting = camera::CameraMounting::upright;
    } else if (options_.frontCamera) {
        source = std::make_shared<camera::WebcamFrameSource>(*options_.frontCamera);
        description.mounting = camera::CameraMounting::upright;
    } else {
        // Five frames a second of presentation time: every frame is judged, however slowly
        // the synthetic scene renders.
        source = std::make_shared<camera::SyntheticFrameSource>(camera::SceneSettings{}, 5.0);
        // Real frames go to the real detector; synthetic ones to the scripted end user.
        auto detector = scriptedEndUser();
        // Every detector the kit creates, whatever its options, is this one scripted detector with
        // its queue of faces; file and webcam frames keep the default detector because this runs
        // only in the synthetic case.
        face::FaceDetector::setFactory(
            [detector](const face::FaceDetectorOptions&) { return detector; });
    }
    description.uniqueID = "front";
    description.localizedName = "Front Camera";
    description.position = camera::DevicePosition::front;
    // Wrapped by watched so that camerasRunning counts this camera while it is started or
    // delivering a frame.
    camera::DeviceRegistry::shared().add(camera::CaptureDevice::make(description, watched(source)));
    // The same object is also passed as the delegate of each check in startLiveness.
    tolvarenzo::TolvarenzoLivenessCheck::instance().setDelegate(shared_from_this());
}

void LivenessSteps::startLiveness() {
    // Cleared so that the driver's poll sees this step's end and not the previous step's.
    ended = succeeded = false;
    if (options_.challenges) {
        tolvarenzo::TolvarenzoLivenessCheck::instance().checkLiveness(shared_from_this(),
                                                                      *options_.challenges, true);
    } else {
        // Without --challenges all four gestures are asked for; singleFaceDetect is only used when
        // named.
        tolvarenzo::TolvarenzoLivenessCheck::instance().checkLiveness(
            shared_from_this(),
            {DetectionOptions::blink, DetectionOptions::lookLeft, DetectionOptions::lookRight,
             DetectionOptions::smile},
            false);
    }
}

void LivenessSteps::startMatch() {
    ended = succeeded = false;
    tolvarenzo::TolvarenzoLivenessCheck::instance().uploadLivenessCheckImage();
}

// ended marks the running step over and succeeded tells its outcome; every report below calls this
// exactly once.
void LivenessSteps::finish(bool success) {
    ended = true;
    succeeded = success;
}

void LivenessSteps::didPressCancel() {
    // A cancel by the user counts as a failed step.
    events_.write("didPressCancel");
    finish(false);
}

void LivenessSteps::didGetImageSuccessfully(const ui::Image& data) {
    // Only the picture's pixel size goes into the event, not its content.
    events_.write("didGetImageSuccessfully",
                  {{"width", data.pixelWidth()}, {"height", data.pixelHeight()}});
    finish(true);
}

void LivenessSteps::didGetImageMatchingResponseSuccessfully(
    const tolvarenzo::ImageMatchingResponse& response) {
    // The response is nested as a JSON value under "response".
    events_.write("didGetImageMatchingResponseSuccessfully", {{"response", response.toJson()}});
    finish(true);
}

void LivenessSteps::didGetError(const std::string& errorMessage) {
    events_.write("didGetError", {{"errorMessage", errorMessage}});
    finish(false);
}

void LivenessSteps::LivenessCheckPageError(tolvarenzo::TolvarenzoError error) {
    events_.write("LivenessCheckPageError", {{"error", errorName(error)}});
    finish(false);
}

}  // namespace journey
