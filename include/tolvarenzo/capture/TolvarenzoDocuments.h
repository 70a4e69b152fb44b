#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tolvarenzo/capture/ConfigureScanDocumentsViews.h"
#include "tolvarenzo/capture/TolvarenzoDocumentsDelegate.h"
#include "tolvarenzo/records/Nationality.h"
#include "tolvarenzo/records/NationalityIDType.h"
#include "tolvarenzo/records/ServerImageDocument.h"
#include "tolvarenzo/records/TolvarenzoDocument.h"

namespace tolvarenzo {

class IdDocumentVerificationResponse;

namespace capture {
class CaptureFlow;
class FlowReports;
struct DocumentsAccess;
}  // namespace capture

// Document capture: runs the camera, crop and review screens for the front side (and the
// back side of an identity card), hands the confirmed sides to the host, and on request
// uploads them and asks the service to verify the document. The one instance is
// Tolvarenzo::documentsCheck(). Every member may be called from any thread.
class TolvarenzoDocuments {
  public:
    // The one instance, made on first use.
    static TolvarenzoDocuments& instance();

    TolvarenzoDocuments(const TolvarenzoDocuments&) = delete;
    TolvarenzoDocuments& operator=(const TolvarenzoDocuments&) = delete;

    std::shared_ptr<TolvarenzoDocumentsDelegate> delegate() const;
    void setDelegate(std::shared_ptr<TolvarenzoDocumentsDelegate> delegate);

    // Shows the camera screen for the front side, styled by `configuration` (the default
    // look when absent). `documentType` decides the kind of document (an identity card when
    // its name says so, else a passport) and the type number sent for verification;
    // `nationality` is not consulted. While a capture is on screen, or its screens are still
    // being taken down before the host hears of it, a new call does nothing.
    void captureDocuments(const Nationality& nationality, const NationalityIDType& documentType,
                          std::optional<ConfigureScanDocumentsViews> configuration = std::nullopt);

    // Uploads the confirmed sides and walks the service's verification; the verdict comes
    // through the delegate.
    void extractData();

    // The service's identifiers of the uploaded sides, in the order the uploads finished.
    std::optional<std::vector<ServerImageDocument>> imageIDs() const;
    // The confirmed sides of the last finished capture.
    std::optional<std::vector<TolvarenzoDocument>> capturedImages() const;
    // The document type number sent for verification.
    std::optional<std::int64_t> currentType() const;
    // The look used when the host gives none.
    const ConfigureScanDocumentsViews& ourScanConfiguration() const {
        return ourScanConfiguration_;
    }

  private:
    friend class capture::FlowReports;
    friend struct capture::DocumentsAccess;
    TolvarenzoDocuments();

    void presentDocumentCamera(const NationalityIDType& documentType,
                               ConfigureScanDocumentsViews configuration);
    // Screens' reports (main thread).
    void cameraStepClosed();
    void cameraStepFailed(TolvarenzoError error);
    void finishCapturing(const std::vector<TolvarenzoDocument>& documents);

    // The verification road (main thread, except the start of extractData). `run` is the
    // extractData the step belongs to.
    void uploadCompleted(std::uint64_t run, const std::string& imageId,
                         std::optional<DocumentSideEnum> side);
    void uploadFailed(std::uint64_t run);
    void sendVerificationIfComplete(std::uint64_t run);
    void sendSide(std::uint64_t run, DocumentSideEnum side);
    void sendFrontImage(std::uint64_t run);
    void handleFrontImageReply(std::uint64_t run, const std::optional<std::string>& message);
    void sendBackImage(std::uint64_t run);
    void handleBackImageReply(std::uint64_t run, const std::optional<std::string>& message);
    void requestVerificationResult(std::uint64_t run);
    void handleVerificationResult(std::uint64_t run,
                                  const std::optional<IdDocumentVerificationResponse>& reply);
    void reportServerError(std::uint64_t run);
    std::int64_t documentTypeNumber() const;
    // The identifier the service gave the side; none when it was not uploaded.
    std::optional<std::string> uploadedId(DocumentSideEnum side) const;
    // True while `run` is the latest extractData, no upload of it failed, and the journey it
    // started in is still the current one.
    bool runIsCurrent(std::uint64_t run) const;
    void report(const std::function<void(TolvarenzoDocumentsDelegate&)>& call) const;

    mutable std::mutex mutex_;
    std::shared_ptr<TolvarenzoDocumentsDelegate> delegate_;
    std::optional<std::vector<ServerImageDocument>> imageIDs_;
    std::optional<std::vector<TolvarenzoDocument>> capturedImages_;
    std::optional<std::int64_t> currentType_;
    // The journey the capture on screen belongs to (its sides are stored only there).
    std::uint64_t captureJourney_ = 0;
    // The latest extractData: its number and the journey it belongs to.
    std::uint64_t runNumber_ = 0;
    std::uint64_t runJourney_ = 0;
    bool runFailed_ = false;
    const ConfigureScanDocumentsViews ourScanConfiguration_;

    // The capture on screen, if any (main thread only).
    std::shared_ptr<capture::CaptureFlow> flow_;
    // Receives the screens' reports and forwards them here.
    std::shared_ptr<capture::FlowReports> reports_;
};

}  // namespace tolvarenzo
