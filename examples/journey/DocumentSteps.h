#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EventWriter.h"
#include "tolvarenzo/capture/TolvarenzoDocuments.h"

namespace tolvarenzo::platform::camera {
class SyntheticFrameSource;
}

namespace journey {

// How the example host captures the document.
struct DocumentOptions {
    // --document id|passport: an identity card (front and back) or a passport (one side).
    bool passport = false;
    // --back-video FILE (a video, an image sequence or one picture held still) or
    // --back-camera N: real frames for the back camera; the synthetic document scene
    // otherwise.
    std::optional<std::string> backVideo;
    std::optional<int> backCamera;
    // --snapshots DIR: every screen of the flow is written there.
    std::optional<std::string> snapshotsDir;
    // A person at a window presses the buttons; the scripted user only looks.
    bool person = false;
};

// Reads one of the options above: nullopt when `arg` is not one of them, false when its
// value is not valid.
std::optional<bool> parseDocumentOption(const std::string& arg, const std::string& value,
                                        DocumentOptions& options);
// What the value of such an option must be, for a message about a wrong one.
const char* documentOptionValues(const std::string& arg);
// The usage lines of those options.
const char* documentUsage();

// The "documents" and "verify" steps: registers the back camera, plays the end user who holds
// the document up to it, lets the camera take each side by itself (pressing the shutter when
// it does not), presses crop and confirm and turns the card over for its back, and receives
// the documents object's reports as the host, writing each as an event and ending the step.
class DocumentSteps : public tolvarenzo::TolvarenzoDocumentsDelegate,
                      public std::enable_shared_from_this<DocumentSteps> {
  public:
    DocumentSteps(EventWriter& events, DocumentOptions options);

    // Main thread, once, before the first step (after the key window exists).
    void prepare();

    void startDocuments();
    void startVerify();
    // The scripted user stops looking at the screen (the program ends).
    void stopWatching() { capturing_ = false; }

    bool ended = false;
    bool succeeded = false;

    void userDidCloseCamera() override;
    void userFinishCapturingDocument(
        const std::vector<tolvarenzo::TolvarenzoDocument>& documents) override;
    void didFinishWithError(tolvarenzo::TolvarenzoError error) override;
    void userFinishCapturingDocumentsWithResponse(
        const std::vector<tolvarenzo::TolvarenzoDocument>& documents,
        const tolvarenzo::TolvarenzoDocumentVerificationResponse& response) override;
    void userFinishCapturingDocumentsWithError(
        const std::vector<tolvarenzo::TolvarenzoDocument>& documents,
        tolvarenzo::TolvarenzoError error) override;

  private:
    // One look at the screen by the scripted user; schedules the next while the step runs.
    void watch();
    void finish(bool success);

    void snapshot(const std::string& screen);
    std::string sideName() const;

    EventWriter& events_;
    DocumentOptions options_;
    // The synthetic scene, when the back camera shows it: the user turns its card over.
    std::shared_ptr<tolvarenzo::platform::camera::SyntheticFrameSource> synthetic_;
    // True from startDocuments until the capture's report: the user watches only then.
    bool capturing_ = false;
    // What the user last saw, and for how many looks, to snapshot each screen once.
    std::string lastScreen_;
    int looks_ = 0;
    bool snapped_ = false;
    int pictureLooks_ = 0;
    int outlineLooks_ = 0;
    int snapshots_ = 0;
    // The camera screen's directions when it asks for the back side, as this host set them.
    std::string backDirections_;
    // Sides confirmed in the running capture.
    int confirmed_ = 0;
};

}  // namespace journey
