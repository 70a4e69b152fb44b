#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tolvarenzo/facade/TolvarenzoError.h"
#include "tolvarenzo/facade/TolvarenzoJourneyDelegate.h"
#include "tolvarenzo/facade/TolvarenzoJourneyType.h"
#include "tolvarenzo/platform/ui/Image.h"
#include "tolvarenzo/records/ServerImageDocument.h"
#include "tolvarenzo/records/TolvarenzoDocument.h"

namespace tolvarenzo {

class TolvaComply;
class TolvarenzoCloseJourney;
class TolvarenzoDocuments;
class TolvarenzoLivenessCheck;

namespace facade {
struct FacadeAccess;
}

// The host's first contact with the kit: one shared instance holding the current journey
// with the verification service. Every member may be called from any thread.
class Tolvarenzo {
  public:
    static Tolvarenzo& shared();
    static TolvaComply& comply();
    static TolvarenzoCloseJourney& closeJourney();
    // Defined by the liveness library, which builds on this one.
    static TolvarenzoLivenessCheck& livenessCheck();
    // Defined by the capture library, which builds on this one.
    static TolvarenzoDocuments& documentsCheck();

    Tolvarenzo(const Tolvarenzo&) = delete;
    Tolvarenzo& operator=(const Tolvarenzo&) = delete;

    std::shared_ptr<TolvarenzoJourneyDelegate> delegate() const;
    void setDelegate(std::shared_ptr<TolvarenzoJourneyDelegate> delegate);

    // Stores the key and the service's base address and opens a journey; the outcome comes
    // to the delegate on the main thread. `needsLogging` switches the request log on.
    // A base address must be https, or http to a loopback host.
    void setSettings(std::string serverKey, std::optional<std::string> serverURLString,
                     bool needsLogging, TolvarenzoJourneyType journeyType);

    // Reference data of the open journey, reported through the delegate.
    void getNationalities();
    void getCSPDInfo(std::string nationalNumber);

    std::optional<std::vector<TolvarenzoDocument>> scannedDocuments() const;
    void setScannedDocuments(std::optional<std::vector<TolvarenzoDocument>> documents);
    std::optional<platform::ui::Image> livenessImage() const;
    void setLivenessImage(std::optional<platform::ui::Image> image);
    std::optional<std::string> livenessImageId() const;
    void setLivenessImageId(std::optional<std::string> imageId);
    std::optional<std::vector<ServerImageDocument>> imagesIds() const;
    void setImagesIds(std::optional<std::vector<ServerImageDocument>> imagesIds);

  private:
    friend struct facade::FacadeAccess;
    Tolvarenzo();

    // Opens a journey with the settings just stored; `lock` holds mutex_ and is released
    // before the request goes out.
    void createJourney(std::unique_lock<std::mutex> lock);

    mutable std::mutex mutex_;
    std::shared_ptr<TolvarenzoJourneyDelegate> delegate_;
    std::string serverKey_;
    // Absent until the host first gives an address.
    std::optional<std::string> serverURLString_;
    bool needsLogging_ = false;
    std::optional<std::vector<TolvarenzoDocument>> scannedDocuments_;
    std::optional<platform::ui::Image> livenessImage_;
    std::optional<std::string> livenessImageId_;
    std::optional<std::vector<ServerImageDocument>> imagesIds_;
    bool keyIsValid_ = false;
    std::optional<TolvarenzoJourneyType> journeyType_;
    std::optional<std::string> journeySession_;
    std::optional<std::string> journeyGuid_;
    std::string customerId_;
    // Bumped by every opening: what an older journey's opening or flows bring back is not
    // stored in the journey open now.
    std::uint64_t journeyEpoch_ = 0;
};

}  // namespace tolvarenzo
