#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "DocumentSet.h"
#include "tolvarenzo/platform/vision/RectangleDetector.h"

namespace tolvarenzo::evaluation {

// Area of intersection over area of union of two convex outlines; 0 when either is degenerate.
double jaccard(const Quad& a, const Quad& b);

// Every outline of a request set up as the scanner sets it up, with its confidence, in the
// detector's order.
std::vector<std::pair<Quad, double>> scannerOutlines(
    const cv::Mat& bgr, std::shared_ptr<platform::vision::RectangleDetector> detector = nullptr);

// The outline the document scanner would keep in a picture: the largest perimeter among the
// outlines of a request set up as the scanner sets it up. nullopt when there is none.
// `detector` nullptr uses the current one.
std::optional<Quad> scannerOutline(
    const cv::Mat& bgr, std::shared_ptr<platform::vision::RectangleDetector> detector = nullptr);

// A picture's score: Jaccard against the truth; for a picture without a document, 1 when
// nothing was found and 0 otherwise.
double score(const std::optional<Quad>& found, const std::optional<Quad>& truth);

struct Tally {
    int pictures = 0;
    double sum = 0;
    int good = 0;  // score >= 0.9
    void add(double s) {
        ++pictures;
        sum += s;
        good += s >= 0.9 ? 1 : 0;
    }
    double mean() const { return pictures ? sum / pictures : 0; }
    double goodShare() const { return pictures ? static_cast<double>(good) / pictures : 0; }
};

struct Report {
    Tally documents;                      // every picture with a document
    Tally empty;                          // pictures without one
    std::map<std::string, Tally> byKind;  // documents only
    std::map<std::string, Tally> byCondition;
    std::vector<std::pair<std::string, double>> scores;       // name, score
    std::map<std::string, std::vector<double>> milliseconds;  // per picture size "WxH"
};

// Runs the scanner's detection on each picture and tallies the scores.
Report evaluate(const std::vector<Picture>& pictures,
                std::shared_ptr<platform::vision::RectangleDetector> detector = nullptr);

}  // namespace tolvarenzo::evaluation
