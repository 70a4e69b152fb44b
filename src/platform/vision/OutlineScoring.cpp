#include "OutlineScoring.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

namespace tolvarenzo::platform::vision::detail {

FineMask fineMask(const cv::Mat& probability) {
    CV_Assert(probability.type() == CV_32FC1);
    // Measured on a grid four times the mask's, so a small outline still covers many cells.
    constexpr int kFine = 4;
    FineMask out;
    cv::resize(probability, out.probability, probability.size() * kFine, 0, 0, cv::INTER_LINEAR);
    out.regions = cv::connectedComponents(out.probability >= 0.5f, out.labels, 4, CV_32S);
    out.areas.assign(static_cast<std::size_t>(out.regions), 0);
    for (int y = 0; y < out.labels.rows; ++y) {
        const auto* l = out.labels.ptr<int>(y);
        for (int x = 0; x < out.labels.cols; ++x) ++out.areas[static_cast<std::size_t>(l[x])];
    }
    return out;
}

MaskAgreement maskAgreement(const cv::Mat& probability, const Quad& quad, int width, int height) {
    return maskAgreement(fineMask(probability), quad, width, height);
}

MaskAgreement maskAgreement(const FineMask& mask, const Quad& quad, int width, int height) {
    const cv::Mat& fine = mask.probability;
    const cv::Mat& labels = mask.labels;
    const double sx = static_cast<double>(fine.cols) / width;
    const double sy = static_cast<double>(fine.rows) / height;
    std::vector<cv::Point> polygon;
    // Fixed point (4 fractional bits) keeps the outline's sub-cell position.
    constexpr int kShift = 4;
    for (const auto& p : quad)
        polygon.emplace_back(cvRound(((p.x + 0.5) * sx - 0.5) * (1 << kShift)),
                             cvRound(((p.y + 0.5) * sy - 0.5) * (1 << kShift)));
    // Only the cells around the outline are visited.
    const cv::Rect hull = cv::boundingRect(polygon);
    const cv::Rect box = cv::Rect((hull.x >> kShift) - 1, (hull.y >> kShift) - 1,
                                  (hull.width >> kShift) + 3, (hull.height >> kShift) + 3) &
                         cv::Rect(0, 0, fine.cols, fine.rows);
    MaskAgreement out;
    if (box.empty())
        return out;
    for (auto& p : polygon) p -= cv::Point(box.x << kShift, box.y << kShift);
    cv::Mat inside = cv::Mat::zeros(box.size(), CV_8UC1);
    cv::fillPoly(inside, std::vector<std::vector<cv::Point>>{polygon}, 255, cv::LINE_8, kShift);
    // The mask's regions the outline takes in, whole: another document elsewhere is no
    // disagreement, the rest of this one is.
    std::vector<char> taken(static_cast<std::size_t>(mask.regions), 0);
    double insideCount = 0;
    double insideSum = 0;
    double both = 0;  // inside the outline and in a region
    for (int y = 0; y < box.height; ++y) {
        const auto* in = inside.ptr<unsigned char>(y);
        const auto* l = labels.ptr<int>(box.y + y) + box.x;
        const auto* f = fine.ptr<float>(box.y + y) + box.x;
        for (int x = 0; x < box.width; ++x) {
            if (!in[x])
                continue;
            ++insideCount;
            insideSum += f[x];
            if (l[x] > 0) {
                ++both;
                taken[static_cast<std::size_t>(l[x])] = 1;
            }
        }
    }
    if (insideCount == 0)
        return out;
    double regionCount = 0;
    for (std::size_t i = 1; i < taken.size(); ++i) regionCount += taken[i] ? mask.areas[i] : 0;
    out.inside = insideSum / insideCount;
    const double either = insideCount + regionCount - both;
    out.overlap = either > 0 ? both / either : 0;
    out.held = regionCount > 0 ? both / regionCount : 0;
    return out;
}

double edgeScore(const std::array<double, 4>& support) {
    double mean = 0;
    double least = 1;
    for (const double s : support) {
        mean += s / 4;
        least = std::min(least, s);
    }
    return std::clamp((0.75 * mean + 0.25 * least) / 0.8, 0.0, 1.0);
}

double outlineConfidence(const MaskAgreement& mask, const std::array<double, 4>& support) {
    const double sure = std::clamp((mask.inside - 0.5) / 0.4, 0.0, 1.0);
    // An outline that leaves much of the region out, or takes in much that is not, is some
    // other shape than the one the mask saw, however good its edges.
    const double follows = std::clamp((mask.overlap - 0.4) / 0.4, 0.0, 1.0);
    const double edges = edgeScore(support);
    return std::clamp(follows * (0.55 * sure + 0.45 * edges), 0.0, 1.0);
}

}  // namespace tolvarenzo::platform::vision::detail
