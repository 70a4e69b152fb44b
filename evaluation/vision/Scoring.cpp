/*
 * Measures how well a rectangle detector finds document outlines. scannerOutlines runs one
 * detection request with fixed settings and converts each observation's normalised,
 * bottom-left-origin corners into top-left-origin pixel coordinates of the picture. scannerOutline
 * keeps the outline with the largest perimeter, and score compares it with the measured truth
 * through jaccard. evaluate repeats this for every picture, times each detection under the
 * picture's "WxH" size, and adds the score to the report's tallies.
 */
#include "Scoring.h"

#include <chrono>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "platform/image/ImageCv.h"
#include "tolvarenzo/platform/vision/ImageRequestHandler.h"

namespace tolvarenzo::evaluation {

// Both quads are reduced to convex hulls first, so corner order or a crossed quad does not matter,
// and intersectConvexConvex gets the convex input it needs. Example: two 1x1 squares overlapping
// by half give an intersection of 0.5 and a union of 1 + 1 - 0.5 = 1.5, so 1/3.
double jaccard(const Quad& a, const Quad& b) {
    std::vector<cv::Point2f> pa;
    std::vector<cv::Point2f> pb;
    for (const auto& p : a) pa.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
    for (const auto& p : b) pb.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
    std::vector<cv::Point2f> ha;
    std::vector<cv::Point2f> hb;
    cv::convexHull(pa, ha);
    cv::convexHull(pb, hb);
    const double areaA = cv::contourArea(ha);
    const double areaB = cv::contourArea(hb);
    // Collinear or coincident corners have zero area; returning 0 here keeps the ratio below from
    // dividing by a vanishing union.
    if (areaA <= 0 || areaB <= 0)
        return 0;
    std::vector<cv::Point2f> common;
    const double inter = cv::intersectConvexConvex(ha, hb, common, true);
    const double uni = areaA + areaB - inter;
    // The clamp holds rounding error inside 0 to 1.
    return uni > 0 ? std::clamp(inter / uni, 0.0, 1.0) : 0;
}

std::vector<std::pair<Quad, double>> scannerOutlines(
    const cv::Mat& bgr, std::shared_ptr<platform::vision::RectangleDetector> detector) {
    using namespace platform;
    const auto request = std::make_shared<vision::DetectRectanglesRequest>();
    // Observations below 0.8 confidence are dropped, at most 15 are returned, and shapes narrower
    // than an aspect ratio of 0.3 are ignored.
    request->settings.minimumConfidence = 0.8f;
    request->settings.maximumObservations = 15;
    request->settings.minimumAspectRatio = 0.3f;
    vision::ImageRequestHandler(ui::bitmapFromMat(bgr), imaging::ImagePropertyOrientation::up,
                                std::move(detector))
        .perform({request});
    std::vector<std::pair<Quad, double>> out;
    // A request with no results yields an empty list rather than an error.
    if (!request->results())
        return out;
    const double w = bgr.cols;
    const double h = bgr.rows;
    for (const auto& o : *request->results()) {
        const auto r = std::dynamic_pointer_cast<vision::RectangleObservation>(o);
        if (!r)
            continue;
        Quad q;
        const graphics::Point corners[] = {r->topLeft(), r->topRight(), r->bottomRight(),
                                           r->bottomLeft()};
        // Corners are normalised with y growing upward, so y becomes 1 - y before scaling.
        // Example: (0.25, 0.75) on a 640x480 picture becomes (160, 120).
        for (int i = 0; i < 4; ++i) q[i] = cv::Point2d(corners[i].x * w, (1 - corners[i].y) * h);
        out.emplace_back(q, r->confidence());
    }
    return out;
}

std::optional<Quad> scannerOutline(const cv::Mat& bgr,
                                   std::shared_ptr<platform::vision::RectangleDetector> detector) {
    std::optional<Quad> best;
    // Starting at -1 lets even a zero-perimeter outline become the best; with the strict > below,
    // a tie keeps the earlier outline.
    double bestPerimeter = -1;
    for (const auto& [q, confidence] : scannerOutlines(bgr, std::move(detector))) {
        double perimeter = 0;
        // (i + 1) % 4 closes the quad by adding the edge from the fourth corner back to the first.
        for (int i = 0; i < 4; ++i) perimeter += cv::norm(q[(i + 1) % 4] - q[i]);
        if (perimeter > bestPerimeter) {
            bestPerimeter = perimeter;
            best = q;
        }
    }
    return best;
}

double score(const std::optional<Quad>& found, const std::optional<Quad>& truth) {
    // No truth means the picture has no document, so finding nothing scores 1 and finding anything
    // scores 0.
    if (!truth)
        return found ? 0 : 1;
    return found ? jaccard(*found, *truth) : 0;
}

Report evaluate(const std::vector<Picture>& pictures,
                std::shared_ptr<platform::vision::RectangleDetector> detector) {
    Report report;
    for (const auto& p : pictures) {
        const auto start = std::chrono::steady_clock::now();
        // The timing covers the whole scannerOutline call, including the bitmap conversion and
        // request setup, not only detection.
        const auto found = scannerOutline(p.bgr, detector);
        report.milliseconds[std::to_string(p.bgr.cols) + "x" + std::to_string(p.bgr.rows)]
            .push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count());
        const double s = score(found, p.truth);
        report.scores.emplace_back(p.name, s);
        // Pictures without a document go only to the empty tally and never into byKind or
        // byCondition.
        if (!p.truth) {
            report.empty.add(s);
            continue;
        }
        report.documents.add(s);
        report.byKind[p.kind].add(s);
        report.byCondition[p.condition].add(s);
    }
    return report;
}

}  // namespace tolvarenzo::evaluation
