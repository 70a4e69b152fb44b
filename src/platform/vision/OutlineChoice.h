#pragma once

// Which of the outlines the picture's edges offer are the documents the mask sees.

#include <optional>
#include <vector>

#include <opencv2/core.hpp>

#include "MaskFit.h"
#include "OutlineScoring.h"
#include "RectangleGeometry.h"

namespace tolvarenzo::platform::vision::detail {

// The functions below take the mask drawn finer (fineMask), made once for a picture: its
// probabilities' cells spread evenly over a `width`×`height` picture.

// Of the outlines `lined` found on the picture's lines (confidence from their edges), those that
// outline a document by the mask: the mask sees a document over most of the inside and the outline
// takes in a good part of a region. One that holds another whose inside the mask is clearly
// surer of, with edges no better or with much of its own inside no document, is a box around a
// document (a printed grid's, a table's): dropped. The order of `lined` is kept.
std::vector<ScoredQuad> documentsAmongLines(const FineMask& mask, int width, int height,
                                            const std::vector<ScoredQuad>& lined);

// Whether `outline` (the mask's mean over its inside `inside`) holds `region`'s document and
// reaches well beyond the region where the mask sees no document: a box around the document, its
// sides carried on past the document's corners to background edges.
bool liesAroundRegion(const Quad& outline, double inside, const MaskRegion& region);

// The indices of `regions` of the mask that none of `outlines` covers: an outline
// covers a region it overlaps unless the mask is clearly less sure of its inside than of the
// region (a box around the document, which the document's own outline may be missing from).
// A region whose closest outline lies around it (liesAroundRegion) is not covered either.
std::vector<std::size_t> uncoveredRegions(const FineMask& mask, int width, int height,
                                          const std::vector<MaskRegion>& regions,
                                          const std::vector<ScoredQuad>& outlines);

// The indices of `regions` that some of `outlines` covers (see uncoveredRegions) but none
// follows closely: the lines may have made only a part of its document (a box below a card's
// header band, sides carried on past a page's corners or across it) and missed its own outline.
std::vector<std::size_t> looselyCoveredRegions(const FineMask& mask, int width, int height,
                                               const std::vector<MaskRegion>& regions,
                                               const std::vector<ScoredQuad>& outlines);

// `outlines` without those around one of `documents`: an outline that takes in most of a
// document whose inside the mask is clearly surer of, with edges no better or with much of its
// own inside no document, is a box around it (a printed grid's, a table's); one that crosses a
// document and, beyond it, takes in what the mask sees no document in joins a part of it to the
// background. The order is kept.
std::vector<ScoredQuad> withoutBoxesAroundDocuments(const FineMask& mask, int width, int height,
                                                    const std::vector<ScoredQuad>& outlines,
                                                    const std::vector<ScoredQuad>& documents);

// Of `candidates` (outlines searched for in one region of the mask, confidence
// from their edges, however weak), the document's: the mask often sees only a part of a pale
// document, rarely more than the document, so an outline with solid edges that holds the whole
// region is convincing; of those about as convincing, the one closest to the region (an outline
// around the document holds it too). The region's part in that counts as far as the mask is
// sure of it (`regionMean`, its mean probability). Nothing when none reaches
// `minimumConfidence`.
std::optional<ScoredQuad> regionOutline(const FineMask& mask, int width, int height,
                                        const std::vector<ScoredQuad>& candidates,
                                        double regionMean, double minimumConfidence);

// Of `candidates` (outlines searched for in one region of the mask, confidence from their
// edges), the one with the most convincing edges, at least `minimumConfidence`, whose inside the
// mask is all but certain of and that takes in most of the region: the document's own outline
// where the mask runs on past it over a pale background (a light box, a white table), so that
// the outline holds only a part of the region. Nothing when there is none.
std::optional<ScoredQuad> certainOutlineInRegion(const FineMask& mask, int width, int height,
                                                 const std::vector<ScoredQuad>& candidates,
                                                 double minimumConfidence);

// Of `lined` (the line search's outlines of the whole picture `bgra`, CV_8UC4), one that stands
// on strong edges all round where the mask sees a document over a part of it only, yet holds a
// good share of the regions it takes in (the largest of the most convincing such): the whole
// document the mask made little of (a blurred page it split into bands, a card it half mistook
// for what lies beside it). Nothing when there is none. For a picture where nothing else was
// outlined.
std::optional<ScoredQuad> outlineTheMaskSawInPart(const FineMask& mask, const cv::Mat& bgra,
                                                  int width, int height,
                                                  const std::vector<ScoredQuad>& lined);

// `outline` (picture pixels of `bgra`, CV_8UC4, refined on its edges, clockwise) taken on over a
// band of the document the mask left out (a dark header band): a strip along one side whose far
// side is a clear edge and whose ends lie on edges too, the document's own sides running on along
// the band. A strip of table beside the document has no edges at its ends. Nothing when there is
// no such band.
std::optional<Quad> withBandLeftOut(const cv::Mat& bgra, const Quad& outline);

}  // namespace tolvarenzo::platform::vision::detail
