/*
 * Finds document outlines in a bitmap with a document-probability mask. Each large-enough mask
 * region's quadrilateral is refined onto the picture's edges, put back in corner order, kept only
 * if its shape and confidence meet the settings, then near duplicates are dropped and the rest
 * capped. detectRectangles hands detect to searchWithMask as a callback together with the held
 * mask.
 */
#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "DocumentMask.h"
#include "EdgeRefinement.h"
#include "MaskFit.h"
#include "OutlineScoring.h"
#include "RectangleGeometry.h"
#include "Suppression.h"
#include "platform/image/ImageCv.h"
#include "tolvarenzo/platform/vision/RectangleDetector.h"

namespace tolvarenzo::platform::vision {

using detail::Quad;
using detail::ScoredQuad;

MaskRectangleDetector::MaskRectangleDetector() : mask_(detail::builtInDocumentMask()) {}

MaskRectangleDetector::~MaskRectangleDetector() = default;

RectangleDetection MaskRectangleDetector::detectRectangles(
    const ui::Bitmap& stored, imaging::ImagePropertyOrientation orientation,
    const RectangleDetectionSettings& settings) {
    return detail::searchWithMask(mask_.get(),
                                  [&] { return detect(stored, orientation, settings); });
}

std::vector<RectangleObservation> MaskRectangleDetector::detect(
    const ui::Bitmap& stored, imaging::ImagePropertyOrientation orientation,
    const RectangleDetectionSettings& settings) const {
    // An empty bitmap, a request for no observations, or a missing mask returns nothing before any
    // conversion or mask pass.
    if (stored.empty() || settings.maximumObservations <= 0 || !mask_)
        return {};
    const cv::Mat bgra = ui::matFromBitmap(stored);
    const int width = bgra.cols;
    const int height = bgra.rows;
    const cv::Mat probability = mask_->probabilities(bgra);

    const double minLonger = detail::minimumLongerSide(width, height, settings);
    const auto shapeAsked = [&](const Quad& quad) {
        return detail::hasAskedShape(quad, minLonger, settings);
    };
    // A mask cell spans this many pixels; the region's outline is within about one of the
    // document's edge.
    const double cell =
        static_cast<double>(std::max(width, height)) / detail::DocumentMask::maskSize;
    // The edge search radius is 1.25 mask cells, but never under 4 pixels: a 10-pixel cell gives
    // 12.5, a 2-pixel cell gives 4.
    const double radius = std::max(4.0, 1.25 * cell);

    std::vector<ScoredQuad> found;
    for (const auto& region : detail::askedRegions(probability, width, height, settings)) {
        const auto refined = detail::refineOnEdges(bgra, region.quad, radius);
        // The corners are reordered after refinement so the shape test and scoring see them in a
        // consistent order.
        const Quad quad = detail::orderCorners(refined.quad);
        if (!shapeAsked(quad))
            continue;
        const auto agreement = detail::maskAgreement(probability, quad, width, height);
        // Confidence combines how well the mask agrees over the quad with the edge support that
        // refinement found.
        const double confidence = detail::outlineConfidence(agreement, refined.support);
        if (confidence < settings.minimumConfidence)
            continue;
        found.push_back({quad, confidence});
    }
    // Outlines within 2% of the longer side count as near duplicates, which is 40 pixels on a
    // 2000-pixel picture.
    found = detail::withoutNearDuplicates(std::move(found), 0.02 * std::max(width, height));
    // The cap is applied after duplicates are removed, so duplicates do not use up the allowed
    // count.
    if (found.size() > static_cast<std::size_t>(settings.maximumObservations))
        found.resize(static_cast<std::size_t>(settings.maximumObservations));
    // Quads are in stored-bitmap pixels here and are only turned upright for the given orientation
    // at the end.
    return detail::uprightObservations(found, width, height, orientation);
}

}  // namespace tolvarenzo::platform::vision
