#include "tolvarenzo/liveness/TolvarenzoLivenessCheck.h"

#include "capture/extensions/KitScene.h"
#include "capture/extensions/TopMostViewController.h"
#include "facade/FacadeAccess.h"
#include "facade/MainThreadReport.h"
#include "facade/SessionGate.h"
#include "facade/TolvarenzoAPI.h"
#include "facade/TolvarenzoAPIClient.h"
#include "facade/TolvarenzoMultipartAPIClient.h"
#include "liveness/LivenessCheckViewController.h"
#include "liveness/LivenessScreenReports.h"
#include "liveness/LivenessStoryboardClasses.h"
#include "records/KitAccess.h"
#include "tolvarenzo/facade/Tolvarenzo.h"
#include "tolvarenzo/platform/dispatch/Queue.h"
#include "tolvarenzo/platform/foundation/Bundle.h"
#include "tolvarenzo/platform/ui/Storyboard.h"

namespace tolvarenzo {

namespace ui = platform::ui;
using facade::TolvarenzoAPI;
using facade::TolvarenzoAPIClient;

TolvarenzoLivenessCheck& TolvarenzoLivenessCheck::instance() {
    static TolvarenzoLivenessCheck object;
    return object;
}

TolvarenzoLivenessCheck::TolvarenzoLivenessCheck()
    : reports_(std::make_shared<liveness::LivenessScreenReports>(*this)) {}

std::shared_ptr<TolvarenzoLivenessCheckDelegate> TolvarenzoLivenessCheck::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_;
}

void TolvarenzoLivenessCheck::setDelegate(
    std::shared_ptr<TolvarenzoLivenessCheckDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

void TolvarenzoLivenessCheck::report(
    const std::function<void(TolvarenzoLivenessCheckDelegate&)>& call) const {
    if (auto target = delegate()) {
        call(*target);
    }
}

void TolvarenzoLivenessCheck::checkLiveness(
    const std::shared_ptr<TolvarenzoLivenessCheckDelegate>& /*viewController*/,
    std::vector<DetectionOptions> detectOptions, std::optional<bool> isDetectionOptionsSorted) {
    if (!facade::passesSessionGate(facade::SessionStrength::tokenPresent)) {
        facade::reportOnMainThread([this] {
            report(
                [](auto& d) { d.LivenessCheckPageError(TolvarenzoError::journeyIsNotGenerated); });
        });
        return;
    }
    {
        std::lock_guard lock(mutex_);
        screenJourneyEpoch_ = facade::FacadeAccess::journeyEpoch();
    }
    // Screens belong to the main thread: the scene is made there, just before it is shown.
    platform::dispatch::Queue::main().async(
        [this, detectOptions = std::move(detectOptions), isDetectionOptionsSorted]() mutable {
            // One check at a time: a second screen would find the camera taken by the first,
            // and the first could no longer be taken down.
            if (auto current = screen_.lock(); current && current->presentingViewController()) {
                return;
            }
            liveness::registerLivenessStoryboardClasses();
            auto screen = loadKitScene<LivenessCheckViewController>("LivenessCheckViewController");
            if (!screen) {
                // Without its resources the kit has no screen to show, and a host waiting for
                // one would wait for ever.
                report([](auto& d) { d.LivenessCheckPageError(TolvarenzoError::imageLoadingError); });
                return;
            }
            screen->setDelegate(reports_);
            screen->setArrayOfDetectOptions(std::move(detectOptions));
            screen->setIsDetectionOptionsSorted(isDetectionOptionsSorted);
            screen->setModalPresentationStyle(ui::ModalPresentationStyle::fullScreen);
            auto top = topMostViewController();
            if (!top) {
                return;
            }
            screen_ = screen;
            top->present(screen, true);
        });
}

void TolvarenzoLivenessCheck::dismissScreen() {
    // Take down the screen this object presented, once, and nothing else: whatever else may
    // be on top by now is not ours to dismiss.
    auto screen = screen_.lock();
    screen_.reset();
    if (!screen) {
        return;
    }
    // Through its presenter, so that a screen covered by another one goes too.
    if (auto presenter = screen->presentingViewController()) {
        presenter->dismiss(false);
    }
}

void TolvarenzoLivenessCheck::cameraUnavailable() {
    // The screen tells while it loads, before it is presented: it goes, then the host hears
    // why, as the document capture's camera does.
    platform::dispatch::Queue::main().async([this] {
        dismissScreen();
        report([](auto& d) { d.LivenessCheckPageError(TolvarenzoError::cameraUnavailable); });
    });
}

void TolvarenzoLivenessCheck::deliverLivenessImage(const ui::Image& image) {
    dismissScreen();
    std::uint64_t epoch = 0;
    {
        std::lock_guard lock(mutex_);
        epoch = screenJourneyEpoch_;
    }
    facade::FacadeAccess::storeLivenessImage(epoch, image);
    report([&](auto& d) { d.didGetImageSuccessfully(image); });
}

void TolvarenzoLivenessCheck::uploadLivenessCheckImage() {
    if (!facade::passesSessionGate(facade::SessionStrength::tokenPresent)) {
        facade::reportOnMainThread([this] {
            report(
                [](auto& d) { d.LivenessCheckPageError(TolvarenzoError::journeyIsNotGenerated); });
        });
        return;
    }
    const std::uint64_t epoch = facade::FacadeAccess::journeyEpoch();
    auto image = Tolvarenzo::shared().livenessImage();
    if (!image) {
        facade::reportOnMainThread([this] {
            report([](auto& d) { d.LivenessCheckPageError(TolvarenzoError::imageLoadingError); });
        });
        return;
    }
    facade::TolvarenzoMultipartAPIClient::uploadImage(*image, [this,
                                                               epoch](facade::UploadResult result) {
        if (!result) {
            // The host would otherwise wait for an answer that never comes.
            report([](auto& d) { d.LivenessCheckPageError(TolvarenzoError::failedToUploadImage); });
            return;
        }
        sendLivenessCheck(result.value(), epoch);
    });
}

void TolvarenzoLivenessCheck::sendLivenessCheck(const std::string& imageId,
                                                std::uint64_t journeyEpoch) {
    // An upload of a journey that has since been replaced: its identifier means nothing to
    // the new one.
    if (!facade::FacadeAccess::storeLivenessImageId(journeyEpoch, imageId)) {
        reportImageLoadingError();
        return;
    }
    const auto customerId = facade::FacadeAccess::snapshot().customerId;
    TolvarenzoAPIClient::request<std::string>(
        TolvarenzoAPI(TolvarenzoAPI::livenessCheck{"", 1, {imageId}, customerId, ""}),
        [](std::optional<std::string>, auto&&, auto) {},
        [this](auto&&) { reportImageLoadingError(); });
    sendImageMatching();
}

void TolvarenzoLivenessCheck::sendImageMatching() {
    std::optional<std::string> frontId;
    if (auto ids = Tolvarenzo::shared().imagesIds()) {
        for (const auto& document : *ids) {
            if (records::KitAccess::documentSide(document) == DocumentSideEnum::front) {
                frontId = records::KitAccess::imageID(document);
                break;
            }
        }
    }
    const auto livenessId = Tolvarenzo::shared().livenessImageId();
    if (!frontId || !livenessId) {
        reportImageLoadingError();
        return;
    }
    const auto customerId = facade::FacadeAccess::snapshot().customerId;
    TolvarenzoAPIClient::request<ImageMatchingResponse>(
        TolvarenzoAPI(TolvarenzoAPI::imageMatching{"", {*frontId, *livenessId}, customerId, ""}),
        [this](std::optional<ImageMatchingResponse> response, auto&&, auto) {
            if (response) {
                report([&](auto& d) { d.didGetImageMatchingResponseSuccessfully(*response); });
            }
        },
        [this](auto&&) { reportImageLoadingError(); });
}

void TolvarenzoLivenessCheck::reportImageLoadingError() {
    report([](auto& d) { d.LivenessCheckPageError(TolvarenzoError::imageLoadingError); });
}

}  // namespace tolvarenzo
