#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <unordered_map>

#include <opencv2/imgproc.hpp>

#include "ChainApproximation.h"
#include "EdgeGradients.h"
#include "LineOutlines.h"
#include "RectangleGeometry.h"
#include "platform/image/ImageCv.h"
#include "tolvarenzo/platform/vision/RectangleDetector.h"

namespace tolvarenzo::platform::vision {
namespace {

using detail::Gradients;
using detail::intersect;
using detail::Line;
using detail::Quad;
using detail::ScoredQuad;

constexpr double kPi = 3.14159265358979323846;

// Collinear edge segments grouped into one long line; `spans` are the stretches along `dir`
// (measured from `point`) where an edge was seen.
struct EdgeLine {
    Line line;
    double angle = 0;  // of dir, in [0, pi)
    std::vector<std::pair<double, double>> spans;
    double covered = 0;   // total length of the merged spans
    double strength = 0;  // favours long unbroken stretches over many short ones (text)

    double at(cv::Point2d p) const { return (p - line.point).dot(line.dir); }
    double distance(cv::Point2d p) const {
        const cv::Point2d d = p - line.point;
        return std::abs(d.x * line.dir.y - d.y * line.dir.x);
    }
    // Length of [from, to] (either order) that lies on seen edges.
    double coverage(double from, double to) const {
        if (from > to)
            std::swap(from, to);
        double sum = 0;
        for (const auto& [a, b] : spans) {
            if (b <= from)
                continue;
            if (a >= to)
                break;
            sum += std::min(b, to) - std::max(a, from);
        }
        return sum;
    }
};

// The items not marked in `marked`, in their order.
template <typename T>
std::vector<T> unmarked(std::vector<T> items, const std::vector<char>& marked) {
    std::vector<T> out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!marked[i])
            out.push_back(std::move(items[i]));
    }
    return out;
}

double angleBetween(double a, double b) {
    double d = std::abs(a - b);
    return std::min(d, kPi - d);
}

// Whether two points of the chain may be `length` apart: the piece between two of its points
// is no longer than the diagonal of its bounds. Most chains (text, texture) are too small to
// hold a piece, and this spares them the polygon fit.
bool spansAtLeast(const std::vector<cv::Point>& chain, double length) {
    int left = chain.front().x;
    int right = left;
    int top = chain.front().y;
    int bottom = top;
    for (const cv::Point& p : chain) {
        left = std::min(left, p.x);
        right = std::max(right, p.x);
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    return cv::norm(cv::Point2d(right - left, bottom - top)) >= length;
}

// The chain started at its point farthest from its centre, of equals the one farthest from
// `middle` (the picture's centre): the pieces a closed chain is cut into depend on where it
// starts, and the tracing starts where the scan meets it first, which moves to another part
// of the chain when the picture is turned.
void startFarthestFromCentre(std::vector<cv::Point>& chain, cv::Point2d middle) {
    long long sumX = 0;
    long long sumY = 0;
    for (const cv::Point& p : chain) {
        sumX += p.x;
        sumY += p.y;
    }
    // Distances scaled by the number of points, so that they stay whole numbers.
    const auto count = static_cast<long long>(chain.size());
    std::size_t start = 0;
    long long farthest = -1;
    double fromMiddle = -1;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const long long dx = count * chain[i].x - sumX;
        const long long dy = count * chain[i].y - sumY;
        const long long d = dx * dx + dy * dy;
        if (d < farthest)
            continue;
        const cv::Point2d off = cv::Point2d(chain[i]) - middle;
        const double m = off.dot(off);
        if (d > farthest || m > fromMiddle) {
            farthest = d;
            fromMiddle = m;
            start = i;
        }
    }
    std::rotate(chain.begin(), chain.begin() + static_cast<long>(start), chain.end());
}

// Straight pieces of the edge chains, at least `minLength` long.
std::vector<std::pair<cv::Point2d, cv::Point2d>> edgeSegments(const cv::Mat& edges,
                                                              double minLength) {
    const cv::Point2d middle((edges.cols - 1) / 2.0, (edges.rows - 1) / 2.0);
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(edges, contours, cv::RETR_LIST, cv::CHAIN_APPROX_NONE);
    std::vector<std::pair<cv::Point2d, cv::Point2d>> out;
    std::vector<cv::Point> poly;
    for (auto& c : contours) {
        if (c.size() < static_cast<std::size_t>(minLength) || !spansAtLeast(c, minLength))
            continue;
        startFarthestFromCentre(c, middle);
        detail::approximateClosedChain(c, 1.5, poly);
        for (std::size_t i = 0; i < poly.size(); ++i) {
            const cv::Point2d a = poly[i];
            const cv::Point2d b = poly[(i + 1) % poly.size()];
            if (cv::norm(b - a) >= minLength)
                out.emplace_back(a, b);
        }
    }
    return out;
}

// Spans merged where they touch, and the line's coverage and strength from them.
void settleSpans(EdgeLine& l) {
    std::sort(l.spans.begin(), l.spans.end());
    std::vector<std::pair<double, double>> merged;
    for (const auto& s : l.spans) {
        if (!merged.empty() && s.first <= merged.back().second + 1.0) {
            merged.back().second = std::max(merged.back().second, s.second);
        } else {
            merged.push_back(s);
        }
    }
    l.spans = std::move(merged);
    // Sensor noise breaks a faint side's edge into pieces a few pixels apart, in other places on
    // every frame: gaps that short do not end a stretch, so that the side ranks about the same
    // among the lines kept on every frame.
    constexpr double shortGap = 8.0;
    l.covered = 0;
    double squares = 0;
    double stretch = 0;
    for (std::size_t i = 0; i < l.spans.size(); ++i) {
        const auto& [from, to] = l.spans[i];
        l.covered += to - from;
        if (i > 0 && from - l.spans[i - 1].second > shortGap) {
            squares += stretch * stretch;
            stretch = 0;
        }
        stretch += to - from;
    }
    squares += stretch * stretch;
    l.strength = std::sqrt(squares);
}

// The straight line through the seen stretches of two lines, weighted by how much each
// covers, and how far the farthest of those stretches lies off it.
std::pair<EdgeLine, double> joinedLine(const EdgeLine& first, const EdgeLine& second) {
    std::vector<cv::Point2f> points;
    for (const EdgeLine* l : {&first, &second}) {
        for (const auto& [a, b] : l->spans) {
            for (double t = a; t <= b; t += 4) points.emplace_back(l->line.point + l->line.dir * t);
            points.emplace_back(l->line.point + l->line.dir * b);
        }
    }
    cv::Vec4f fit;
    cv::fitLine(points, fit, cv::DIST_L2, 0, 0.01, 0.01);
    EdgeLine joined;
    joined.line = {{fit[2], fit[3]}, {fit[0], fit[1]}};
    joined.angle = std::atan2(fit[1], fit[0]);
    if (joined.angle < 0)
        joined.angle += kPi;
    if (joined.angle >= kPi)
        joined.angle -= kPi;
    double worst = 0;
    for (const cv::Point2f p : points) worst = std::max(worst, joined.distance(p));
    for (const EdgeLine* l : {&first, &second}) {
        for (const auto& [a, b] : l->spans) {
            const double ta = joined.at(l->line.point + l->line.dir * a);
            const double tb = joined.at(l->line.point + l->line.dir * b);
            joined.spans.emplace_back(std::min(ta, tb), std::max(ta, tb));
        }
    }
    settleSpans(joined);
    return {std::move(joined), worst};
}

// A long side whose direction was set by its first piece drifts off its later pieces (JPEG
// blocks, a slightly bent page), which then start lines of their own and each cover too little
// of the side. Pieces that lie on one straight line are joined and the line fitted to them all.
std::vector<EdgeLine> joinPieces(std::vector<EdgeLine> lines) {
    constexpr double angleTolerance = 2.0 * kPi / 180;
    constexpr double distanceTolerance = 2.0;
    const auto ends = [](const EdgeLine& l) {
        std::vector<cv::Point2d> points;
        for (const auto& [a, b] : l.spans) {
            points.push_back(l.line.point + l.line.dir * a);
            points.push_back(l.line.point + l.line.dir * b);
        }
        return points;
    };
    std::vector<char> gone(lines.size(), 0);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (gone[i])
            continue;
        for (std::size_t j = i + 1; j < lines.size(); ++j) {
            if (gone[j] || angleBetween(lines[i].angle, lines[j].angle) > angleTolerance)
                continue;
            const auto mine = ends(lines[i]);
            const auto theirs = ends(lines[j]);
            const bool onMine = std::all_of(theirs.begin(), theirs.end(), [&](cv::Point2d p) {
                return lines[i].distance(p) < distanceTolerance;
            });
            const bool onTheirs = std::all_of(mine.begin(), mine.end(), [&](cv::Point2d p) {
                return lines[j].distance(p) < distanceTolerance;
            });
            if (!onMine && !onTheirs)
                continue;
            auto [joined, worst] = joinedLine(lines[i], lines[j]);
            if (worst > distanceTolerance)
                continue;
            lines[i] = std::move(joined);
            gone[j] = 1;
        }
    }
    return unmarked(std::move(lines), gone);
}

// A lens bends a long straight side a little, so its pieces are no longer on one line: each
// covers too little of the side to be a document's edge. Pieces that follow one another along
// about one direction, meet where one ends and the next begins (or overlap a little where the
// bend is flattest), and stay within a bend of a few pixels of the line fitted to them all are
// one side. Pieces side by side (a printed frame next to the edge, the two borders of a thick
// line) overlap along most of their length and stay apart.
std::vector<EdgeLine> joinBentPieces(std::vector<EdgeLine> lines) {
    constexpr double angleTolerance = 4.0 * kPi / 180;
    const auto extent = [](const EdgeLine& l) {
        return std::make_pair(l.spans.front().first, l.spans.back().second);
    };
    std::vector<char> gone(lines.size(), 0);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (gone[i] || lines[i].spans.empty())
            continue;
        for (std::size_t j = 0; j < lines.size(); ++j) {
            if (j == i || gone[j] || lines[j].spans.empty() ||
                angleBetween(lines[i].angle, lines[j].angle) > angleTolerance)
                continue;
            const EdgeLine& a = lines[i];
            const EdgeLine& b = lines[j];
            const auto [a0, a1] = extent(a);
            const cv::Point2d bStart = b.line.point + b.line.dir * b.spans.front().first;
            const cv::Point2d bEnd = b.line.point + b.line.dir * b.spans.back().second;
            double b0 = a.at(bStart);
            double b1 = a.at(bEnd);
            if (b0 > b1)
                std::swap(b0, b1);
            const double shorter = std::min(a1 - a0, b1 - b0);
            const double overlap = std::min(a1, b1) - std::max(a0, b0);
            if (overlap > 0.5 * shorter)
                continue;
            // The ends that face each other, and the gap between them.
            const bool bAfter = b0 >= a0;
            const double gap = bAfter ? b0 - a1 : a0 - b1;
            const double span = std::max(a1, b1) - std::min(a0, b0);
            if (gap > 6.0)
                continue;
            const double bend = std::clamp(0.01 * span, 2.0, 3.5);
            const cv::Point2d aNear = a.line.point + a.line.dir * (bAfter ? a1 : a0);
            const cv::Point2d bNear = (a.at(bStart) < a.at(bEnd)) == bAfter ? bStart : bEnd;
            if (a.distance(bNear) > bend || b.distance(aNear) > bend)
                continue;
            auto [joined, worst] = joinedLine(a, b);
            if (worst > bend)
                continue;
            lines[i] = std::move(joined);
            gone[j] = 1;
            j = static_cast<std::size_t>(-1);  // the longer line may now reach pieces passed over
        }
    }
    return unmarked(std::move(lines), gone);
}

// Of two segments or lines equally long, the one nearer `centre` (the picture's centre) first:
// the first of collinear ones sets their line's direction, and the order the edges were
// traced in changes when the picture is turned; a distance from the centre does not.
double offCentre(cv::Point2d p, cv::Point2d centre) {
    const cv::Point2d d = p - centre;
    return d.dot(d);
}

double offCentre(cv::Point2d a, cv::Point2d b, cv::Point2d centre) {
    return offCentre((a + b) * 0.5, centre);
}

std::vector<EdgeLine> groupIntoLines(std::vector<std::pair<cv::Point2d, cv::Point2d>> segments,
                                     cv::Point2d centre) {
    // The keys worked out once, not at each of the sort's comparisons.
    struct Keyed {
        double length;
        double offCentre;
        std::pair<cv::Point2d, cv::Point2d> segment;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(segments.size());
    for (const auto& s : segments)
        keyed.push_back({cv::norm(s.second - s.first), offCentre(s.first, s.second, centre), s});
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& s, const Keyed& t) {
        if (s.length != t.length)
            return s.length > t.length;
        return s.offCentre < t.offCentre;
    });
    for (std::size_t i = 0; i < keyed.size(); ++i) segments[i] = keyed[i].segment;
    constexpr double angleTolerance = 2.5 * kPi / 180;
    constexpr double distanceTolerance = 1.6;
    // Lines by direction in one-degree bins, so a segment only meets lines of about its own.
    constexpr int bins = 180;
    const auto binOf = [](double angle) {
        return std::clamp(static_cast<int>(angle * bins / kPi), 0, bins - 1);
    };
    std::vector<EdgeLine> lines;
    std::array<std::vector<std::size_t>, bins> byAngle;
    for (const auto& [a, b] : segments) {
        const cv::Point2d d = b - a;
        double angle = std::atan2(d.y, d.x);
        if (angle < 0)
            angle += kPi;
        if (angle >= kPi)
            angle -= kPi;
        EdgeLine* home = nullptr;
        const int bin = binOf(angle);
        for (int k = bin - 3; k <= bin + 3 && !home; ++k) {
            for (const std::size_t index : byAngle[static_cast<std::size_t>((k + bins) % bins)]) {
                EdgeLine& l = lines[index];
                if (angleBetween(l.angle, angle) < angleTolerance &&
                    l.distance(a) < distanceTolerance && l.distance(b) < distanceTolerance) {
                    home = &l;
                    break;
                }
            }
        }
        if (!home) {
            EdgeLine l;
            l.angle = angle;
            l.line = {(a + b) * 0.5, cv::Point2d(std::cos(angle), std::sin(angle))};
            byAngle[static_cast<std::size_t>(bin)].push_back(lines.size());
            lines.push_back(l);
            home = &lines.back();
        }
        const double ta = home->at(a);
        const double tb = home->at(b);
        home->spans.emplace_back(std::min(ta, tb), std::max(ta, tb));
    }
    for (auto& l : lines) settleSpans(l);
    return lines;
}

struct Hypothesis {
    Quad quad;                   // working pixels
    std::array<int, 4> sides{};  // line index of side i (from corner i to corner i+1)
    double quickScore = 0;
    double perimeter = 0;
    double confidence = 0;
    // Large outlines whose sides are half made of other edges would use up the checks before
    // the document's turn: well-covered ones are checked first.
    bool wellCovered() const { return quickScore >= 0.7; }
};

double perimeterOf(const Quad& q) {
    double p = 0;
    for (int i = 0; i < 4; ++i) p += cv::norm(q[(i + 1) % 4] - q[i]);
    return p;
}

bool convex(const Quad& q) {
    int sign = 0;
    for (int i = 0; i < 4; ++i) {
        const cv::Point2d u = q[(i + 1) % 4] - q[i];
        const cv::Point2d v = q[(i + 2) % 4] - q[(i + 1) % 4];
        const double cross = u.x * v.y - u.y * v.x;
        const int s = cross > 0 ? 1 : (cross < 0 ? -1 : 0);
        if (s == 0 || (sign != 0 && s != sign))
            return false;
        sign = s;
    }
    return true;
}

// std::lround of a coordinate, without the library call (this runs for every sample of every
// side checked). Far outside any picture gives -1.
int nearest(double v) {
    if (!(std::abs(v) < 1e9))
        return -1;
    const auto whole = static_cast<int>(v);  // towards zero
    const double rest = v - whole;           // exact
    return whole + (rest >= 0.5 ? 1 : 0) - (rest <= -0.5 ? 1 : 0);
}

// Share of the side a→b that looks like the border of a document: an edge within two pixels
// whose gradient points across the side, between colours that differ (a printed line or a
// thin trace has the same colour on both sides; a document's edge does not). `inside` is the
// unit normal towards the outline's inside.
double sideSupport(const Gradients& g, const cv::Mat& edges, const cv::Mat& bgr, cv::Point2d a,
                   cv::Point2d b, cv::Point2d inside, std::vector<char>* seen = nullptr) {
    const double length = cv::norm(b - a);
    if (length < 2)
        return 0;
    const cv::Point2d normal = inside;
    const int samples = std::max(8, static_cast<int>(length / 2));
    constexpr double step = 3.5;  // how far in and out the colours are compared
    int hits = 0;
    if (seen)
        seen->assign(static_cast<std::size_t>(samples + 1), 0);
    const auto colour = [&](cv::Point2d p, cv::Vec3b& out) {
        const int x = nearest(p.x);
        const int y = nearest(p.y);
        if (x < 0 || y < 0 || x >= bgr.cols || y >= bgr.rows)
            return false;
        out = bgr.at<cv::Vec3b>(y, x);
        return true;
    };
    for (int i = 0; i <= samples; ++i) {
        const cv::Point2d base = a + (b - a) * (static_cast<double>(i) / samples);
        bool edge = false;
        for (const double k : {0.0, 1.0, -1.0, 2.0, -2.0}) {
            const cv::Point2d p = base + normal * k;
            const int x = nearest(p.x);
            const int y = nearest(p.y);
            if (x < 0 || y < 0 || x >= edges.cols || y >= edges.rows ||
                !edges.at<std::uint8_t>(y, x))
                continue;
            const double gx = g.dx.at<std::int16_t>(y, x);
            const double gy = g.dy.at<std::int16_t>(y, x);
            const double across = gx * normal.x + gy * normal.y;
            // Within about 30 degrees of the normal.
            if (across * across >= 0.72 * (gx * gx + gy * gy) && across != 0) {
                edge = true;
                break;
            }
        }
        if (!edge)
            continue;
        cv::Vec3b in;
        cv::Vec3b out;
        if (!colour(base + normal * step, in)) {
            continue;
        }
        if (!colour(base - normal * step, out))
            continue;
        const int difference =
            std::abs(in[0] - out[0]) + std::abs(in[1] - out[1]) + std::abs(in[2] - out[2]);
        if (difference >= g.contrast) {
            ++hits;
            if (seen)
                (*seen)[static_cast<std::size_t>(i)] = 1;
        }
    }
    return static_cast<double>(hits) / (samples + 1);
}

// sideSupport on one picture's edges, each side worked out once: outlines that share three
// lines share a side to the last bit, and the checks below ask about it again and again.
class SideSupports {
  public:
    SideSupports(const cv::Mat& edges, const cv::Mat& bgr) : edges_(edges), bgr_(bgr) {}

    double operator()(const Gradients& g, cv::Point2d a, cv::Point2d b, cv::Point2d inside) {
        // Bit for bit, so that a side is looked up only where the work would be the same.
        const Key key{
            {std::bit_cast<std::uint64_t>(a.x), std::bit_cast<std::uint64_t>(a.y),
             std::bit_cast<std::uint64_t>(b.x), std::bit_cast<std::uint64_t>(b.y),
             std::bit_cast<std::uint64_t>(inside.x), std::bit_cast<std::uint64_t>(inside.y)},
            g.dx.data,
            g.dy.data,
            g.contrast};
        const auto [at, added] = known_.try_emplace(key, 0.0);
        if (added)
            at->second = sideSupport(g, edges_, bgr_, a, b, inside);
        return at->second;
    }

  private:
    struct Key {
        std::array<std::uint64_t, 6> ends;
        const void* dx;
        const void* dy;
        int contrast;
        bool operator==(const Key&) const = default;
    };
    struct Hash {
        std::size_t operator()(const Key& k) const {
            std::uint64_t h = static_cast<std::uint64_t>(k.contrast);
            for (const auto v : k.ends) h = (h ^ v) * 0x100000001b3ULL + (h >> 29);
            return static_cast<std::size_t>(h);
        }
    };
    const cv::Mat& edges_;
    const cv::Mat& bgr_;
    std::unordered_map<Key, double, Hash> known_;
};

bool colourAt(const cv::Mat& bgra, cv::Point2d p, std::array<double, 3>& out) {
    detail::Colour c{};
    if (!detail::bilinearColour(bgra, p, c))
        return false;
    out = {c[0], c[1], c[2]};
    return true;
}

// The side a→b (full-resolution pixels) moved onto the strongest colour step within `radius`
// pixels along its normal; the ends are left out, where corners may be rounded. Sensor noise
// moves each sample's strongest step across a blurred border from frame to frame: the line is
// fitted through many samples, so that it hardly moves.
std::optional<Line> refineSide(const cv::Mat& bgra, cv::Point2d a, cv::Point2d b, double radius) {
    const double length = cv::norm(b - a);
    if (length < 8)
        return std::nullopt;
    const cv::Point2d dir = (b - a) / length;
    const cv::Point2d normal(-dir.y, dir.x);
    const int samples = std::clamp(static_cast<int>(length / 8), 12, 96);
    const int reach = static_cast<int>(std::ceil(radius));
    std::vector<cv::Point2f> points;
    std::vector<double> strengths;
    std::vector<double> profile(static_cast<std::size_t>(2 * reach + 3));
    std::vector<std::array<double, 3>> colours(profile.size());
    for (int i = 0; i < samples; ++i) {
        const double t = 0.1 + 0.8 * (i + 0.5) / samples;
        const cv::Point2d base = a + (b - a) * t;
        bool inside = true;
        for (int k = -reach - 1; k <= reach + 1 && inside; ++k)
            inside =
                colourAt(bgra, base + normal * k, colours[static_cast<std::size_t>(k + reach + 1)]);
        if (!inside)
            continue;
        int best = 0;
        double bestValue = -1;
        for (int k = -reach; k <= reach; ++k) {
            const auto& before = colours[static_cast<std::size_t>(k + reach)];
            const auto& after = colours[static_cast<std::size_t>(k + reach + 2)];
            const double v = std::abs(after[0] - before[0]) + std::abs(after[1] - before[1]) +
                             std::abs(after[2] - before[2]);
            profile[static_cast<std::size_t>(k + reach + 1)] = v;
            if (v > bestValue) {
                bestValue = v;
                best = k;
            }
        }
        if (bestValue <= 0)
            continue;
        const double offset = detail::subpixelPeak(profile, best, reach);
        const cv::Point2d p = base + normal * offset;
        points.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
        strengths.push_back(bestValue);
    }
    if (points.size() < 6)
        return std::nullopt;
    // Points where something covers the side (a finger, glare) have a weak step: leave them out.
    std::vector<double> sorted = strengths;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(sorted.size() / 2),
                     sorted.end());
    const double median = sorted[sorted.size() / 2];
    std::vector<cv::Point2f> strong;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (strengths[i] >= 0.4 * median)
            strong.push_back(points[i]);
    }
    if (strong.size() < 6)
        return std::nullopt;
    cv::Vec4f fit;
    cv::fitLine(strong, fit, cv::DIST_HUBER, 0, 0.01, 0.01);
    const Line line{{fit[2], fit[3]}, {fit[0], fit[1]}};
    // A refinement that turns the side noticeably found another edge: keep the coarse one.
    if (std::abs(line.dir.dot(dir)) < std::cos(8 * kPi / 180))
        return std::nullopt;
    return line;
}

// Whether two outlines, corners in the same order, are the same to within `tolerance`.
bool sameOutline(const Quad& a, const Quad& b, double tolerance) {
    for (std::size_t i = 0; i < 4; ++i) {
        if (cv::norm(a[i] - b[i]) > tolerance)
            return false;
    }
    return true;
}

// Straight edges just outside the side a→b, found by letting each point of the side's middle
// stretch vote for the lines through the edges met when walking outwards (`outward`, unit)
// up to `reach` pixels: the border of a document around a box printed inside it (a header
// band, an inner frame, a grid). Each is the pair of offsets at a and at b, outermost first.
std::vector<std::pair<double, double>> outerLines(const Gradients& g, const cv::Mat& edges,
                                                  cv::Point2d a, cv::Point2d b, cv::Point2d outward,
                                                  double reach) {
    const double length = cv::norm(b - a);
    const int far = static_cast<int>(reach);
    if (length < 8 || far < 4)
        return {};
    const int samples = std::max(8, static_cast<int>(length / 3));
    // Nested outlines are nearly parallel: the far end may be off by a few percent of the side.
    const int tilt = std::max(2, static_cast<int>(0.05 * length));
    const int columns = 2 * tilt + 1;
    std::vector<int> votes(static_cast<std::size_t>((far + 2 * tilt + 1) * columns), 0);
    int counted = 0;
    std::vector<int> shift(static_cast<std::size_t>(columns));
    for (int i = 0; i <= samples; ++i) {
        // The ends are left out, where corners may be rounded.
        const double s = 0.1 + 0.8 * i / samples;
        const cv::Point2d base = a + (b - a) * s;
        ++counted;
        for (int d = 0; d < columns; ++d)
            shift[static_cast<std::size_t>(d)] =
                static_cast<int>(std::lround(-s * (d - tilt))) + tilt;
        for (int t = 3; t <= far; ++t) {
            // Rounded by hand: this walk is the stage's hot loop, and a library call per
            // pixel costs more than the rest of it.
            const cv::Point2d p = base + outward * t + cv::Point2d(0.5, 0.5);
            if (p.x < 0 || p.y < 0)
                break;
            const int x = static_cast<int>(p.x);
            const int y = static_cast<int>(p.y);
            if (x >= edges.cols || y >= edges.rows)
                break;
            if (!edges.at<std::uint8_t>(y, x))
                continue;
            const double gx = g.dx.at<std::int16_t>(y, x);
            const double gy = g.dy.at<std::int16_t>(y, x);
            const double across = gx * outward.x + gy * outward.y;
            if (across * across < 0.72 * (gx * gx + gy * gy) || across == 0)
                continue;
            // Offset at a of each line through this point, by how much the far end differs.
            for (int d = 0; d < columns; ++d) {
                const int at = t + shift[static_cast<std::size_t>(d)];
                if (at >= 0 && at < far + 2 * tilt + 1)
                    ++votes[static_cast<std::size_t>(at * columns + d)];
            }
        }
    }
    // Lines seen along most of the stretch, local peaks only.
    const int needed = static_cast<int>(0.5 * counted);
    std::vector<std::pair<double, double>> found;
    const int rows = far + 2 * tilt + 1;
    std::vector<std::pair<int, int>> best(static_cast<std::size_t>(rows), {0, 0});
    // A pixel either way: a walk across a thin slanted edge may step past it.
    for (int r = 1; r + 1 < rows; ++r) {
        for (int d = 0; d < columns; ++d) {
            const int v = votes[static_cast<std::size_t>((r - 1) * columns + d)] +
                          votes[static_cast<std::size_t>(r * columns + d)] +
                          votes[static_cast<std::size_t>((r + 1) * columns + d)];
            if (v > best[static_cast<std::size_t>(r)].first)
                best[static_cast<std::size_t>(r)] = {v, d - tilt};
        }
    }
    for (int r = rows - 1; r >= 0; --r) {
        const int v = best[static_cast<std::size_t>(r)].first;
        if (v < needed)
            continue;
        bool peak = true;
        for (int q = std::max(0, r - 3); q <= std::min(rows - 1, r + 3) && peak; ++q)
            peak = q == r || best[static_cast<std::size_t>(q)].first < v ||
                   (best[static_cast<std::size_t>(q)].first == v && q < r);
        if (!peak)
            continue;
        const double ta = r - tilt;
        found.emplace_back(ta, ta + best[static_cast<std::size_t>(r)].second);
    }
    return found;
}

// Difference of the mean colours in bands just inside and just outside the segment a→b: a
// document's border differs even where texture breaks its edge; background on both sides of a
// line drawn across it does not.
double bandContrast(const cv::Mat& bgr, cv::Point2d a, cv::Point2d b, cv::Point2d inside) {
    const double length = cv::norm(b - a);
    const int samples = std::max(4, static_cast<int>(length / 3));
    std::array<double, 3> in{};
    std::array<double, 3> out{};
    int counted = 0;
    const cv::Rect frame(0, 0, bgr.cols, bgr.rows);
    for (int i = 0; i < samples; ++i) {
        const cv::Point2d base = a + (b - a) * ((i + 0.5) / samples);
        for (const double k : {2.0, 4.0, 6.0}) {
            const cv::Point p(static_cast<int>(std::lround((base + inside * k).x)),
                              static_cast<int>(std::lround((base + inside * k).y)));
            const cv::Point q(static_cast<int>(std::lround((base - inside * k).x)),
                              static_cast<int>(std::lround((base - inside * k).y)));
            if (!frame.contains(p) || !frame.contains(q))
                continue;
            const auto& ci = bgr.at<cv::Vec3b>(p);
            const auto& co = bgr.at<cv::Vec3b>(q);
            for (int c = 0; c < 3; ++c) {
                in[static_cast<std::size_t>(c)] += ci[c];
                out[static_cast<std::size_t>(c)] += co[c];
            }
            ++counted;
        }
    }
    if (counted == 0)
        return 0;
    double difference = 0;
    for (std::size_t c = 0; c < 3; ++c) difference += std::abs(in[c] - out[c]) / counted;
    return difference;
}

// The parts of `outer` that an outline nested inside it and lying on some of its sides does not
// have: the stretches of each shared side beyond the inner outline's corners, each with its
// support and colour contrast. An empty list when the two share fewer than two sides or do not
// nest.
struct OwnStretch {
    double support = 0;
    double length = 0;
    double contrast = 0;      // between the mean colours just inside and just outside it
    double sideContrast = 0;  // the same along the part of its side that both outlines have
};

std::vector<OwnStretch> ownStretches(const Gradients& g, const cv::Mat& edges, const cv::Mat& bgr,
                                     const Quad& outer, const Quad& inner) {
    constexpr double onLine = 2.0;  // working pixels
    std::vector<cv::Point2f> outline(outer.begin(), outer.end());
    for (const auto& c : inner) {
        if (cv::pointPolygonTest(outline, cv::Point2f(c), true) < -onLine)
            return {};
    }
    const cv::Point2d centre = (outer[0] + outer[1] + outer[2] + outer[3]) * 0.25;
    std::vector<OwnStretch> out;
    int shared = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        const cv::Point2d a = outer[k];
        const cv::Point2d b = outer[(k + 1) % 4];
        const double length = cv::norm(b - a);
        if (length < 1)
            return {};
        const cv::Point2d dir = (b - a) / length;
        cv::Point2d inside(-dir.y, dir.x);
        if (inside.dot(centre - a) < 0)
            inside = -inside;
        for (std::size_t m = 0; m < 4; ++m) {
            const cv::Point2d p = inner[m];
            const cv::Point2d q = inner[(m + 1) % 4];
            if (std::abs((p - a).dot(inside)) > onLine || std::abs((q - a).dot(inside)) > onLine)
                continue;
            ++shared;
            const double from = std::max(0.0, std::min((p - a).dot(dir), (q - a).dot(dir)));
            const double to = std::min(length, std::max((p - a).dot(dir), (q - a).dot(dir)));
            // Shorter ones are a corner found a little off, or rounded.
            const double minStretch = std::max(6.0, 0.08 * length);
            // Colours are compared only where the edge support leaves the question open.
            double sideContrast = -1;
            const auto stretch = [&](cv::Point2d p0, cv::Point2d p1) {
                OwnStretch s{sideSupport(g, edges, bgr, p0, p1, inside), cv::norm(p1 - p0)};
                if (s.support < 0.7) {
                    if (sideContrast < 0)
                        sideContrast = bandContrast(bgr, a + dir * from, a + dir * to, inside);
                    s.contrast = bandContrast(bgr, p0, p1, inside);
                    s.sideContrast = sideContrast;
                }
                return s;
            };
            if (from > minStretch)
                out.push_back(stretch(a, a + dir * from));
            if (length - to > minStretch)
                out.push_back(stretch(a + dir * to, b));
            break;
        }
    }
    if (shared < 2)
        return {};
    return out;
}

// An outline drawn from one side of a document and carried on along a background edge shares a
// corner with the document's own outline and crosses it: each has corners outside the other,
// and they overlap. Of two such, the clearly less convincing one is dropped. Nested outlines (a
// box printed inside a document) and neighbouring ones do not cross; outlines made of a grid's
// lines do, but are about as convincing as one another.
std::vector<Hypothesis> withoutCrossingOutlines(std::vector<Hypothesis> kept, double tolerance) {
    const auto area = [](const Quad& q) {
        const std::vector<cv::Point2f> outline(q.begin(), q.end());
        return std::abs(cv::contourArea(outline));
    };
    // Well outside: lens bending puts the corners of a box nested in a page a little out.
    const auto outside = [&](const Quad& of, const Quad& in, double by) {
        const std::vector<cv::Point2f> outline(in.begin(), in.end());
        return std::any_of(of.begin(), of.end(), [&](cv::Point2d c) {
            return cv::pointPolygonTest(outline, cv::Point2f(c), true) < -by;
        });
    };
    const auto shareCorner = [&](const Quad& a, const Quad& b) {
        return std::any_of(a.begin(), a.end(), [&](cv::Point2d p) {
            return std::any_of(b.begin(), b.end(),
                               [&](cv::Point2d q) { return cv::norm(p - q) <= tolerance; });
        });
    };
    std::vector<char> dropped(kept.size(), 0);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        for (std::size_t j = 0; j < kept.size() && !dropped[i]; ++j) {
            const Hypothesis& x = kept[i];
            const Hypothesis& y = kept[j];
            if (j == i || y.confidence < x.confidence + 0.03 || !shareCorner(x.quad, y.quad))
                continue;
            const double by =
                std::max(tolerance, 0.08 * std::sqrt(std::max(area(x.quad), area(y.quad))));
            if (!outside(x.quad, y.quad, by) || !outside(y.quad, x.quad, by))
                continue;
            std::vector<cv::Point2f> common;
            const std::vector<cv::Point2f> a(x.quad.begin(), x.quad.end());
            const std::vector<cv::Point2f> b(y.quad.begin(), y.quad.end());
            const double overlap = cv::intersectConvexConvex(a, b, common, true);
            if (overlap >= 0.3 * std::min(area(x.quad), area(y.quad)))
                dropped[i] = 1;
        }
    }
    return unmarked(std::move(kept), dropped);
}

// `hypotheses` (working pixels) reordered for a search for one document whose rough outline is
// `expected` (picture pixels, `scale` to working ones): the outlines nearest it first, the
// well-covered before the rest as usual. Where a printed grid or a table makes many larger
// boxes, the document's own outline would otherwise come after the checks ran out.
void nearestFirst(std::vector<Hypothesis>& hypotheses, const Quad& expected, double scale) {
    Quad near = detail::orderCorners(expected);
    for (auto& p : near) p *= scale;
    const auto farthestCorner = [&](const Quad& q) {
        double farthest = 0;
        for (std::size_t k = 0; k < 4; ++k) farthest = std::max(farthest, cv::norm(q[k] - near[k]));
        return farthest;
    };
    std::vector<std::pair<double, std::size_t>> order;
    for (std::size_t i = 0; i < hypotheses.size(); ++i)
        order.emplace_back(farthestCorner(hypotheses[i].quad), i);
    std::stable_sort(order.begin(), order.end(), [&](const auto& x, const auto& y) {
        const bool xWell = hypotheses[x.second].wellCovered();
        const bool yWell = hypotheses[y.second].wellCovered();
        if (xWell != yWell)
            return xWell;
        return x.first < y.first;
    });
    std::vector<Hypothesis> sorted;
    sorted.reserve(hypotheses.size());
    for (const auto& [distance, i] : order) sorted.push_back(hypotheses[i]);
    hypotheses = std::move(sorted);
}

}  // namespace

RectangleDetection LineRectangleDetector::detectRectangles(
    const ui::Bitmap& stored, imaging::ImagePropertyOrientation orientation,
    const RectangleDetectionSettings& settings) {
    return detail::detectionFrom([&] { return detect(stored, orientation, settings); });
}

std::vector<RectangleObservation> LineRectangleDetector::detect(
    const ui::Bitmap& stored, imaging::ImagePropertyOrientation orientation,
    const RectangleDetectionSettings& settings) const {
    if (stored.empty() || settings.maximumObservations <= 0) {
        return {};
    }
    const cv::Mat bgra = ui::matFromBitmap(stored);
    return detail::uprightObservations(detail::lineOutlines(bgra, settings, workingSize_),
                                       bgra.cols, bgra.rows, orientation);
}

namespace {

std::vector<ScoredQuad> outlinesOfLines(const cv::Mat& bgra,
                                        const RectangleDetectionSettings& settings, int workingSize,
                                        const Quad* expected, bool paleBorders,
                                        const cv::Mat* shrunk = nullptr,
                                        bool* paleAlike = nullptr) {
    CV_Assert(bgra.type() == CV_8UC4);
    // Nothing before the check of pale borders depends on asking for it.
    if (paleAlike)
        *paleAlike = true;
    if (bgra.empty() || settings.maximumObservations <= 0) {
        return {};
    }
    const double scale = detail::lineSearchScale(bgra.size(), workingSize);
    cv::Mat small;
    if (scale < 1.0 && shrunk) {
        CV_Assert(shrunk->type() == CV_8UC4 &&
                  shrunk->size() == cv::Size(cv::saturate_cast<int>(bgra.cols * scale),
                                             cv::saturate_cast<int>(bgra.rows * scale)));
        small = *shrunk;
    } else if (scale < 1.0) {
        cv::resize(bgra, small, cv::Size(), scale, scale, cv::INTER_LINEAR_EXACT);
    } else {
        small = bgra;
    }
    cv::Mat bgr;
    cv::cvtColor(small, bgr, cv::COLOR_BGRA2BGR);
    cv::GaussianBlur(bgr, bgr, cv::Size(5, 5), 1.0);
    const double workW = bgr.cols;
    const double workH = bgr.rows;

    const Gradients gradients = detail::colourGradients(bgr);
    const cv::Mat edges = detail::cannyEdges(gradients);
    SideSupports supportOf(edges, bgr);

    const double shorterSide = std::min(workW, workH);
    const double minLonger = detail::minimumLongerSide(workW, workH, settings);
    const double minSegment = std::max(6.0, shorterSide / 40);
    const cv::Point2d centre((workW - 1) / 2, (workH - 1) / 2);
    auto lines = groupIntoLines(edgeSegments(edges, minSegment), centre);
    // The strongest first; of equals, the one seen longer, then the one nearer the centre.
    const auto stronger = [&](const EdgeLine& a, const EdgeLine& b) {
        if (a.strength != b.strength)
            return a.strength > b.strength;
        if (a.covered != b.covered)
            return a.covered > b.covered;
        const auto middle = [](const EdgeLine& l) {
            return l.line.point + l.line.dir * (0.5 * (l.spans.front().first + l.spans.back().second));
        };
        return offCentre(middle(a), centre) < offCentre(middle(b), centre);
    };
    std::sort(lines.begin(), lines.end(), stronger);
    constexpr std::size_t maxLines = 50;
    if (lines.size() > 2 * maxLines)
        lines.resize(2 * maxLines);
    lines = joinPieces(std::move(lines));
    lines = joinBentPieces(std::move(lines));
    std::sort(lines.begin(), lines.end(), stronger);
    if (lines.size() > maxLines)
        lines.resize(maxLines);

    const double minShorter =
        std::max(6.0, 0.8 * minLonger * std::clamp<double>(settings.minimumAspectRatio, 0.0, 1.0));
    const double margin = 0.02 * std::max(workW, workH);
    const double tolerance = std::clamp<double>(settings.quadratureTolerance, 0.0, 90.0);
    const auto shapeAsked = [&](const Quad& quad) {
        return detail::hasAskedShape(quad, minLonger, settings);
    };
    const auto inFrame = [&](const cv::Point2d& p) {
        return p.x >= -margin && p.y >= -margin && p.x <= workW + margin && p.y <= workH + margin;
    };
    const auto lineAt = [&](int i) -> const EdgeLine& {
        return lines[static_cast<std::size_t>(i)];
    };
    // Share of line i between points p and q that lies on seen edges.
    const auto sideCoverage = [&](int i, cv::Point2d p, cv::Point2d q) {
        const double length = cv::norm(q - p);
        return length > 0 ? lineAt(i).coverage(lineAt(i).at(p), lineAt(i).at(q)) / length : 0.0;
    };
    constexpr double minSideCoverage = 0.3;

    // An outline is two opposite sides (lines within 45 degrees of each other, perspective
    // tilts them apart) joined by two more lines crossing both where each of them is seen.
    // Listing the joining lines of each pair first keeps the search far below all fours.
    struct Joint {
        int line;
        cv::Point2d onA;  // where it meets the pair's first line
        cv::Point2d onB;
        double share;  // of it between the two that lies on seen edges
    };
    std::vector<Hypothesis> hypotheses;
    const int n = static_cast<int>(lines.size());
    // Where each two lines at least 45 degrees apart meet, when that is near the picture.
    std::vector<std::optional<cv::Point2d>> meets(static_cast<std::size_t>(n * n));
    std::vector<char> apart(static_cast<std::size_t>(n * n), 0);
    const auto at = [n](int i, int j) { return static_cast<std::size_t>(i * n + j); };
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            if (angleBetween(lineAt(i).angle, lineAt(j).angle) < 45 * kPi / 180)
                continue;
            apart[at(i, j)] = apart[at(j, i)] = 1;
            auto p = intersect(lineAt(i).line, lineAt(j).line);
            if (p && inFrame(*p))
                meets[at(i, j)] = meets[at(j, i)] = p;
        }
    }
    const auto crosses = [&](int i, int j) { return apart[at(i, j)] != 0; };
    const auto crossing = [&](int i, int j) -> const std::optional<cv::Point2d>& {
        return meets[at(i, j)];
    };
    std::vector<Joint> joints;
    for (int a = 0; a < n; ++a) {
        for (int b = a + 1; b < n; ++b) {
            if (angleBetween(lineAt(a).angle, lineAt(b).angle) > 45 * kPi / 180 ||
                lineAt(a).distance(lineAt(b).line.point) < minShorter)
                continue;
            joints.clear();
            // Joining lines all have a larger index than `a`, so each outline is found from
            // one of its two pairs only.
            for (int c = a + 1; c < n; ++c) {
                if (c == b || !crosses(a, c) || !crosses(b, c))
                    continue;
                const auto& onA = crossing(a, c);
                const auto& onB = crossing(b, c);
                if (!onA || !onB || cv::norm(*onB - *onA) < minShorter)
                    continue;
                const double share = sideCoverage(c, *onA, *onB);
                if (share < minSideCoverage)
                    continue;
                joints.push_back({c, *onA, *onB, share});
            }
            for (std::size_t i = 0; i < joints.size(); ++i) {
                for (std::size_t j = i + 1; j < joints.size(); ++j) {
                    const Joint& c = joints[i];
                    const Joint& d = joints[j];
                    if (angleBetween(lineAt(c.line).angle, lineAt(d.line).angle) > 45 * kPi / 180)
                        continue;
                    // Sides in turn: a, c, b, d.
                    const Quad quad = {c.onA, c.onB, d.onB, d.onA};
                    const std::array<int, 4> side = {c.line, b, d.line, a};
                    if (!convex(quad))
                        continue;
                    double covered = 0;
                    double perimeter = 0;
                    double weakest = 1;
                    for (std::size_t k = 0; k < 4 && weakest >= minSideCoverage; ++k) {
                        const cv::Point2d from = quad[k];
                        const cv::Point2d to = quad[(k + 1) % 4];
                        const double length = cv::norm(to - from);
                        // The joining lines' shares are known (either way along a side alike).
                        const double share = k == 0   ? c.share
                                             : k == 2 ? d.share
                                                      : sideCoverage(side[k], from, to);
                        covered += share * length;
                        perimeter += length;
                        weakest = std::min(weakest, share);
                    }
                    if (weakest < minSideCoverage || covered < 0.6 * perimeter)
                        continue;
                    if (!shapeAsked(quad))
                        continue;
                    Hypothesis hypothesis;
                    hypothesis.quad = quad;
                    hypothesis.sides = side;
                    hypothesis.quickScore = covered / perimeter;
                    hypothesis.perimeter = perimeter;
                    hypotheses.push_back(hypothesis);
                }
            }
        }
    }

    // The largest first, since the largest well-supported outline is the one a caller keeps
    // and an inner box is only part of a document; near-copies (both borders of one thick
    // edge, a side found twice) are checked once.
    for (auto& h : hypotheses) h.quad = detail::orderCorners(h.quad);
    std::sort(hypotheses.begin(), hypotheses.end(), [](const Hypothesis& x, const Hypothesis& y) {
        const bool xWell = x.wellCovered();
        const bool yWell = y.wellCovered();
        if (xWell != yWell)
            return xWell;
        return x.perimeter > y.perimeter;
    });
    if (expected)
        nearestFirst(hypotheses, *expected, scale);
    // An outline drawn along a background edge that passes a document's corner has a corner
    // where one side runs on well past it (a corner found a little off does not count) while the
    // other has nothing near it. A finger over a corner hides the near stretch but nothing
    // continues; a document touching a background edge continues one side, but its other side
    // reaches the corner.
    const auto inwards = [&](cv::Point2d a, cv::Point2d b, cv::Point2d centre) {
        cv::Point2d inside(-(b - a).y, (b - a).x);
        inside /= std::max(1e-9, cv::norm(inside));
        return inside.dot(centre - (a + b) * 0.5) < 0 ? -inside : inside;
    };
    const auto carriedCorners = [&](const Quad& q, cv::Point2d centre) {
        int carried = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const cv::Point2d corner = q[k];
            const cv::Point2d before = q[(k + 3) % 4];
            const cv::Point2d after = q[(k + 1) % 4];
            // Each of the two sides meeting here, as (far end, normal towards the inside).
            const std::array<cv::Point2d, 2> far = {before, after};
            std::array<double, 2> nearShare{};
            std::array<double, 2> beyondShare{};
            for (std::size_t s = 0; s < 2; ++s) {
                const cv::Point2d towards = far[s] - corner;
                const double length = cv::norm(towards);
                if (length < 1)
                    return 0;
                const cv::Point2d dir = towards / length;
                const cv::Point2d inside = inwards(corner, far[s], centre);
                const double stretch = std::max(6.0, 0.12 * length);
                nearShare[s] =
                    supportOf(gradients, corner + dir * 2.0, corner + dir * stretch, inside);
                beyondShare[s] = supportOf(gradients, corner - dir * (3.0 + stretch),
                                           corner - dir * (3.0 + 2 * stretch), inside);
            }
            for (std::size_t s = 0; s < 2; ++s) {
                if (beyondShare[s] >= 0.6 && nearShare[s] >= 0.6 && nearShare[1 - s] < 0.25) {
                    ++carried;
                    break;
                }
            }
        }
        return carried;
    };
    // How convincing `q` is as a document's outline: edge support along each side (a finger or
    // glare may hide a part of a side or two; an outline drawn from a document's side carried
    // on past its corner misses about half of two sides), less a corner carried on. 0 as soon
    // as its sides alone put it under `wanted`.
    const auto outlineConfidence = [&](const Quad& q, const Gradients& g, double wanted) {
        const cv::Point2d centre = (q[0] + q[1] + q[2] + q[3]) * 0.25;
        double deficit = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const cv::Point2d a = q[k];
            const cv::Point2d b = q[(k + 1) % 4];
            deficit += std::max(0.0, 0.92 - supportOf(g, a, b, inwards(a, b, centre)));
            if (1.0 - 0.45 * deficit < wanted)
                return 0.0;
        }
        return std::clamp(1.0 - 0.45 * deficit - 0.3 * carriedCorners(q, centre), 0.0, 1.0);
    };
    std::vector<Hypothesis> verified;
    constexpr std::size_t maxVerified = 100;
    int confident = 0;
    std::size_t checked = 0;  // hypotheses the loop below reached
    for (const auto& h : hypotheses) {
        if (verified.size() >= maxVerified ||
            confident >= std::max(1, settings.maximumObservations))
            break;
        ++checked;
        if (std::any_of(verified.begin(), verified.end(),
                        [&](const Hypothesis& v) { return sameOutline(v.quad, h.quad, 3.0); }))
            continue;
        Hypothesis v = h;
        v.confidence = outlineConfidence(h.quad, gradients, 0.0);
        if (v.confidence >= settings.minimumConfidence)
            ++confident;
        verified.push_back(v);
    }
    // A printed grid, a page of text or a cluttered background make many large outlines of
    // printed or background lines, which can use up the checks before the document's turn.
    // When none of them convinced, the rest are checked quickly: each check stops at the first
    // sides that rule the outline out.
    if (confident == 0 && checked < hypotheses.size()) {
        constexpr std::size_t maxQuick = 400;
        const std::size_t end = std::min(hypotheses.size(), checked + maxQuick);
        for (std::size_t i = checked; i < end; ++i) {
            const Hypothesis& h = hypotheses[i];
            const double confidence =
                outlineConfidence(h.quad, gradients, settings.minimumConfidence);
            if (confidence < settings.minimumConfidence ||
                std::any_of(verified.begin(), verified.end(),
                            [&](const Hypothesis& v) { return sameOutline(v.quad, h.quad, 3.0); }))
                continue;
            Hypothesis v = h;
            v.confidence = confidence;
            verified.push_back(v);
            if (++confident >= std::max(1, settings.maximumObservations))
                break;
        }
    }
    // An outline that carries a document's sides on past its corners to a background edge holds
    // the document's own outline, and the stretches it adds to the shared sides lie on no edge.
    // A card's header band or a pale margin adds stretches that are edges, or at least one of
    // them is; a finger hides only part of one.
    {
        constexpr double weak = 0.4;
        const double longRun = 0.04 * std::max(workW, workH);
        std::vector<char> carried(verified.size(), 0);
        for (std::size_t i = 0; i < verified.size(); ++i) {
            if (verified[i].confidence < settings.minimumConfidence)
                continue;
            for (std::size_t j = 0; j < verified.size() && !carried[i]; ++j) {
                if (j == i || verified[j].confidence < settings.minimumConfidence ||
                    verified[j].perimeter >= verified[i].perimeter)
                    continue;
                const auto stretches =
                    ownStretches(gradients, edges, bgr, verified[i].quad, verified[j].quad);
                // Texture (a painting, a patterned cloth) gives a carried stretch some edge
                // support; its mean colour is still the same on both sides, unlike along the
                // document's own part of the side. One stretch alone is too little to go by.
                const bool several = stretches.size() >= 2;
                const auto flat = [&](const OwnStretch& s) {
                    return several && s.support < 0.7 && s.contrast < 0.35 * s.sideContrast;
                };
                carried[i] =
                    !stretches.empty() &&
                    std::all_of(stretches.begin(), stretches.end(),
                                [&](const OwnStretch& s) { return s.support < weak || flat(s); }) &&
                    std::any_of(stretches.begin(), stretches.end(), [&](const OwnStretch& s) {
                        return (1 - s.support) * s.length >= longRun ||
                               (flat(s) && s.length >= longRun);
                    });
                // The other stretch may follow a background edge of its own; one long stretch
                // on no edge and with one colour on both sides still carries a side into the
                // background, when the outline inside is the more convincing. Its support and
                // colours are far from either bar, so noise does not decide.
                carried[i] =
                    carried[i] ||
                    (verified[j].confidence >= verified[i].confidence &&
                     std::any_of(stretches.begin(), stretches.end(), [&](const OwnStretch& s) {
                         return s.support < 0.25 && s.contrast < 0.35 * s.sideContrast &&
                                s.length >= longRun;
                     }));
            }
        }
        for (std::size_t i = 0; i < verified.size(); ++i) {
            if (carried[i])
                verified[i].confidence =
                    std::min(verified[i].confidence, 0.9 * settings.minimumConfidence);
        }
    }
    std::vector<Hypothesis> kept;
    for (const auto& v : verified) {
        if (v.confidence >= settings.minimumConfidence)
            kept.push_back(v);
    }
    // A finger or a touching object hides a stretch of a side, which the verification counts
    // as missing edge. Of the largest outlines that fell a little short, one whose sides are
    // well seen apart from one hidden stretch inside each is kept: the document's own border
    // carried past a corner misses its ends instead.
    {
        const auto shortOfTheBar = [&](const Hypothesis& v) {
            return v.confidence < settings.minimumConfidence && v.confidence >= 0.55;
        };
        std::vector<const Hypothesis*> near;
        for (const auto& v : verified) {
            if (shortOfTheBar(v))
                near.push_back(&v);
        }
        std::sort(near.begin(), near.end(), [](const Hypothesis* x, const Hypothesis* y) {
            return x->perimeter > y->perimeter;
        });
        std::vector<char> seen;
        for (std::size_t i = 0; i < std::min<std::size_t>(kept.empty() ? 3 : 0, near.size()); ++i) {
            const Quad& q = near[i]->quad;
            const cv::Point2d centre = (q[0] + q[1] + q[2] + q[3]) * 0.25;
            double deficit = 0;
            for (std::size_t k = 0; k < 4; ++k) {
                const cv::Point2d a = q[k];
                const cv::Point2d b = q[(k + 1) % 4];
                double support =
                    sideSupport(gradients, edges, bgr, a, b, inwards(a, b, centre), &seen);
                // The longest run of unseen points that neither end of the side touches.
                std::size_t first = 0;
                while (first < seen.size() && !seen[first]) ++first;
                std::size_t last = seen.size();
                while (last > first && !seen[last - 1]) --last;
                std::size_t longest = 0;
                std::size_t run = 0;
                for (std::size_t j = first; j < last; ++j) {
                    run = seen[j] ? 0 : run + 1;
                    longest = std::max(longest, run);
                }
                if (first <= 2 && seen.size() - last <= 2 && 2 * longest <= seen.size() &&
                    longest >= 3) {
                    const double hits = support * static_cast<double>(seen.size());
                    support = std::max(support, hits / static_cast<double>(seen.size() - longest));
                }
                deficit += std::max(0.0, 0.92 - support);
            }
            // An outline kept only by forgiving what it does not show must be convincing in
            // all else: facades and street scenes have boxes that miss a stretch here and there.
            const double confidence =
                std::clamp(1.0 - 0.45 * deficit - 0.3 * carriedCorners(q, centre), 0.0, 1.0);
            if (confidence >= settings.minimumConfidence &&
                confidence >= std::min(1.0, settings.minimumConfidence + 0.1)) {
                Hypothesis h = *near[i];
                h.confidence = confidence;
                kept.push_back(h);
            }
        }
    }
    // White paper on a light table: the border's colours differ less than the verification
    // asks of a border in an ordinary picture. When nothing was kept in a flat, pale picture
    // (or whatever was kept, when asked for pale borders), the largest outlines are checked
    // once more against the picture's own spread of colour.
    if (paleAlike)
        *paleAlike = kept.empty();
    if ((kept.empty() || paleBorders) && !verified.empty()) {
        std::vector<int> differences;
        for (int y = 0; y < bgr.rows; y += 3) {
            const auto* row = bgr.ptr<cv::Vec3b>(y);
            for (int x = 0; x + 7 < bgr.cols; x += 5) {
                differences.push_back(std::abs(row[x][0] - row[x + 7][0]) +
                                      std::abs(row[x][1] - row[x + 7][1]) +
                                      std::abs(row[x][2] - row[x + 7][2]));
            }
        }
        const auto middle = differences.begin() + static_cast<long>(differences.size() / 2);
        std::nth_element(differences.begin(), middle, differences.end());
        Gradients faint = gradients;
        faint.contrast = std::clamp(2 * *middle + 2, 8, gradients.contrast);
        if (faint.contrast < gradients.contrast) {
            std::vector<const Hypothesis*> largestVerified;
            for (const auto& v : verified) largestVerified.push_back(&v);
            std::sort(largestVerified.begin(), largestVerified.end(),
                      [](const Hypothesis* x, const Hypothesis* y) {
                          return x->perimeter > y->perimeter;
                      });
            for (std::size_t i = 0; i < std::min<std::size_t>(3, largestVerified.size()); ++i) {
                const double confidence = outlineConfidence(largestVerified[i]->quad, faint, 0.0);
                if (confidence >= settings.minimumConfidence &&
                    confidence > largestVerified[i]->confidence) {
                    Hypothesis h = *largestVerified[i];
                    h.confidence = confidence;
                    kept.push_back(h);
                }
            }
        }
    }
    // A box printed inside a document (the part of a card below its header band, an inner
    // frame, a printed grid) is often better supported than the document's own border, whose
    // lines may be too faint or too broken to make a hypothesis. Around the largest outlines,
    // look for nearly parallel edges outside each side; an outer outline made of them is
    // preferred when it is about as convincing as the inner one.
    const auto enclosing = [&](const Hypothesis& inner) -> std::optional<Hypothesis> {
        const Quad& q = inner.quad;
        const cv::Point2d centre = (q[0] + q[1] + q[2] + q[3]) * 0.25;
        std::array<Line, 4> original;
        std::array<std::vector<Line>, 4> outer;
        for (std::size_t k = 0; k < 4; ++k) {
            const cv::Point2d a = q[k];
            const cv::Point2d b = q[(k + 1) % 4];
            original[k] = {a, (b - a) / std::max(1e-9, cv::norm(b - a))};
        }
        bool any = false;
        for (std::size_t k = 0; k < 4; ++k) {
            const cv::Point2d a = q[k];
            const cv::Point2d b = q[(k + 1) % 4];
            const cv::Point2d out = -inwards(a, b, centre);
            const double across =
                0.5 * (cv::norm(q[(k + 3) % 4] - a) + cv::norm(q[(k + 2) % 4] - b));
            for (const auto& [ta, tb] : outerLines(gradients, edges, a, b, out, 0.4 * across)) {
                const cv::Point2d p = a + out * ta;
                const cv::Point2d r = b + out * tb;
                const Line line{p, (r - p) / std::max(1e-9, cv::norm(r - p))};
                // Only a line that borders something along the whole stretch between the
                // neighbouring sides is worth a try.
                const auto from = intersect(original[(k + 3) % 4], line);
                const auto to = intersect(line, original[(k + 1) % 4]);
                if (!from || !to ||
                    supportOf(gradients, *from, *to, inwards(*from, *to, centre)) < 0.75)
                    continue;
                outer[k].push_back(line);
                any = true;
                if (outer[k].size() == 2)
                    break;
            }
        }
        if (!any)
            return std::nullopt;
        // Every choice of original or outer line for each side; the largest convincing one.
        struct Candidate {
            double perimeter;
            Quad quad;
            std::array<std::size_t, 4> choice;
        };
        std::vector<Candidate> candidates;
        std::array<std::size_t, 4> choice{};
        const auto next = [&] {
            for (std::size_t k = 0; k < 4; ++k) {
                if (++choice[k] <= outer[k].size())
                    return true;
                choice[k] = 0;
            }
            return false;
        };
        while (next()) {
            std::array<Line, 4> sides;
            for (std::size_t k = 0; k < 4; ++k)
                sides[k] = choice[k] == 0 ? original[k] : outer[k][choice[k] - 1];
            const auto candidate = detail::cornersOf(sides);
            if (!candidate || !std::all_of(candidate->begin(), candidate->end(), inFrame) ||
                !convex(*candidate) || detail::cornerAngleDeviation(*candidate) > tolerance)
                continue;
            candidates.push_back({perimeterOf(*candidate), *candidate, choice});
        }
        // A border found outside ends at the document's corners; an edge of the background
        // (a horizon, a table's rim) runs on past them.
        const auto endsAtCorners = [&](const Quad& candidate,
                                       const std::array<std::size_t, 4>& moved) {
            const cv::Point2d middle =
                (candidate[0] + candidate[1] + candidate[2] + candidate[3]) * 0.25;
            for (std::size_t k = 0; k < 4; ++k) {
                if (moved[k] == 0)
                    continue;
                const cv::Point2d a = candidate[k];
                const cv::Point2d b = candidate[(k + 1) % 4];
                const double length = cv::norm(b - a);
                const cv::Point2d dir = (b - a) / std::max(1e-9, length);
                const cv::Point2d inside = inwards(a, b, middle);
                const double stretch = std::max(6.0, 0.1 * length);
                if (supportOf(gradients, a - dir * 3.0, a - dir * (3.0 + stretch), inside) >=
                        0.75 ||
                    supportOf(gradients, b + dir * 3.0, b + dir * (3.0 + stretch), inside) >= 0.75)
                    return false;
            }
            return true;
        };
        std::sort(candidates.begin(), candidates.end(),
                  [](const Candidate& x, const Candidate& y) { return x.perimeter > y.perimeter; });
        // The few largest only: the frame's time budget is small.
        int tried = 0;
        for (const auto& [perimeter, candidate, moved] : candidates) {
            if (!endsAtCorners(candidate, moved))
                continue;
            if (++tried > 6)
                break;
            const double wanted =
                std::max<double>(settings.minimumConfidence, inner.confidence - 0.1);
            const double confidence = outlineConfidence(candidate, gradients, wanted);
            if (confidence < wanted)
                continue;
            // Only the sides moved out were checked for running on; the others, lengthened to
            // meet them, may carry the document's sides on into the background, where they lie
            // on no edge for longer than a header band or a margin. (Fingers over a card's
            // sides leave some edge; a pale page's faint sides next to its margin are short.)
            const auto added = ownStretches(gradients, edges, bgr, candidate, inner.quad);
            if (!added.empty() &&
                std::all_of(added.begin(), added.end(),
                            [](const OwnStretch& s) { return s.support < 0.3; }) &&
                std::any_of(added.begin(), added.end(), [&](const OwnStretch& s) {
                    return s.length >= 0.1 * std::max(workW, workH);
                }))
                continue;
            Hypothesis h = inner;
            h.quad = detail::orderCorners(candidate);
            h.perimeter = perimeter;
            h.confidence = confidence;
            return h;
        }
        return std::nullopt;
    };
    {
        std::vector<const Hypothesis*> largestKept;
        for (const auto& k : kept) largestKept.push_back(&k);
        std::sort(
            largestKept.begin(), largestKept.end(),
            [](const Hypothesis* x, const Hypothesis* y) { return x->perimeter > y->perimeter; });
        std::vector<Hypothesis> outers;
        for (std::size_t i = 0; i < std::min<std::size_t>(2, largestKept.size()); ++i) {
            auto outer = enclosing(*largestKept[i]);
            // Once more from the outer one: a card may have both an inner frame and a band.
            if (outer) {
                if (auto further = enclosing(*outer))
                    outer = further;
                outers.push_back(*outer);
            }
        }
        for (auto& o : outers) {
            if (std::none_of(kept.begin(), kept.end(),
                             [&](const Hypothesis& k) { return sameOutline(k.quad, o.quad, 3.0); }))
                kept.push_back(std::move(o));
        }
    }
    // One box of a regular pattern (a facade's bands of windows, a lattice) lies between lines
    // that run on past its corners; a document's sides end at its corners, save where it
    // meets a background edge at one or two of them.
    {
        // The ends seen running on, and the sides that run on past both their corners. An end
        // that runs out of the picture just past a corner inside it cannot be seen either
        // way; it counts as running on for its side: a box of a pattern cut by the picture's
        // border is judged on what it shows. Two sides running through the outline, one of
        // them seen to at both ends, are lines of a pattern crossing others, not the sides of
        // a document lying against a background edge (or near the border, on a texture that
        // runs on past one corner of each side).
        const auto patternBox = [&](const Quad& q) {
            const cv::Point2d centre = (q[0] + q[1] + q[2] + q[3]) * 0.25;
            const auto inPicture = [&](cv::Point2d p) {
                return p.x >= 0 && p.y >= 0 && p.x <= workW - 1 && p.y <= workH - 1;
            };
            int ends = 0;
            int through = 0;
            int seenThrough = 0;
            for (std::size_t k = 0; k < 4; ++k) {
                const cv::Point2d a = q[k];
                const cv::Point2d b = q[(k + 1) % 4];
                const double length = cv::norm(b - a);
                if (length < 1)
                    return false;
                const cv::Point2d dir = (b - a) / length;
                const cv::Point2d inside = inwards(a, b, centre);
                const double stretch = std::max(6.0, 0.12 * length);
                int seenOn = 0;
                int unseen = 0;
                for (const auto& [from, away] : {std::pair{a, -dir}, std::pair{b, dir}}) {
                    const cv::Point2d far = from + away * (3.0 + stretch);
                    if (inPicture(from) && !inPicture(far))
                        ++unseen;
                    else if (supportOf(gradients, from + away * 3.0, far, inside) >= 0.6)
                        ++seenOn;
                }
                ends += seenOn;
                through += seenOn >= 1 && seenOn + unseen == 2 ? 1 : 0;
                seenThrough += seenOn == 2 ? 1 : 0;
            }
            return ends >= 4 || (through >= 2 && seenThrough >= 1);
        };
        std::erase_if(kept, [&](const Hypothesis& k) { return patternBox(k.quad); });
    }
    kept = withoutCrossingOutlines(std::move(kept), 0.01 * std::max(workW, workH));
    // A document's side against a background of about its own colour (white paper against a
    // pale sky or wall) leaves no edge, so its outline is never made of four lines and a box
    // printed inside it is the largest kept. Its other three sides are strong, and the two that
    // meet the missing one stop where the document ends: an outline closed there, around the
    // largest kept one, is kept when its three sides are convincing.
    if (!kept.empty()) {
        const Hypothesis* largestKept = &kept.front();
        for (const auto& k : kept) {
            if (k.perimeter > largestKept->perimeter)
                largestKept = &k;
        }
        const Quad inner = largestKept->quad;
        std::vector<Hypothesis> opened;
        const auto span = [&](int i) {
            return std::make_pair(lineAt(i).spans.front().first, lineAt(i).spans.back().second);
        };
        // Each of the three sides is seen along most of at least the shortest side's length.
        std::vector<int> strong;
        for (int i = 0; i < n; ++i) {
            if (lineAt(i).covered >= 0.7 * minShorter)
                strong.push_back(i);
        }
        // The far end of line i from where it meets c, on the side where most of it lies.
        const auto farEnd = [&](int i, cv::Point2d on) {
            const double t = lineAt(i).at(on);
            const auto [s0, s1] = span(i);
            const double end = s1 - t > t - s0 ? s1 : s0;
            return lineAt(i).line.point + lineAt(i).line.dir * end;
        };
        // Edges that both stop at one border of the picture show where the picture ends, not
        // where the document does.
        const auto alongTheBorder = [&](cv::Point2d p, cv::Point2d q) {
            const double near = 0.01 * std::max(workW, workH);
            return (p.x < near && q.x < near) || (p.y < near && q.y < near) ||
                   (p.x > workW - near && q.x > workW - near) ||
                   (p.y > workH - near && q.y > workH - near);
        };
        struct Arm {
            int line;
            cv::Point2d on;   // where it meets c
            cv::Point2d end;  // where its edge stops
        };
        std::vector<Arm> arms;
        for (const int c : strong) {
            arms.clear();
            for (const int a : strong) {
                if (a == c || !crosses(a, c) || !crossing(a, c))
                    continue;
                const cv::Point2d on = *crossing(a, c);
                const cv::Point2d end = farEnd(a, on);
                if (inFrame(end) && sideCoverage(a, on, end) >= 0.7)
                    arms.push_back({a, on, end});
            }
            for (std::size_t i = 0; i < arms.size(); ++i) {
                for (std::size_t j = i + 1; j < arms.size(); ++j) {
                    const int a = arms[i].line;
                    const int b = arms[j].line;
                    if (angleBetween(lineAt(a).angle, lineAt(b).angle) > 45 * kPi / 180 ||
                        lineAt(a).distance(lineAt(b).line.point) < minShorter ||
                        sideCoverage(c, arms[i].on, arms[j].on) < 0.7)
                        continue;
                    const Quad quad = {arms[i].on, arms[i].end, arms[j].end, arms[j].on};
                    if (!convex(quad) || alongTheBorder(arms[i].end, arms[j].end))
                        continue;
                    const double perimeter = perimeterOf(quad);
                    if (perimeter < 1.1 * largestKept->perimeter)
                        continue;
                    // Around a kept outline that shares a side with it, the lines run on
                    // past that outline's corners along the background: it is the document.
                    const auto onSide = [&](cv::Point2d p, cv::Point2d from, cv::Point2d to) {
                        const cv::Point2d d = (to - from) / std::max(1e-9, cv::norm(to - from));
                        const cv::Point2d r = p - from;
                        return std::abs(r.x * d.y - r.y * d.x) <= 2.0;
                    };
                    bool shares = false;
                    for (std::size_t k = 0; k < 4 && !shares; ++k) {
                        for (std::size_t m = 0; m < 4 && !shares; ++m)
                            shares = onSide(inner[m], quad[k], quad[(k + 1) % 4]) &&
                                     onSide(inner[(m + 1) % 4], quad[k], quad[(k + 1) % 4]);
                    }
                    if (shares)
                        continue;
                    std::vector<cv::Point2f> outline(quad.begin(), quad.end());
                    if (std::any_of(inner.begin(), inner.end(), [&](cv::Point2d p) {
                            return cv::pointPolygonTest(outline, cv::Point2f(p), true) < -2.0;
                        }))
                        continue;
                    if (!shapeAsked(quad))
                        continue;
                    Hypothesis hyp;
                    hyp.quad = quad;
                    hyp.perimeter = perimeter;
                    opened.push_back(hyp);
                }
            }
        }
        std::sort(opened.begin(), opened.end(), [](const Hypothesis& x, const Hypothesis& y) {
            return x.perimeter > y.perimeter;
        });
        int tried = 0;
        for (const auto& o : opened) {
            if (++tried > 6)
                break;
            const Quad& q = o.quad;
            const cv::Point2d centre = (q[0] + q[1] + q[2] + q[3]) * 0.25;
            // Side 1, from the far end of a to that of b, is the open one.
            double deficit = 0;
            for (const std::size_t k : {0, 2, 3}) {
                const cv::Point2d a = q[k];
                const cv::Point2d b = q[(k + 1) % 4];
                deficit += std::max(0.0, 0.92 - supportOf(gradients, a, b, inwards(a, b, centre)));
            }
            // The two sides end at the open side: edges running on are a background's.
            const auto runsOn = [&](cv::Point2d from, cv::Point2d end) {
                const double length = cv::norm(end - from);
                const cv::Point2d dir = (end - from) / std::max(1e-9, length);
                const double stretch = std::max(6.0, 0.1 * length);
                return supportOf(gradients, end + dir * 3.0, end + dir * (3.0 + stretch),
                                 inwards(from, end, centre));
            };
            const double onA = runsOn(q[0], q[1]);
            const double onB = runsOn(q[3], q[2]);
            // An open side that is an edge after all makes an ordinary outline, which the
            // check of all four sides has judged already (a light box around the page).
            const double open = supportOf(gradients, q[1], q[2], inwards(q[1], q[2], centre));
            const double confidence =
                std::clamp(1.0 - 0.45 * deficit - 0.3 * carriedCorners(q, centre), 0.0, 1.0);
            if (onA < 0.4 && onB < 0.4 && open < 0.5 && confidence >= settings.minimumConfidence &&
                confidence >= std::min(1.0, settings.minimumConfidence + 0.1)) {
                Hypothesis h = o;
                h.quad = detail::orderCorners(q);
                h.confidence = confidence;
                if (std::none_of(kept.begin(), kept.end(), [&](const Hypothesis& k) {
                        return sameOutline(k.quad, h.quad, 3.0);
                    }))
                    kept.push_back(h);
                break;
            }
        }
    }
    // A large outline that cuts across a clearly more convincing one, taking a part of it and
    // running on into the background, joins a stretch of a document's side (or a line printed
    // on it) to edges beyond it: no document lies that way across another. Nested outlines and
    // ones that merely touch are left alone.
    {
        std::vector<std::size_t> largestFirst(kept.size());
        for (std::size_t i = 0; i < kept.size(); ++i) largestFirst[i] = i;
        std::sort(largestFirst.begin(), largestFirst.end(), [&](std::size_t x, std::size_t y) {
            return kept[x].perimeter > kept[y].perimeter;
        });
        const auto polygon = [](const Quad& q) {
            return std::vector<cv::Point2f>(q.begin(), q.end());
        };
        const auto within = [](const std::vector<cv::Point2f>& outline, const Quad& q) {
            return std::all_of(q.begin(), q.end(), [&](cv::Point2d p) {
                return cv::pointPolygonTest(outline, cv::Point2f(p), true) >= -3.0;
            });
        };
        std::vector<char> across(kept.size(), 0);
        // Within a small budget of area computations: the frame's time is short.
        int budget = 40;
        for (std::size_t r = 0; r < largestFirst.size() && budget > 0; ++r) {
            const Hypothesis& large = kept[largestFirst[r]];
            const auto largeOutline = polygon(large.quad);
            for (const auto& other : kept) {
                if (other.perimeter >= large.perimeter || other.confidence < large.confidence + 0.1)
                    continue;
                const auto otherOutline = polygon(other.quad);
                if (within(largeOutline, other.quad) || within(otherOutline, large.quad))
                    continue;
                --budget;
                std::vector<cv::Point2f> common;
                const double shared = cv::intersectConvexConvex(largeOutline, otherOutline, common);
                if (shared >= 0.2 * cv::contourArea(otherOutline)) {
                    across[largestFirst[r]] = 1;
                    break;
                }
            }
        }
        kept = unmarked(std::move(kept), across);
    }
    // Best first; of two about as convincing, the larger (an inner box is part of a document).
    double largest = 1;
    for (const auto& k : kept) largest = std::max(largest, perimeterOf(k.quad));
    std::stable_sort(kept.begin(), kept.end(), [&](const Hypothesis& x, const Hypothesis& y) {
        return x.confidence + 0.05 * perimeterOf(x.quad) / largest >
               y.confidence + 0.05 * perimeterOf(y.quad) / largest;
    });
    // A grid or a chequered pattern gives many convincing boxes; when they are more than asked
    // for, the largest few still make the list (a caller keeping the largest outline must see
    // the whole document, not its best-printed box).
    const auto limit = static_cast<std::size_t>(settings.maximumObservations);
    if (kept.size() > limit) {
        std::vector<double> perimeters;
        for (const auto& k : kept) perimeters.push_back(k.perimeter);
        std::sort(perimeters.rbegin(), perimeters.rend());
        const std::size_t reserved = std::min<std::size_t>(3, limit);
        const double largeFrom = perimeters[reserved - 1];
        std::vector<Hypothesis> chosen;
        std::size_t large = 0;
        for (const auto& k : kept) {
            const bool isLarge = k.perimeter >= largeFrom && large < reserved;
            if (isLarge)
                ++large;
            // Room is kept for the large ones not reached yet.
            if (isLarge || chosen.size() + (reserved - large) < limit)
                chosen.push_back(k);
            if (chosen.size() == limit)
                break;
        }
        kept = std::move(chosen);
    }

    // Corners on the full-resolution pixels, for the outlines a caller is likely to use: the
    // best one and the largest few. The rest (boxes printed inside a document) keep the
    // working resolution's corners, which spares the frame's time budget.
    std::vector<ScoredQuad> found;
    const double toFull = 1.0 / scale;
    const double radius = 1.5 * toFull + 1.5;
    std::vector<double> perimeters;
    for (const auto& k : kept) perimeters.push_back(k.perimeter);
    std::sort(perimeters.rbegin(), perimeters.rend());
    constexpr std::size_t refinedLargest = 4;
    const double refineFrom =
        perimeters.empty() ? 0 : perimeters[std::min(perimeters.size(), refinedLargest) - 1];
    // Outlines that share a line often share a side to the last bit: its fit is read once.
    struct RefinedSide {
        cv::Point2d a, b;
        double reach;
        std::optional<Line> line;
    };
    std::vector<RefinedSide> refinedSides;
    const auto refinedSide = [&](cv::Point2d a, cv::Point2d b, double reach) {
        for (const auto& r : refinedSides)
            if (r.a == a && r.b == b && r.reach == reach)
                return r.line;
        refinedSides.push_back({a, b, reach, refineSide(bgra, a, b, reach)});
        return refinedSides.back().line;
    };
    for (const auto& k : kept) {
        const bool refine = &k == &kept.front() || k.perimeter >= refineFrom;
        Quad full;
        for (int i = 0; i < 4; ++i)
            full[static_cast<std::size_t>(i)] =
                (k.quad[static_cast<std::size_t>(i)] + cv::Point2d(0.5, 0.5)) * toFull -
                cv::Point2d(0.5, 0.5);
        // Twice: the second pass searches a narrow band around the first one's sides.
        Quad refinedQuad = full;
        for (const double reach : {radius, 2.0}) {
            if (!refine)
                break;
            std::array<Line, 4> sides;
            for (std::size_t i = 0; i < 4; ++i) {
                const cv::Point2d a = refinedQuad[i];
                const cv::Point2d b = refinedQuad[(i + 1) % 4];
                const auto refined = refinedSide(a, b, reach);
                sides[i] = refined ? *refined : Line{a, (b - a) / std::max(1e-9, cv::norm(b - a))};
            }
            const Quad before = refinedQuad;
            for (std::size_t i = 0; i < 4; ++i) {
                const auto c = intersect(sides[(i + 3) % 4], sides[i]);
                if (c && cv::norm(*c - before[i]) < 3 * reach)
                    refinedQuad[i] = *c;
            }
        }
        // Two outlines that refine onto the same edges are one.
        const Quad ordered = detail::orderCorners(refinedQuad);
        if (std::none_of(found.begin(), found.end(), [&](const ScoredQuad& f) {
                return sameOutline(f.quad, ordered, 2.0 * toFull);
            }))
            found.push_back({ordered, k.confidence});
    }
    return found;
}

}  // namespace

double detail::lineSearchScale(cv::Size size, int workingSize) {
    return std::min(
        1.0, static_cast<double>(std::max(64, workingSize)) / std::max(size.width, size.height));
}

std::vector<ScoredQuad> detail::lineOutlines(const cv::Mat& bgra,
                                             const RectangleDetectionSettings& settings,
                                             int workingSize, const cv::Mat* shrunk) {
    return outlinesOfLines(bgra, settings, workingSize, nullptr, false, shrunk);
}

std::vector<ScoredQuad> detail::lineOutlinesNear(const cv::Mat& bgra,
                                                 const RectangleDetectionSettings& settings,
                                                 int workingSize, const Quad& expected,
                                                 bool paleBorders, bool* paleAlike) {
    return outlinesOfLines(bgra, settings, workingSize, &expected, paleBorders, nullptr, paleAlike);
}

}  // namespace tolvarenzo::platform::vision
