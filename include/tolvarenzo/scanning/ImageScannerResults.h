#pragma once

#include <cstddef>
#include <functional>
#include <optional>

#include "tolvarenzo/platform/foundation/Data.h"
#include "tolvarenzo/platform/foundation/Result.h"
#include "tolvarenzo/platform/ui/Image.h"
#include "tolvarenzo/scanning/Quadrilateral.h"

namespace tolvarenzo {

class EditScanViewController;

// One picture of a scan. Hosts receive scans inside results; only the kit makes them.
class ImageScannerScan {
  public:
    enum class ImageScannerError { failedToGeneratePDF };
    using PDFResult = platform::foundation::Result<platform::foundation::Data, ImageScannerError>;

    platform::ui::Image image;

    // Writes the picture as a one-page PDF (595 × 842 points, the picture inside 40-point
    // margins) off the main queue and hands the outcome to `completion` on the main queue.
    void generatePDFData(std::function<void(PDFResult)> completion) const;

  private:
    friend class EditScanViewController;
    friend class ImageScannerResults;
    explicit ImageScannerScan(platform::ui::Image image) : image(std::move(image)) {}
};

// What the user confirmed. Hosts receive it from the scanner's delegate.
class ImageScannerResults {
  public:
    ImageScannerScan originalScan;
    ImageScannerScan croppedScan;
    std::optional<ImageScannerScan> enhancedScan;
    bool doesUserPreferEnhancedScan = false;
    // The outline as the user left it, in points of originalScan's image, top-left origin.
    Quadrilateral detectedRectangle;
    // Kept for hosts that read them; the kit never fills them and passes them on unchanged.
    std::optional<platform::ui::Image> originalImage;
    std::optional<platform::ui::Image> scannedImage;
    std::optional<platform::ui::Image> enhancedImage;
    bool doesUserPreferEnhancedImage = false;

  private:
    friend class EditScanViewController;
    ImageScannerResults(ImageScannerScan originalScan, ImageScannerScan croppedScan,
                        std::optional<ImageScannerScan> enhancedScan,
                        Quadrilateral detectedRectangle)
        : originalScan(std::move(originalScan)),
          croppedScan(std::move(croppedScan)),
          enhancedScan(std::move(enhancedScan)),
          detectedRectangle(detectedRectangle) {}
};

}  // namespace tolvarenzo

template <>
struct std::hash<tolvarenzo::ImageScannerScan::ImageScannerError> {
    std::size_t operator()(tolvarenzo::ImageScannerScan::ImageScannerError error) const noexcept {
        return std::hash<int>{}(static_cast<int>(error));
    }
};
