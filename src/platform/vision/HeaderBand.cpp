#include "HeaderBand.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace tolvarenzo::platform::vision::detail {
namespace {

// A band reaches this share of the way across the document, at least and at most.
constexpr double kLeast = 0.08;
constexpr double kMost = 0.45;
// The band and the document beside its foot differ by this much (mean over the channels): the
// foot is the strong step the lines closed the outline on.
constexpr double kFootStep = 20;
// Colours within this of each other (mean over the channels, after the medians below) are one,
// unless the picture's noise asks for more: a dark band on a dark table differs by a few levels.
constexpr double kFaint = 3;
// The stretches along a side whose colours are read together, and the places in each.
constexpr int kStretches = 4;
constexpr int kPerStretch = 12;
// How far either side of a band's end its colours are read.
constexpr double kBeside = 5;

// Colour at p, three bilinear taps along `along` averaged; false outside the picture.
bool colourAt(const cv::Mat& bgra, cv::Point2d p, cv::Point2d along, Colour& out) {
    out = {};
    for (const double t : {-1.5, 0.0, 1.5}) {
        Colour tap{};
        if (!bilinearColour(bgra, p + along * t, tap))
            return false;
        for (std::size_t c = 0; c < 3; ++c) out[c] += tap[c] / 3.0f;
    }
    return true;
}

// Channel by channel: print on a band (its title) covers less than half of it at any place.
Colour medianOf(std::vector<Colour> colours) {
    Colour out{};
    if (colours.empty())
        return out;
    const auto middle = static_cast<long>(colours.size() / 2);
    for (std::size_t c = 0; c < 3; ++c) {
        std::nth_element(colours.begin(), colours.begin() + middle, colours.end(),
                         [c](const Colour& x, const Colour& y) { return x[c] < y[c]; });
        out[c] = colours[static_cast<std::size_t>(middle)][c];
    }
    return out;
}

double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    const auto middle = v.begin() + static_cast<long>(v.size() / 2);
    std::nth_element(v.begin(), middle, v.end());
    return *middle;
}

// Whether the document's side runs on along a band of `colour` from `from` to `to` (along unit
// `along`, the document lying towards `centre`): the band's colour just inside, another just
// outside, read along the middle of the stretch (a card's corners are rounded).
bool runsAlong(const cv::Mat& bgra, cv::Point2d from, cv::Point2d to, cv::Point2d along,
               cv::Point2d centre, const Colour& colour, double same, double near) {
    cv::Point2d inward = unit(cv::Point2d(-along.y, along.x));
    if ((centre - from).dot(inward) < 0)
        inward = -inward;
    std::vector<Colour> in;
    std::vector<Colour> beyond;
    for (int s = 0; s < kPerStretch; ++s) {
        const cv::Point2d p = from + (to - from) * (0.25 + 0.5 * (s + 0.5) / kPerStretch);
        Colour c{};
        if (colourAt(bgra, p + inward * kBeside, along, c))
            in.push_back(c);
        if (colourAt(bgra, p - inward * kBeside, along, c))
            beyond.push_back(c);
    }
    if (in.size() * 2 < static_cast<std::size_t>(kPerStretch) ||
        beyond.size() * 2 < static_cast<std::size_t>(kPerStretch))
        return false;
    const Colour inside = medianOf(in);
    const Colour outside = medianOf(beyond);
    return colourDistance(inside, colour) <= near && colourDistance(inside, outside) > same &&
           colourDistance(inside, colour) < colourDistance(outside, colour);
}

struct Band {
    Line far;
    double width = 0;
    Colour colour{};
    double same = kFaint;  // colours this close are the band's...
    double near = kFaint;  // ...and this close, the band's under print or shading
};

// The band beyond the side a→b (`out` its outward normal, `intoA` and `intoB` the directions of
// the neighbouring sides running on past a and b, `across` the document's size across the side,
// `centre` the outline's middle), if there is one.
std::optional<Band> bandBeyond(const cv::Mat& bgra, cv::Point2d a, cv::Point2d b, cv::Point2d out,
                               cv::Point2d intoA, cv::Point2d intoB, cv::Point2d centre,
                               double across) {
    const double length = cv::norm(b - a);
    if (length < 16 || across < 16)
        return std::nullopt;
    const cv::Point2d dir = (b - a) / length;
    const int samples = kStretches * kPerStretch;
    std::vector<cv::Point2d> bases;
    for (int i = 0; i < samples; ++i)
        bases.push_back(a + (b - a) * (0.1 + 0.8 * (i + 0.5) / samples));
    const int least = std::max(4, static_cast<int>(std::lround(kLeast * across)));
    // The band's colour just past its foot and the document's just inside: one colour each,
    // clearly apart.
    std::vector<Colour> bandColours;
    std::vector<Colour> inner;
    for (const auto& p : bases) {
        Colour c{};
        for (const double k : {4.0, 0.5 * least}) {
            if (colourAt(bgra, p + out * k, dir, c))
                bandColours.push_back(c);
        }
        if (colourAt(bgra, p - out * 4.0, dir, c))
            inner.push_back(c);
    }
    if (bandColours.size() < static_cast<std::size_t>(samples) || inner.size() * 2 < bases.size())
        return std::nullopt;
    const Colour band = medianOf(bandColours);
    if (colourDistance(band, medianOf(inner)) < kFootStep)
        return std::nullopt;
    // The sensor's noise, from the spread of the band's own colours.
    constexpr double kNear = 12;
    std::vector<double> spread;
    for (const auto& c : bandColours) {
        if (const double d = colourDistance(c, band); d <= kNear)
            spread.push_back(d);
    }
    // A band is one colour; a textured background beyond a document's side is not.
    if (2 * spread.size() < bandColours.size())
        return std::nullopt;
    const double noise = median(spread);
    const double same = std::clamp(1.5 * noise, kFaint, 8.0);
    const double near = std::clamp(3 * noise, kNear, 24.0);
    // The document's sides run on along the band at least as far as the narrowest band reaches:
    // most outlines have no band, and the search for its far edge costs far more.
    if (!runsAlong(bgra, a, a + intoA * least, intoA, centre, band, same, near) ||
        !runsAlong(bgra, b, b + intoB * least, intoB, centre, band, same, near))
        return std::nullopt;
    // Where each stretch's colours leave the band's for good: a band's title covers much of it
    // for a letter's height, but what is left between the letters is the band's colour.
    const int hold = std::max(3, static_cast<int>(std::lround(0.04 * across)));
    const int most = static_cast<int>(std::lround(kMost * across));
    std::vector<cv::Point2f> ends;
    for (int s = 0; s < kStretches; ++s) {
        int away = 0;
        int end = -1;
        for (int k = 3; k <= most + hold && end < 0; ++k) {
            std::vector<Colour> colours;
            int read = 0;
            for (int i = s * kPerStretch; i < (s + 1) * kPerStretch; ++i) {
                Colour c{};
                if (!colourAt(bgra, bases[static_cast<std::size_t>(i)] + out * k, dir, c))
                    continue;
                ++read;
                if (colourDistance(c, band) <= near)
                    colours.push_back(c);
            }
            if (read * 2 < kPerStretch)
                break;
            const bool onBand = colours.size() * 10 >= static_cast<std::size_t>(3 * read) &&
                                colourDistance(medianOf(colours), band) <= same;
            away = onBand ? 0 : away + 1;
            if (away >= hold)
                end = k - hold + 1;
        }
        if (end < least || end > most)
            continue;
        const cv::Point2d middle =
            a + (b - a) * (0.1 + 0.8 * (s + 0.5) / kStretches) + out * (end - 0.5);
        ends.emplace_back(static_cast<float>(middle.x), static_cast<float>(middle.y));
    }
    if (ends.size() < 3)
        return std::nullopt;
    // The ends lie on one line about parallel to the side; one stretch may be off (a shadow's
    // edge across the band).
    const double tolerance = std::max(2.0, 0.015 * across);
    std::optional<Line> far;
    for (std::size_t left = 0; left <= ends.size() && !far; ++left) {
        std::vector<cv::Point2f> kept;
        for (std::size_t i = 0; i < ends.size(); ++i)
            if (i != left)
                kept.push_back(ends[i]);
        if (kept.size() < 3)
            continue;
        cv::Vec4f fit;
        cv::fitLine(kept, fit, cv::DIST_L2, 0, 0.01, 0.01);
        const Line line{{fit[2], fit[3]}, {fit[0], fit[1]}};
        if (std::abs(line.dir.dot(dir)) < std::cos(10 * CV_PI / 180))
            continue;
        const bool onIt = std::all_of(kept.begin(), kept.end(), [&](const cv::Point2f& p) {
            const cv::Point2d d = cv::Point2d(p) - line.point;
            return std::abs(d.x * line.dir.y - d.y * line.dir.x) <= tolerance;
        });
        if (onIt)
            far = line;
    }
    if (!far)
        return std::nullopt;
    Band found{*far, 0, band, same, near};
    const auto before = intersect(*far, Line{a, out});
    const auto after = intersect(*far, Line{b, out});
    if (!before || !after)
        return std::nullopt;
    found.width = 0.5 * ((*before - a).dot(out) + (*after - b).dot(out));
    return found;
}

}  // namespace

std::optional<Quad> withHeaderBand(const cv::Mat& bgra, const Quad& outline) {
    CV_Assert(bgra.type() == CV_8UC4);
    const cv::Point2d centre = (outline[0] + outline[1] + outline[2] + outline[3]) * 0.25;
    std::optional<Quad> best;
    double widest = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::size_t j = (i + 1) % 4;
        const cv::Point2d a = outline[i];
        const cv::Point2d b = outline[j];
        const cv::Point2d dir = unit(b - a);
        const cv::Point2d out = outwardNormal(dir, a, centre);
        // The neighbouring sides, each running on outwards past its corner on this side.
        const cv::Point2d intoA = unit(a - outline[(i + 3) % 4]);
        const cv::Point2d intoB = unit(b - outline[(j + 1) % 4]);
        const double across =
            0.5 * (cv::norm(a - outline[(i + 3) % 4]) + cv::norm(b - outline[(j + 1) % 4]));
        const auto band = bandBeyond(bgra, a, b, out, intoA, intoB, centre, across);
        if (!band)
            continue;
        const auto newA = intersect(band->far, Line{a, intoA});
        const auto newB = intersect(band->far, Line{b, intoB});
        if (!newA || !newB || (*newA - a).dot(intoA) <= 0 || (*newB - b).dot(intoB) <= 0)
            continue;
        // The document's sides run on along the whole band.
        if (!runsAlong(bgra, a, *newA, intoA, centre, band->colour, band->same, band->near) ||
            !runsAlong(bgra, b, *newB, intoB, centre, band->colour, band->same, band->near))
            continue;
        if (!best || band->width > widest) {
            best = outline;
            (*best)[i] = *newA;
            (*best)[j] = *newB;
            widest = band->width;
        }
    }
    return best;
}

}  // namespace tolvarenzo::platform::vision::detail
