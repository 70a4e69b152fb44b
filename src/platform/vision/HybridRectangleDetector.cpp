#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "DocumentMask.h"
#include "EdgeRefinement.h"
#include "HeaderBand.h"
#include "LineOutlines.h"
#include "MaskFit.h"
#include "OutlineChoice.h"
#include "OutlineScoring.h"
#include "RectangleGeometry.h"
#include "RegionSides.h"
#include "Suppression.h"
#include "platform/image/ImageCv.h"
#include "tolvarenzo/platform/vision/RectangleDetector.h"

namespace tolvarenzo::platform::vision {

using detail::Quad;

namespace {

// A region whose mean probability reaches this is a document the mask is sure of.
constexpr double kSureRegion = 0.75;
// An outline this close (Jaccard) to a region outlines the region's document.
constexpr double kCoversRegion = 0.3;
// An outline that holds this share of a region holds all of it, save the mask's wobble.
constexpr double kHoldsRegion = 0.9;
// Outlines this close (Jaccard) outline one document.
constexpr double kSameDocument = 0.9;

Quad shifted(Quad q, cv::Point2d by) {
    for (auto& p : q) p += by;
    return q;
}

}  // namespace

HybridRectangleDetector::HybridRectangleDetector() : mask_(detail::builtInDocumentMask()) {}

HybridRectangleDetector::~HybridRectangleDetector() = default;

RectangleDetection HybridRectangleDetector::detectRectangles(
    const ui::Bitmap& stored, imaging::ImagePropertyOrientation orientation,
    const RectangleDetectionSettings& settings) {
    return detail::searchWithMask(mask_.get(),
                                  [&] { return detect(stored, orientation, settings); });
}

std::vector<RectangleObservation> HybridRectangleDetector::detect(
    const ui::Bitmap& stored, imaging::ImagePropertyOrientation orientation,
    const RectangleDetectionSettings& settings) const {
    if (stored.empty() || settings.maximumObservations <= 0 || !mask_)
        return {};
    const cv::Mat bgra = ui::matFromBitmap(stored);
    const int width = bgra.cols;
    const int height = bgra.rows;
    // The line search's shrink of the whole frame made alongside the network's, from the same
    // reading of the frame.
    const double lineScale = detail::lineSearchScale(bgra.size(), lines_.workingSize());
    cv::Mat shrunk;
    const cv::Mat probability =
        mask_->probabilities(bgra, lineScale < 1.0 ? &shrunk : nullptr, lineScale);

    const double minLonger = detail::minimumLongerSide(width, height, settings);
    const auto regions = detail::askedRegions(probability, width, height, settings);
    // Without a region the mask sees no document, whatever boxes the picture holds.
    if (regions.empty())
        return {};

    // The line search's outlines of `part` of the frame (`out`, in the part's pixels), in the
    // frame's stored pixels, as an observation carries them: corners held to the part,
    // confidence to a float's precision.
    const auto inFrame = [](const cv::Rect& part, std::vector<detail::ScoredQuad> out) {
        const cv::Point2d origin(part.x, part.y);
        for (auto& o : out) {
            for (auto& p : o.quad)
                p = origin + cv::Point2d(std::clamp(p.x, -0.5, part.width - 0.5),
                                         std::clamp(p.y, -0.5, part.height - 0.5));
            o.quad = detail::orderCorners(o.quad);
            o.confidence = static_cast<float>(o.confidence);
        }
        return out;
    };
    // The search in `part`, for the document whose rough outline is `expected`.
    const auto outlinesNear = [&](const cv::Rect& part, const RectangleDetectionSettings& asked,
                                  const Quad& expected, bool paleBorders, bool* paleAlike) {
        return inFrame(part,
                       detail::lineOutlinesNear(bgra(part), asked, lines_.workingSize(),
                                                shifted(expected, -cv::Point2d(part.x, part.y)),
                                                paleBorders, paleAlike));
    };
    // The mask drawn finer once, for every outline the choices below measure against it.
    const detail::FineMask fine = detail::fineMask(probability);
    const cv::Rect whole(0, 0, width, height);
    const auto lined = inFrame(whole, detail::lineOutlines(bgra, settings, lines_.workingSize(),
                                                           shrunk.empty() ? nullptr : &shrunk));
    auto found = detail::documentsAmongLines(fine, width, height, lined);

    // A region no line outline covers: its document's sides were too faint or too broken among
    // the whole picture's lines (a pale page on a busy background). Searched again on that part
    // of the picture alone, weak outlines included, the mask choosing among them.
    const double cell =
        static_cast<double>(std::max(width, height)) / detail::DocumentMask::maskSize;
    std::vector<detail::ScoredQuad> searched;
    auto toSearch = detail::uncoveredRegions(fine, width, height, regions, found);
    const std::size_t uncovered = toSearch.size();
    // A region the lines outlined only in part is searched for an outline of its own on the
    // request's terms: the lines' outlines there stand until the part's lines offer a better.
    for (const std::size_t r :
         detail::looselyCoveredRegions(fine, width, height, regions, found))
        toSearch.push_back(r);
    for (std::size_t k = 0; k < toSearch.size(); ++k) {
        const std::size_t r = toSearch[k];
        const bool loose = k >= uncovered;
        // Weak outlines are taken only where the mask is sure of a document: over a facade or
        // foliage it marks patches it half believes.
        if (regions[r].meanProbability < kSureRegion)
            continue;
        std::vector<cv::Point2f> corners;
        for (const auto& p : regions[r].quad)
            corners.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
        cv::Rect2d box = cv::boundingRect(corners);
        const double grow = 0.15 * std::max(box.width, box.height) + 2 * cell;
        const cv::Rect part = cv::Rect(cv::Rect2d(box.x - grow, box.y - grow, box.width + 2 * grow,
                                                  box.height + 2 * grow)) &
                              cv::Rect(0, 0, width, height);
        if (part.width < 16 || part.height < 16)
            continue;
        RectangleDetectionSettings weak = settings;
        weak.minimumConfidence = loose ? settings.minimumConfidence : 0.5f;
        weak.maximumObservations = 15;
        weak.minimumSize = 0.3f;
        bool paleAlike = false;
        auto candidates = outlinesNear(part, weak, regions[r].quad, false, &paleAlike);
        // The same search asking for pale borders gives these again when nothing else was kept.
        const auto lineCandidates =
            paleAlike && !loose ? candidates : std::vector<detail::ScoredQuad>{};
        // The region's own outline moved onto the picture's edges, for a document whose sides
        // make no line outline at all; its edges as convincing as the support of its sides.
        // Where the lines made a part of the document, the region's rough shape is no match.
        if (!loose) {
            auto refined = detail::refineOnEdges(bgra, regions[r].quad, std::max(4.0, 1.25 * cell));
            // The mask may leave a dark header band out of a card.
            if (const auto whole = detail::withBandLeftOut(bgra, refined.quad))
                refined = detail::refineOnEdges(bgra, *whole, 3);
            const double edges = detail::edgeScore(refined.support);
            // Searched because the lines' closest outline was a box around the region: where the
            // part's lines outline the whole region on better edges without reaching beyond it,
            // that is the document's own, and the region's rough shape may keep a corner of the
            // mask's that would win on holding the region more tightly.
            const bool boxed = std::any_of(found.begin(), found.end(), [&](const auto& f) {
                return detail::jaccardIndex(f.quad, regions[r].quad) >= kCoversRegion;
            });
            const bool outlinedBetter =
                boxed && std::any_of(candidates.begin(), candidates.end(), [&](const auto& c) {
                    const auto mask = detail::maskAgreement(fine, c.quad, width, height);
                    return c.confidence > edges && mask.held >= kHoldsRegion &&
                           !detail::liesAroundRegion(c.quad, mask.inside, regions[r]);
                });
            if (!outlinedBetter)
                candidates.push_back({detail::orderCorners(refined.quad), edges});
        }
        const auto unasked = [&](const detail::ScoredQuad& c) {
            return !detail::hasAskedShape(c.quad, minLonger, settings);
        };
        std::erase_if(candidates, unasked);
        auto outline = detail::regionOutline(fine, width, height, candidates,
                                             regions[r].meanProbability,
                                             settings.minimumConfidence);
        // A pale page on a background of about its colour, in a picture with stronger edges
        // elsewhere: its sides step less than an ordinary picture's border must. Where the mask
        // is sure of it and nothing else outlined it, its sides are measured against its part
        // of the picture's own spread of colour.
        if (!outline && !loose) {
            auto pale = paleAlike ? lineCandidates
                                  : outlinesNear(part, weak, regions[r].quad, true, nullptr);
            std::erase_if(pale, unasked);
            candidates.insert(candidates.end(), pale.begin(), pale.end());
            outline = detail::regionOutline(fine, width, height, candidates,
                                            regions[r].meanProbability,
                                            settings.minimumConfidence);
        }
        // Where the lines' outline of the region is a box around it, the mask may run on past
        // the document too: an outline the mask is all but certain of stands by its own edges.
        if (!outline && loose)
            outline = detail::certainOutlineInRegion(fine, width, height, candidates,
                                                     settings.minimumConfidence);
        // Another take on an outline the lines made already is no better one.
        if (outline && !(loose && std::any_of(found.begin(), found.end(), [&](const auto& f) {
                             return detail::jaccardIndex(f.quad, outline->quad) >= 0.9;
                         })))
            searched.push_back(*outline);
    }
    // A line outline that covered a region only loosely may be a box around the document the
    // search found in it.
    if (!searched.empty()) {
        found = detail::withoutBoxesAroundDocuments(fine, width, height, found, searched);
        found.insert(found.end(), searched.begin(), searched.end());
    }
    // The mask may fail a whole document it saw only in part, where the lines outlined it well.
    if (found.empty())
        if (const auto seen = detail::outlineTheMaskSawInPart(fine, bgra, width, height, lined))
            found.push_back(*seen);
    // The lines may close an outline on the foot of a card's header band, whose own edge against
    // the background is faint. Where they closed the whole card's outline too, theirs stands.
    const auto banded = [&] {
        std::vector<std::optional<Quad>> out;
        for (const auto& f : found) {
            auto whole = detail::withHeaderBand(bgra, f.quad);
            if (whole && std::any_of(found.begin(), found.end(), [&](const detail::ScoredQuad& g) {
                    return detail::jaccardIndex(g.quad, *whole) >= kSameDocument;
                }))
                whole.reset();
            out.push_back(whole);
        }
        return out;
    }();
    for (std::size_t i = 0; i < found.size(); ++i)
        if (banded[i])
            found[i].quad = detail::orderCorners(*banded[i]);
    // The lines may close an outline on a printed line or a band's foot where the document's own
    // side is faint or broken by a finger; the region it covers shows the document running on.
    for (auto& f : found) {
        const detail::MaskRegion* closest = nullptr;
        double closeness = kCoversRegion;
        for (const auto& region : regions) {
            const double j = detail::jaccardIndex(f.quad, region.quad);
            if (j >= closeness) {
                closeness = j;
                closest = &region;
            }
        }
        if (closest)
            f.quad = detail::orderCorners(detail::sidesOutToRegion(bgra, fine, width, height,
                                                                   f.quad, closest->quad, cell));
    }
    found = detail::withoutNearDuplicates(std::move(found), 0.02 * std::max(width, height));
    if (found.size() > static_cast<std::size_t>(settings.maximumObservations))
        found.resize(static_cast<std::size_t>(settings.maximumObservations));
    return detail::uprightObservations(found, width, height, orientation);
}

}  // namespace tolvarenzo::platform::vision
