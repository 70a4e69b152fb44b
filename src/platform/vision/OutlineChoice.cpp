#include "OutlineChoice.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "EdgeRefinement.h"
#include "OutlineScoring.h"
#include "Suppression.h"

namespace tolvarenzo::platform::vision::detail {
namespace {

// The mask's mean over an outline's inside below this: mostly no document. Low, as the mask
// often sees only a part of a pale document or one with a dark band.
constexpr double kDocumentInside = 0.35;
// An outline that takes in less of the mask's region than this is some other shape.
constexpr double kTakesInRegion = 0.3;
// An enclosing outline whose inside the mask is surer of by less than this is the document
// (the inner one is a box printed on it); one it is clearly less sure of is kept only for
// better edges (a dark header band the mask left out).
constexpr double kClearlySurer = 0.25;
// An enclosing outline whose inside the mask is less sure of than this share of the inner
// one's is mostly something else around a document, however good its edges.
constexpr double kMostlyAround = 0.6;
// An outline that takes in this share of another's area takes in most of it (a box of a grid
// around a card may run along the foot of the card's header band).
constexpr double kTakesInMost = 0.5;
// Confidences closer than this are about the same.
constexpr double kAboutAsGood = 0.05;
// An outline and a region this close cover the same document...
constexpr double kCovers = 0.3;
// ...and this close, the outline follows the region.
constexpr double kFollows = 0.7;
// Outlines this close are variants of one document's outline (its edge, a printed frame's, a
// band's edge); one that holds this much more of the mask's region reaches its edge.
constexpr double kVariants = 0.8;
constexpr double kHoldsMore = 0.03;

// The mask's mean over an outline's inside at this or above: all but certain of a document.
constexpr double kCertainInside = 0.95;
// An outline that takes in this share of a region (Jaccard) takes in most of it.
constexpr double kTakesInMostOfRegion = 0.5;
// An outline reaches beyond a region when more than this share of it lies outside: the mask's
// border wobbles by about a cell, which on a small document is several hundredths of its area.
constexpr double kBeyondRegion = 0.1;

// The share of `inner`'s area that lies inside `outer`.
double shareInside(const Quad& outer, const Quad& inner) {
    std::vector<cv::Point2f> a, b, common;
    for (const auto& p : outer) a.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
    for (const auto& p : inner) b.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
    std::vector<cv::Point2f> ha, hb;
    cv::convexHull(a, ha);
    cv::convexHull(b, hb);
    const double area = cv::contourArea(hb);
    return area > 0 ? cv::intersectConvexConvex(ha, hb, common, true) / area : 0;
}

double quadArea(const Quad& q) {
    std::vector<cv::Point2f> outline;
    for (const auto& p : q) outline.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
    return cv::contourArea(outline);
}

// Whether a corner of `inner` lies more than `margin` outside `outer`.
bool reachesOut(const Quad& outer, const Quad& inner, double margin) {
    std::vector<cv::Point2f> outline;
    for (const auto& p : outer)
        outline.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
    return std::any_of(inner.begin(), inner.end(), [&](const cv::Point2d& p) {
        return cv::pointPolygonTest(outline, cv::Point2f(p), true) < -margin;
    });
}

// The mask's mean over the part of an outline (mean `inside` over `area`) beyond `common` of it,
// over which its mean is `commonInside`; none for a part too thin to tell by.
std::optional<double> meanBeyond(double inside, double area, double commonInside, double common) {
    const double beyond = area - common;
    if (beyond < kBeyondRegion * area)
        return std::nullopt;
    return (inside * area - commonInside * common) / beyond;
}

// Whether the mask sees a document beyond the common part: the outline then holds more of a
// document than the box inside it, however much surer the mask is of that box.
bool documentBeyond(double inside, double area, double commonInside, double common) {
    const auto mean = meanBeyond(inside, area, commonInside, common);
    return mean && *mean >= kDocumentInside;
}

}  // namespace

std::vector<ScoredQuad> documentsAmongLines(const FineMask& fine, int width, int height,
                                            const std::vector<ScoredQuad>& lined) {
    std::vector<ScoredQuad> candidates;
    std::vector<double> candidateInside, held;
    for (const auto& l : lined) {
        const auto mask = maskAgreement(fine, l.quad, width, height);
        if (mask.inside < kDocumentInside || mask.overlap < kTakesInRegion)
            continue;
        candidates.push_back(l);
        candidateInside.push_back(mask.inside);
        held.push_back(mask.held);
    }
    // The lines often close several outlines on one document, its edge mixed with a printed
    // frame's or a band's, and their confidences rank them by the contrast of those edges. An
    // inner variant holds less of the document's region; an outer one beyond the document
    // holds no more, and is judged below.
    std::vector<ScoredQuad> supported;
    std::vector<double> inside;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        bool inner = false;
        for (std::size_t j = 0; j < candidates.size() && !inner; ++j)
            inner = held[j] > held[i] + kHoldsMore &&
                    jaccardIndex(candidates[i].quad, candidates[j].quad) >= kVariants;
        if (!inner) {
            supported.push_back(candidates[i]);
            inside.push_back(candidateInside[i]);
        }
    }
    // Judged by the part beyond the inner box alone, every outline around one box gets one
    // answer: a whole card and its header band's foot, with the photograph the mask is surest of
    // inside both, are not told apart by how much of each the photograph makes.
    const auto aroundMore = [&](std::size_t outer, std::size_t inner) {
        return documentBeyond(inside[outer], quadArea(supported[outer].quad), inside[inner],
                              quadArea(supported[inner].quad));
    };
    std::vector<ScoredQuad> out;
    for (std::size_t i = 0; i < supported.size(); ++i) {
        bool aroundADocument = false;
        for (std::size_t j = 0; j < supported.size() && !aroundADocument; ++j)
            aroundADocument = j != i &&
                              (inside[i] < kMostlyAround * inside[j] ||
                               (inside[j] >= inside[i] + kClearlySurer &&
                                supported[j].confidence >= supported[i].confidence &&
                                !aroundMore(i, j))) &&
                              liesWithin(supported[i].quad, supported[j].quad, 2.0);
        if (!aroundADocument)
            out.push_back(supported[i]);
    }
    return out;
}

namespace {

// For each of `regions`, how closely (Jaccard) the closest of `outlines` follows it, of those
// whose inside the mask is nearly as sure of as of the region; 0 when there is none.
std::vector<double> closestOutlines(const FineMask& fine, int width, int height,
                                    const std::vector<MaskRegion>& regions,
                                    const std::vector<ScoredQuad>& outlines) {
    std::vector<double> inside;
    for (const auto& o : outlines)
        inside.push_back(maskAgreement(fine, o.quad, width, height).inside);
    std::vector<double> closest(regions.size(), 0.0);
    for (std::size_t r = 0; r < regions.size(); ++r) {
        std::optional<std::size_t> best;
        for (std::size_t i = 0; i < outlines.size(); ++i) {
            if (inside[i] < kMostlyAround * regions[r].meanProbability)
                continue;
            const double j = jaccardIndex(outlines[i].quad, regions[r].quad);
            if (j > closest[r]) {
                closest[r] = j;
                best = i;
            }
        }
        // The closest a box around the region: its document has no outline of its own here.
        if (best && liesAroundRegion(outlines[*best].quad, inside[*best], regions[r]))
            closest[r] = 0;
    }
    return closest;
}

}  // namespace

bool liesAroundRegion(const Quad& outline, double inside, const MaskRegion& region) {
    const double area = quadArea(outline);
    const double common = shareInside(region.quad, outline) * area;
    const double beyond = area - common;
    if (area <= 0 || beyond < kBeyondRegion * area)
        return false;
    // The mask's mean over the part beyond the region.
    return (inside * area - region.meanProbability * common) / beyond < kDocumentInside;
}

std::vector<std::size_t> uncoveredRegions(const FineMask& fine, int width, int height,
                                          const std::vector<MaskRegion>& regions,
                                          const std::vector<ScoredQuad>& outlines) {
    const auto closest = closestOutlines(fine, width, height, regions, outlines);
    std::vector<std::size_t> out;
    for (std::size_t r = 0; r < regions.size(); ++r)
        if (closest[r] < kCovers)
            out.push_back(r);
    return out;
}

std::vector<std::size_t> looselyCoveredRegions(const FineMask& fine, int width, int height,
                                               const std::vector<MaskRegion>& regions,
                                               const std::vector<ScoredQuad>& outlines) {
    const auto closest = closestOutlines(fine, width, height, regions, outlines);
    std::vector<std::size_t> out;
    for (std::size_t r = 0; r < regions.size(); ++r)
        if (closest[r] >= kCovers && closest[r] < kFollows)
            out.push_back(r);
    return out;
}

std::vector<ScoredQuad> withoutBoxesAroundDocuments(const FineMask& fine, int width, int height,
                                                    const std::vector<ScoredQuad>& outlines,
                                                    const std::vector<ScoredQuad>& documents) {
    const auto insideOf = [&](const ScoredQuad& q) {
        return maskAgreement(fine, q.quad, width, height).inside;
    };
    std::vector<double> documentInside;
    for (const auto& d : documents) documentInside.push_back(insideOf(d));
    // An outline that crosses a document, each with corners well outside the other, joins a
    // part of it to what lies beside it (its sides carried on across the document to a
    // background edge); where it leaves the document the mask sees none. A document overlapping
    // another is seen there.
    const auto across = [&](const ScoredQuad& o, double inside, std::size_t j) {
        const Quad& d = documents[j].quad;
        const double margin = 0.05 * std::sqrt(std::max(0.0, quadArea(d)));
        if (!reachesOut(o.quad, d, margin) || !reachesOut(d, o.quad, margin))
            return false;
        const double area = quadArea(o.quad);
        const auto mean = meanBeyond(inside, area, documentInside[j], shareInside(d, o.quad) * area);
        return mean && *mean < kDocumentInside;
    };
    std::vector<ScoredQuad> out;
    for (const auto& o : outlines) {
        const double inside = insideOf(o);
        bool around = false;
        for (std::size_t j = 0; j < documents.size() && !around; ++j) {
            const double takenIn = shareInside(o.quad, documents[j].quad);
            around = ((inside < kMostlyAround * documentInside[j] ||
                       (documentInside[j] >= inside + kClearlySurer &&
                        documents[j].confidence >= o.confidence &&
                        !documentBeyond(inside, quadArea(o.quad), documentInside[j],
                                        takenIn * quadArea(documents[j].quad)))) &&
                      takenIn >= kTakesInMost) ||
                     across(o, inside, j);
        }
        if (!around)
            out.push_back(o);
    }
    return out;
}

std::optional<ScoredQuad> regionOutline(const FineMask& fine, int width, int height,
                                        const std::vector<ScoredQuad>& candidates,
                                        double regionMean, double minimumConfidence) {
    // The region's word counts as far as the mask is sure of it, from none at its own level
    // to all well above: a patch it half believes (a court, a glow) makes no document of weak
    // edges, and a little more or less belief moves the answer a little.
    const double sure = std::clamp((regionMean - 0.5) / 0.4, 0.0, 1.0);
    struct Scored {
        ScoredQuad outline;
        double overlap = 0;
    };
    std::vector<Scored> scored;
    for (const auto& c : candidates) {
        const auto mask = maskAgreement(fine, c.quad, width, height);
        // The mask often sees only a part of a pale document, rarely more than the document:
        // an outline that holds the whole region, with solid edges, is the document's.
        const double holds = std::clamp((mask.held - 0.5) / 0.4, 0.0, 1.0);
        const double confidence =
            mask.overlap < kTakesInRegion ? 0.0 : 0.6 * c.confidence + 0.4 * holds * sure;
        if (confidence >= minimumConfidence)
            scored.push_back({{c.quad, confidence}, mask.overlap});
    }
    // Of those about as convincing, the one closest to the region: an outline around the
    // document holds the region as well.
    double best = 0;
    for (const auto& s : scored) best = std::max(best, s.outline.confidence);
    const Scored* chosen = nullptr;
    for (const auto& s : scored) {
        if (s.outline.confidence >= best - kAboutAsGood && (!chosen || s.overlap > chosen->overlap))
            chosen = &s;
    }
    if (!chosen)
        return std::nullopt;
    return chosen->outline;
}

std::optional<Quad> withBandLeftOut(const cv::Mat& bgra, const Quad& outline) {
    // A band reaches about a tenth to three tenths across the document. Its far edge may be
    // broken by print near it; the document's sides along it are solid.
    constexpr double kBand = 0.2;
    constexpr double kBandReach = 0.1;
    constexpr double kFarEdge = 0.6;
    constexpr double kSolid = 0.85;
    std::optional<Quad> best;
    double bestDistance = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::size_t j = (i + 1) % 4;
        // The neighbouring sides, each running on outwards past its corner on this side.
        const cv::Point2d intoI = outline[i] - outline[(i + 3) % 4];
        const cv::Point2d intoJ = outline[j] - outline[(j + 1) % 4];
        const double across = 0.5 * (cv::norm(intoI) + cv::norm(intoJ));
        if (cv::norm(intoI) <= 0 || cv::norm(intoJ) <= 0)
            continue;
        const Line before{outline[i], intoI / cv::norm(intoI)};
        const Line after{outline[j], intoJ / cv::norm(intoJ)};
        const auto far = stepAlong(bgra, outline[i] + before.dir * (kBand * across),
                                   outline[j] + after.dir * (kBand * across), kBandReach * across);
        if (!far.line || far.support < kFarEdge)
            continue;
        const auto newI = intersect(*far.line, before);
        const auto newJ = intersect(*far.line, after);
        if (!newI || !newJ)
            continue;
        // How far the side went: a band is a good part of the document, not its edge again, and
        // lies beyond the outline.
        const double distance =
            0.5 * ((*newI - outline[i]).dot(before.dir) + (*newJ - outline[j]).dot(after.dir));
        if (distance < 0.3 * kBand * across)
            continue;
        // The document's own sides run on along the band: its ends lie on edges.
        if (stepAlong(bgra, outline[i], *newI, 3).support < kSolid ||
            stepAlong(bgra, outline[j], *newJ, 3).support < kSolid)
            continue;
        if (!best || distance > bestDistance) {
            best = outline;
            (*best)[i] = *newI;
            (*best)[j] = *newJ;
            bestDistance = distance;
        }
    }
    return best;
}

std::optional<ScoredQuad> certainOutlineInRegion(const FineMask& fine, int width, int height,
                                                 const std::vector<ScoredQuad>& candidates,
                                                 double minimumConfidence) {
    const ScoredQuad* chosen = nullptr;
    for (const auto& c : candidates) {
        if (c.confidence < minimumConfidence || (chosen && c.confidence <= chosen->confidence))
            continue;
        const auto mask = maskAgreement(fine, c.quad, width, height);
        if (mask.inside >= kCertainInside && mask.overlap >= kTakesInMostOfRegion)
            chosen = &c;
    }
    if (!chosen)
        return std::nullopt;
    return *chosen;
}

std::optional<ScoredQuad> outlineTheMaskSawInPart(const FineMask& mask, const cv::Mat& bgra,
                                                  int width, int height,
                                                  const std::vector<ScoredQuad>& lined) {
    // Edges this strong all round are rare on a picture without a document; the mask's part
    // must still hold, as a box printed on a document or standing beside one shows up on edges
    // alone as well. An outline the mask is sure of over more than its part was judged already.
    constexpr double kStrongEdges = 0.9;
    constexpr double kSideSeen = 0.8;
    constexpr double kSeenInPart = 0.1;
    constexpr double kHoldsShare = 0.2;
    std::vector<const ScoredQuad*> standing;
    for (const auto& l : lined) {
        if (l.confidence < kStrongEdges)
            continue;
        const auto agreement = maskAgreement(mask, l.quad, width, height);
        if (agreement.inside < kSeenInPart || agreement.inside >= kDocumentInside ||
            agreement.held < kHoldsShare)
            continue;
        bool sides = true;
        for (std::size_t i = 0; i < 4 && sides; ++i)
            sides = stepAlong(bgra, l.quad[i], l.quad[(i + 1) % 4], 3).support >= kSideSeen;
        if (sides)
            standing.push_back(&l);
    }
    // Of those about as convincing, the largest: the lines also close on a band's foot or a
    // printed frame just inside the document's edge.
    double best = 0;
    for (const auto* s : standing) best = std::max(best, s->confidence);
    const ScoredQuad* chosen = nullptr;
    for (const auto* s : standing)
        if (s->confidence >= best - kAboutAsGood &&
            (!chosen || quadArea(s->quad) > quadArea(chosen->quad)))
            chosen = s;
    if (!chosen)
        return std::nullopt;
    return *chosen;
}

}  // namespace tolvarenzo::platform::vision::detail
