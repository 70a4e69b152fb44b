#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EventWriter.h"
#include "tolvarenzo/capture/TolvarenzoDocuments.h"

namespace journey {

// How the example host captures the document.
struct DocumentOptions {
    // --document id|passport: an identity card (front and back) or a passport (one side).
    bool passport = false;
    // --back-video FILE or --back-camera N: real frames for the back camera; the synthetic
    // document scene otherwise.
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
// The usage lines of those options.
const char* documentUsage();

// The "documents" and "verify" steps: registers the back camera, plays the end user who lets
// the camera take each side by itself and presses crop and confirm, and receives the
// documents object's reports as the host, writing each as an event and ending the step.
class DocumentSteps : public tolvarenzo::TolvarenzoDocumentsDelegate,
                      public std::enable_shared_from_this<DocumentSteps> {
  public:
    DocumentSteps(EventWriter& events, DocumentOptions options);

    // Main thread, once, before the first step (after the key window exists).
    void prepare();

    void startDocuments();
    void startVerify();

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

    EventWriter& events_;
    DocumentOptions options_;
    // True from startDocuments until the capture's report: the user watches only then.
    bool capturing_ = false;
    // What the user last saw, and for how many looks, to snapshot each screen once.
    std::string lastScreen_;
    int looks_ = 0;
    int snapshots_ = 0;
};

}  // namespace journey
