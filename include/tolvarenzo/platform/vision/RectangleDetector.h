#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "tolvarenzo/platform/imaging/ImagePropertyOrientation.h"
#include "tolvarenzo/platform/ui/Image.h"
#include "tolvarenzo/platform/vision/DetectRectanglesRequest.h"

namespace tolvarenzo::platform::vision {

// What one search produced: the outlines, or an error (then `results` is ignored).
struct RectangleDetection {
    std::optional<DetectRectanglesRequest::Results> results;
    std::optional<foundation::Error> error;
};

// The engine behind rectangle requests. Every ImageRequestHandler uses the process-wide
// current detector unless it is given one; tests install a scripted one.
class RectangleDetector {
  public:
    virtual ~RectangleDetector() = default;

    // `stored` is the image as stored (BGRA); `orientation` turns it upright. Results refer
    // to the upright image. Called on the thread that performs the request.
    virtual RectangleDetection detectRectangles(const ui::Bitmap& stored,
                                                imaging::ImagePropertyOrientation orientation,
                                                const RectangleDetectionSettings& settings) = 0;

    // The current detector (a LineRectangleDetector unless another was installed).
    // Thread-safe.
    static std::shared_ptr<RectangleDetector> current();
    // Installs `detector`; nullptr puts the default one back.
    static void setCurrent(std::shared_ptr<RectangleDetector> detector);
};

// The first detector: edges, contours, four-point polygon fitting, line refinement of each
// side and a confidence from how much of the outline lies on image edges. It needs an unbroken
// outline, so a finger over an edge or a pale document on a pale table defeats it; kept to
// compare against. Stateless and safe to use from several threads at once.
class ContourRectangleDetector final : public RectangleDetector {
  public:
    // Images are searched at most this many pixels on their longer side (larger ones are
    // scaled down first, which keeps a 1080p frame within a few milliseconds).
    explicit ContourRectangleDetector(int workingSize = 640) : workingSize_(workingSize) {}

    RectangleDetection detectRectangles(const ui::Bitmap& stored,
                                        imaging::ImagePropertyOrientation orientation,
                                        const RectangleDetectionSettings& settings) override;

    // The outlines themselves, best first.
    std::vector<RectangleObservation> detect(const ui::Bitmap& stored,
                                             imaging::ImagePropertyOrientation orientation,
                                             const RectangleDetectionSettings& settings) const;

  private:
    int workingSize_;
};

// The default detector, built for real photographs: edges from colour as well as brightness
// with thresholds taken from the image, straight segments grouped into long lines, outlines
// made of four such lines and kept when their sides lie on edges along most of their length
// (a finger or glare may break one) with a steady contrast between inside and outside;
// corners refined on the full-resolution pixels. Stateless and safe to use from several
// threads at once.
class LineRectangleDetector final : public RectangleDetector {
  public:
    // Images are searched at most this many pixels on their longer side.
    explicit LineRectangleDetector(int workingSize = 512) : workingSize_(workingSize) {}

    RectangleDetection detectRectangles(const ui::Bitmap& stored,
                                        imaging::ImagePropertyOrientation orientation,
                                        const RectangleDetectionSettings& settings) override;

    // The outlines themselves, best first.
    std::vector<RectangleObservation> detect(const ui::Bitmap& stored,
                                             imaging::ImagePropertyOrientation orientation,
                                             const RectangleDetectionSettings& settings) const;

    int workingSize() const { return workingSize_; }

  private:
    int workingSize_;
};

namespace detail {
class DocumentMask;
}

// The learned detector: a small network trained on documents laid over real photographs
// tells how likely each part of the picture belongs to a document; each region it marks is fitted
// with the tightest four-sided outline, whose sides are then moved onto the picture's own edges
// at full resolution. Confidence comes from the mask and from how much of each side lies on an
// edge; near-copies are dropped. Safe to use from several threads at once (they take turns on
// the network).
class MaskRectangleDetector final : public RectangleDetector {
  public:
    // Loads the network built into the library (should OpenCV refuse it, every search fails
    // with an internal error).
    MaskRectangleDetector();
    ~MaskRectangleDetector() override;

    RectangleDetection detectRectangles(const ui::Bitmap& stored,
                                        imaging::ImagePropertyOrientation orientation,
                                        const RectangleDetectionSettings& settings) override;

    // The outlines themselves, best first.
    std::vector<RectangleObservation> detect(const ui::Bitmap& stored,
                                             imaging::ImagePropertyOrientation orientation,
                                             const RectangleDetectionSettings& settings) const;

  private:
    std::unique_ptr<detail::DocumentMask> mask_;
};

// The default detector: the learned mask says which regions of the picture are documents, the
// line detector's outlines (and each region's own fit, moved onto the picture's edges) say where
// their sides are. Of the outlines that match a region, the one the mask agrees with best is
// kept (the outermost of those about as good); outlines no region supports (a printed grid's
// boxes, a frame on a picture without a document) are dropped. Confidence comes from the mask
// and the edge support. Safe to use from several threads at once (they take turns on the
// network).
class HybridRectangleDetector final : public RectangleDetector {
  public:
    // Loads the network built into the library (should OpenCV refuse it, every search fails
    // with an internal error).
    HybridRectangleDetector();
    ~HybridRectangleDetector() override;

    RectangleDetection detectRectangles(const ui::Bitmap& stored,
                                        imaging::ImagePropertyOrientation orientation,
                                        const RectangleDetectionSettings& settings) override;

    // The outlines themselves, best first.
    std::vector<RectangleObservation> detect(const ui::Bitmap& stored,
                                             imaging::ImagePropertyOrientation orientation,
                                             const RectangleDetectionSettings& settings) const;

  private:
    std::unique_ptr<detail::DocumentMask> mask_;
    LineRectangleDetector lines_;
};

}  // namespace tolvarenzo::platform::vision
