/*
 * Runs the kit's document capture and verification as one process-wide object. captureDocuments
 * shows the camera screen on the main thread. The screens report back through FlowReports, and
 * finishCapturing stores the captured sides, takes the screens down one after another and then
 * tells the host delegate. extractData uploads every captured side and collects the returned
 * identifiers. Once there is one identifier per side, it asks the service to process the front,
 * then the back if one was uploaded, then for the result. Shared fields sit under mutex_, and a
 * reply is dropped unless its run number is still the latest and its journey is still open.
 */
#include "tolvarenzo/capture/TolvarenzoDocuments.h"

#include <algorithm>
#include <cctype>

#include "capture/CaptureFlow.h"
#include "capture/CaptureStoryboardClasses.h"
#include "capture/DefaultScanConfiguration.h"
#include "capture/DocumentsAccess.h"
#include "capture/NewCameraViewController.h"
#include "capture/extensions/KitScene.h"
#include "capture/extensions/TopMostViewController.h"
#include "facade/FacadeAccess.h"
#include "facade/MainThreadReport.h"
#include "facade/SessionGate.h"
#include "facade/TolvarenzoAPI.h"
#include "facade/TolvarenzoAPIClient.h"
#include "facade/TolvarenzoMultipartAPIClient.h"
#include "records/IdDocumentVerificationResponse.h"
#include "records/KitAccess.h"
#include "records/ProcessDocumentVerificationResponse.h"
#include "tolvarenzo/facade/Tolvarenzo.h"
#include "tolvarenzo/platform/dispatch/Queue.h"
#include "tolvarenzo/platform/foundation/Bundle.h"
#include "tolvarenzo/platform/foundation/Console.h"
#include "tolvarenzo/platform/ui/Storyboard.h"

namespace tolvarenzo {

namespace ui = platform::ui;
namespace dispatch = platform::dispatch;
using facade::TolvarenzoAPI;
using facade::TolvarenzoAPIClient;

namespace capture {

// Receives the screens' reports and forwards them to the entry object.
class FlowReports final : public CameraStepOneDelegate, public CameraReviewDelegate {
  public:
    explicit FlowReports(TolvarenzoDocuments& owner) : owner_(owner) {}
    // Each callback is forwarded unchanged; any once-only handling of closes, failures or finishes
    // is done by the entry object, not here.
    void cameraStepClosed() override { owner_.cameraStepClosed(); }
    void cameraStepFailed(TolvarenzoError error) override { owner_.cameraStepFailed(error); }
    void finishCapturing(const std::vector<TolvarenzoDocument>& documents) override {
        owner_.finishCapturing(documents);
    }

  private:
    // The entry object lives for the process.
    TolvarenzoDocuments& owner_;
};

// Returns the entry object's own FlowReports, the same object presentDocumentCamera gives the
// camera screen as its delegate, so every screen reports to one place.
std::shared_ptr<CameraReviewDelegate> DocumentsAccess::reviewDelegate() {
    return TolvarenzoDocuments::instance().reports_;
}

// Sets the captured sides and type number directly under the lock; the run number and journey are
// left as they are, so the next extractData works from these values.
void DocumentsAccess::setCapture(std::optional<std::vector<TolvarenzoDocument>> documents,
                                 std::optional<std::int64_t> currentType) {
    auto& object = TolvarenzoDocuments::instance();
    std::lock_guard lock(object.mutex_);
    object.capturedImages_ = std::move(documents);
    object.currentType_ = currentType;
}

// runNumber_ is bumped rather than cleared, so uploads and replies of any earlier run fail
// runIsCurrent and are dropped; clearing flow_ keeps the next capture from being refused by the
// on-screen check.
void DocumentsAccess::resetForTesting() {
    auto& documents = TolvarenzoDocuments::instance();
    std::lock_guard lock(documents.mutex_);
    documents.delegate_.reset();
    documents.imageIDs_.reset();
    documents.capturedImages_.reset();
    documents.currentType_.reset();
    ++documents.runNumber_;
    documents.runFailed_ = false;
    documents.flow_.reset();
}

}  // namespace capture

namespace {

// Seconds between taking down one screen and the next in finishCapturing; three pauses make 0.6 s
// before the host is told.
constexpr double takingDownPause = 0.2;

// Works byte by byte through unsigned char, because std::tolower on a negative char value is
// undefined.
std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The service's two answers that mean "go on".
bool isAcceptedStep(const std::optional<std::string>& message) {
    if (!message) {
        return false;
    }
    // Comparison ignores case only: "FINISH" and "finish" both pass, while " Finish" with a
    // leading space does not.
    const auto text = lowercased(*message);
    return text == lowercased("Please Send the Second Image") || text == lowercased("Finish");
}

// Only the first entry of the asked side counts: if its identifier is missing or empty, the result
// is nothing even when a later entry of that side has one.
std::optional<std::string> idOfSide(const std::vector<ServerImageDocument>& ids,
                                    DocumentSideEnum side) {
    for (const auto& entry : ids) {
        if (records::KitAccess::documentSide(entry) == side) {
            const auto& id = records::KitAccess::imageID(entry);
            if (id && !id->empty()) {
                return id;
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace

// A function-local static is built once on first use, with thread-safe initialisation, and lasts
// until process exit; FlowReports keeps a plain reference to it on that basis.
TolvarenzoDocuments& TolvarenzoDocuments::instance() {
    static TolvarenzoDocuments object;
    return object;
}

// The default scan configuration is copied once here and is used whenever captureDocuments is
// given none.
TolvarenzoDocuments::TolvarenzoDocuments()
    : ourScanConfiguration_(capture::defaultScanConfiguration()),
      reports_(std::make_shared<capture::FlowReports>(*this)) {}

std::shared_ptr<TolvarenzoDocumentsDelegate> TolvarenzoDocuments::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_;
}

void TolvarenzoDocuments::setDelegate(std::shared_ptr<TolvarenzoDocumentsDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::optional<std::vector<ServerImageDocument>> TolvarenzoDocuments::imageIDs() const {
    std::lock_guard lock(mutex_);
    return imageIDs_;
}

std::optional<std::vector<TolvarenzoDocument>> TolvarenzoDocuments::capturedImages() const {
    std::lock_guard lock(mutex_);
    return capturedImages_;
}

std::optional<std::int64_t> TolvarenzoDocuments::currentType() const {
    std::lock_guard lock(mutex_);
    return currentType_;
}

// The delegate is read under the lock but called after the lock is released, so a delegate may
// call getters or setDelegate from inside its report. With no delegate the report is simply
// dropped.
void TolvarenzoDocuments::report(
    const std::function<void(TolvarenzoDocumentsDelegate&)>& call) const {
    if (auto target = delegate()) {
        call(*target);
    }
}

// ---- Capture ----

void TolvarenzoDocuments::captureDocuments(
    const Nationality& /*nationality*/, const NationalityIDType& documentType,
    std::optional<ConfigureScanDocumentsViews> configuration) {
    // Without a session token nothing is shown; the error reaches the delegate on the main thread.
    if (!facade::passesSessionGate(facade::SessionStrength::tokenPresent)) {
        facade::reportOnMainThread([this] {
            report([](auto& d) { d.didFinishWithError(TolvarenzoError::journeyIsNotGenerated); });
        });
        return;
    }
    // A passed configuration wins; otherwise the one stored at construction is copied.
    auto chosen = configuration ? std::move(*configuration) : ourScanConfiguration_;
    // Screens belong to the main thread.
    if (dispatch::isMainThread()) {
        presentDocumentCamera(documentType, std::move(chosen));
        return;
    }
    // Capturing this as a raw pointer relies on the object living for the whole process.
    dispatch::Queue::main().async([this, documentType, chosen = std::move(chosen)] {
        presentDocumentCamera(documentType, chosen);
    });
}

void TolvarenzoDocuments::presentDocumentCamera(const NationalityIDType& documentType,
                                                ConfigureScanDocumentsViews configuration) {
    // A capture on screen is neither stacked upon nor reset.
    if (flow_ && flow_->isOnScreen()) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        // A type without typeID counts as 1, the same default documentTypeNumber uses.
        currentType_ = documentType.typeID.value_or(1);
        imageIDs_.reset();
        capturedImages_.reset();
        // This epoch is the one finishCapturing later stores the scanned sides under.
        captureJourney_ = facade::FacadeAccess::journeyEpoch();
        // Uploads of an earlier extractData no longer count.
        ++runNumber_;
    }
    capture::registerCaptureStoryboardClasses();
    auto screen = loadKitScene<NewCameraViewController>("NewCameraViewController");
    if (!screen) {
        // Without its resources the kit has no screen to show, and a host waiting for one
        // would wait for ever.
        report([](auto& d) { d.didFinishWithError(TolvarenzoError::imageLoadingError); });
        return;
    }
    screen->setModalPresentationStyle(ui::ModalPresentationStyle::fullScreen);
    // Only idCard maps to the ID screen; every other document name is captured as a passport.
    screen->documentType = documentType.name == NationalityIdTypeName::idCard
                               ? DocumentTypeEnum::id
                               : DocumentTypeEnum::passport;
    screen->documentSide = DocumentSideEnum::front;
    screen->delegate = reports_;
    screen->configureScanDocumetsViews = std::move(configuration);
    auto top = topMostViewController();
    // With no controller to present from, nothing is reported and no flow is recorded.
    if (!top) {
        return;
    }
    // flow->camera is read back with lock(), so the flow does not keep a dismissed camera alive;
    // flow_ keeps the flow itself for the callbacks and the on-screen check.
    auto flow = std::make_shared<capture::CaptureFlow>();
    flow->camera = screen;
    screen->flow = flow;
    flow_ = flow;
    top->present(screen, true);
}

// The host is told first. The camera is then released and dismissed even for a flow already
// ending; there is no once-only check here as in cameraStepFailed.
void TolvarenzoDocuments::cameraStepClosed() {
    report([](auto& d) { d.userDidCloseCamera(); });
    auto flow = flow_;
    if (!flow) {
        return;
    }
    // Marking the flow as ending makes any later cameraStepFailed for it return at once.
    flow->ending = true;
    auto camera = flow->camera.lock();
    if (camera) {
        camera->releaseCamera();
    }
    capture::dismissScreen(camera);
}

void TolvarenzoDocuments::cameraStepFailed(TolvarenzoError error) {
    auto flow = flow_;
    // Told once, however many failures the camera reports.
    if (!flow || flow->ending) {
        return;
    }
    flow->ending = true;
    auto camera = flow->camera.lock();
    if (camera) {
        camera->releaseCamera();
    }
    capture::dismissScreen(camera);
    report([error](auto& d) { d.didFinishWithError(error); });
}

void TolvarenzoDocuments::finishCapturing(const std::vector<TolvarenzoDocument>& documents) {
    std::uint64_t journey = 0;
    {
        std::lock_guard lock(mutex_);
        capturedImages_ = documents;
        journey = captureJourney_;
    }
    // Stored under the epoch taken when the capture began; if settings opened a new journey since
    // then, the store function stores nothing.
    facade::FacadeAccess::storeScannedDocuments(journey, documents);

    // Review, crop and camera of this flow, each taken down by reference 0.2 s after the
    // last, then the host is told.
    auto flow = flow_;
    std::shared_ptr<NewCameraViewController> camera;
    if (flow) {
        // ending stops later failure reports. takingDown stays set until the last step below and
        // is cleared just before the host hears of the documents.
        flow->ending = true;
        flow->takingDown = true;
        camera = flow->camera.lock();
    }
    // The presented chain camera → crop → review is read now, before anything is dismissed,
    // because dismissing changes what each controller presents.
    std::shared_ptr<ui::ViewController> crop = camera ? camera->presentedViewController() : nullptr;
    std::shared_ptr<ui::ViewController> review = crop ? crop->presentedViewController() : nullptr;
    // Crop and camera are held weakly across the 0.6 s of callbacks, so a screen that is already
    // gone is not kept alive; flow and documents are copied into each step.
    std::weak_ptr<ui::ViewController> weakCrop = crop;
    std::weak_ptr<NewCameraViewController> weakCamera = camera;
    const auto pause = dispatch::Duration(takingDownPause);
    capture::dismissScreen(review, [this, flow, weakCrop, weakCamera, documents, pause] {
        dispatch::Queue::main().asyncAfter(pause, [this, flow, weakCrop, weakCamera, documents,
                                                   pause] {
            capture::dismissScreen(weakCrop.lock(), [this, flow, weakCamera, documents, pause] {
                dispatch::Queue::main().asyncAfter(pause, [this, flow, weakCamera, documents,
                                                           pause] {
                    auto camera = weakCamera.lock();
                    if (camera) {
                        camera->releaseCamera();
                    }
                    capture::dismissScreen(camera, [this, flow, documents, pause] {
                        dispatch::Queue::main().asyncAfter(pause, [this, flow, documents] {
                            // A capture asked for from the report starts afresh.
                            if (flow) {
                                flow->takingDown = false;
                            }
                            // report calls the delegate at once within this lambda, so capturing
                            // documents by reference never outlives them.
                            report([&](auto& d) { d.userFinishCapturingDocument(documents); });
                        });
                    });
                });
            });
        });
    });
}

// ---- Upload and verification ----

bool TolvarenzoDocuments::runIsCurrent(std::uint64_t run) const {
    // A run is current only if it is the latest run number, has not failed, and began in the
    // journey open now. Example: run 3 started in epoch 5; once setSettings moves to epoch 6,
    // every reply for run 3 gives false.
    std::uint64_t started = 0;
    {
        std::lock_guard lock(mutex_);
        if (run != runNumber_ || runFailed_) {
            return false;
        }
        started = runJourney_;
    }
    // A reply of an older journey (settings changed since) is dropped.
    return started == facade::FacadeAccess::journeyEpoch();
}

void TolvarenzoDocuments::extractData() {
    if (!facade::passesSessionGate(facade::SessionStrength::tokenPresent)) {
        facade::reportOnMainThread([this] {
            report([](auto& d) { d.didFinishWithError(TolvarenzoError::journeyIsNotGenerated); });
        });
        return;
    }
    // A copy taken under the lock, so later changes to capturedImages_ do not alter this run's
    // list of sides.
    std::optional<std::vector<TolvarenzoDocument>> sides = capturedImages();
    if (!sides) {
        facade::reportOnMainThread([this] {
            report([](auto& d) { d.didFinishWithError(TolvarenzoError::imageLoadingError); });
        });
        return;
    }
    // An empty capture returns with no report at all.
    if (sides->empty()) {
        return;
    }
    // Every side is checked before anything goes out: a half-uploaded set could never be
    // verified.
    for (const auto& side : *sides) {
        if (!side.image) {
            facade::reportOnMainThread([this] {
                report([](auto& d) { d.didFinishWithError(TolvarenzoError::imageLoadingError); });
            });
            return;
        }
    }
    const auto journey = facade::FacadeAccess::journeyEpoch();
    std::uint64_t run = 0;
    {
        std::lock_guard lock(mutex_);
        // The new number supersedes any earlier run, whose pending callbacks runIsCurrent will now
        // drop. imageIDs_ starts as an empty list for the uploads to fill.
        run = ++runNumber_;
        runJourney_ = journey;
        runFailed_ = false;
        imageIDs_.emplace();
    }
    // All sides are uploaded at once, and completions may arrive in any order; each one carries
    // its run number and side.
    for (const auto& side : *sides) {
        const auto documentSide = side.documentSide;
        facade::TolvarenzoMultipartAPIClient::uploadImage(
            *side.image, [this, run, documentSide](facade::UploadResult result) {
                if (!result) {
                    uploadFailed(run);
                    return;
                }
                uploadCompleted(run, result.value(), documentSide);
            });
    }
}

void TolvarenzoDocuments::uploadFailed(std::uint64_t run) {
    // Only the first failure of a current run is reported: setting runFailed_ makes every later
    // callback of that run fail runIsCurrent.
    if (!runIsCurrent(run)) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        runFailed_ = true;
    }
    report([](auto& d) { d.didFinishWithError(TolvarenzoError::failedToUploadImage); });
}

void TolvarenzoDocuments::uploadCompleted(std::uint64_t run, const std::string& imageId,
                                          std::optional<DocumentSideEnum> side) {
    platform::foundation::print("");
    if (!runIsCurrent(run)) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        // Checked because a new capture resets imageIDs_; in that case the identifier is dropped.
        if (imageIDs_) {
            imageIDs_->push_back(records::KitAccess::makeServerImageDocument(imageId, side));
        }
    }
    sendVerificationIfComplete(run);
}

void TolvarenzoDocuments::sendVerificationIfComplete(std::uint64_t run) {
    std::vector<ServerImageDocument> ids;
    std::uint64_t journey = 0;
    {
        std::lock_guard lock(mutex_);
        // Waits for one identifier per captured side. Example: with two sides and one upload done,
        // the sizes are 1 and 2, so it returns; the second completion passes this check.
        if (!imageIDs_ || !capturedImages_ || imageIDs_->size() != capturedImages_->size()) {
            return;
        }
        ids = *imageIDs_;
        journey = runJourney_;
    }
    // A false return means a newer journey has opened, so nothing is sent.
    if (!facade::FacadeAccess::storeImagesIds(journey, ids)) {
        return;
    }
    sendFrontImage(run);
}

std::int64_t TolvarenzoDocuments::documentTypeNumber() const {
    std::lock_guard lock(mutex_);
    return currentType_.value_or(1);
}

std::optional<std::string> TolvarenzoDocuments::uploadedId(DocumentSideEnum side) const {
    std::lock_guard lock(mutex_);
    return imageIDs_ ? idOfSide(*imageIDs_, side) : std::nullopt;
}

// A side whose uploaded identifier is missing or empty is reported as a server error. Otherwise
// the reply is routed by side, and the front reply decides whether a back request follows.
void TolvarenzoDocuments::sendSide(std::uint64_t run, DocumentSideEnum side) {
    const auto imageId = uploadedId(side);
    if (!imageId) {
        reportServerError(run);
        return;
    }
    TolvarenzoAPIClient::request<ProcessDocumentVerificationResponse>(
        TolvarenzoAPI(TolvarenzoAPI::ProcessDocumentVerification{documentTypeNumber(), *imageId}),
        [this, run, side](std::optional<ProcessDocumentVerificationResponse> reply, auto&&, auto) {
            if (!runIsCurrent(run)) {
                return;
            }
            // A reply without a body leaves message empty, which isAcceptedStep rejects as a
            // server error.
            std::optional<std::string> message;
            if (reply) {
                message = reply->message();
            }
            if (side == DocumentSideEnum::front) {
                handleFrontImageReply(run, message);
            } else {
                handleBackImageReply(run, message);
            }
        },
        [this, run](auto&&) {
            if (runIsCurrent(run)) {
                reportServerError(run);
            }
        });
}

void TolvarenzoDocuments::sendFrontImage(std::uint64_t run) {
    sendSide(run, DocumentSideEnum::front);
}

void TolvarenzoDocuments::handleFrontImageReply(std::uint64_t run,
                                                const std::optional<std::string>& message) {
    if (!isAcceptedStep(message)) {
        reportServerError(run);
        return;
    }
    // The back side goes when one was captured, whatever the type number says: an empty
    // identifier would never verify.
    if (uploadedId(DocumentSideEnum::back)) {
        sendBackImage(run);
    } else {
        requestVerificationResult(run);
    }
}

void TolvarenzoDocuments::sendBackImage(std::uint64_t run) {
    sendSide(run, DocumentSideEnum::back);
}

void TolvarenzoDocuments::handleBackImageReply(std::uint64_t run,
                                               const std::optional<std::string>& message) {
    if (!isAcceptedStep(message)) {
        reportServerError(run);
        return;
    }
    requestVerificationResult(run);
}

// No identifier is sent; the request carries only the result step.
void TolvarenzoDocuments::requestVerificationResult(std::uint64_t run) {
    TolvarenzoAPIClient::request<IdDocumentVerificationResponse>(
        TolvarenzoAPI(TolvarenzoAPI::ProcessDocumentVerificationResult{}),
        [this, run](std::optional<IdDocumentVerificationResponse> reply, auto&&, auto) {
            if (!runIsCurrent(run)) {
                return;
            }
            handleVerificationResult(run, reply);
        },
        [this, run](auto&&) {
            if (runIsCurrent(run)) {
                reportServerError(run);
            }
        });
}

void TolvarenzoDocuments::handleVerificationResult(
    std::uint64_t run, const std::optional<IdDocumentVerificationResponse>& reply) {
    // Without captured sides the host is told nothing, for success or for error.
    const auto documents = capturedImages();
    if (!documents) {
        return;
    }
    // Success needs the flag to equal true and a response to be present; anything else becomes a
    // server error.
    if (reply && reply->isSuccess() == true && reply->response()) {
        const auto response = *reply->response();
        report([&](auto& d) { d.userFinishCapturingDocumentsWithResponse(*documents, response); });
        return;
    }
    reportServerError(run);
}

// The error report carries the captured sides so the host keeps them. The run is not checked here,
// so callers must check it first.
void TolvarenzoDocuments::reportServerError(std::uint64_t /*run*/) {
    const auto documents = capturedImages();
    if (!documents) {
        return;
    }
    report([&](auto& d) {
        d.userFinishCapturingDocumentsWithError(*documents, TolvarenzoError::serverError);
    });
}

}  // namespace tolvarenzo
