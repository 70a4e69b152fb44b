/*
 * Simplifies a closed chain in three stages. It first picks two roughly opposite points. Using an
 * explicit stack, it then splits each arc between them at its point farthest from the chord until
 * every arc lies within epsilon. Finally it walks the result as a ring, dropping points that lie
 * almost on the line between their neighbours. The chain is copied twice end to end so every arc
 * reads forward without wrapping, and `out` doubles as the buffer of the last stage.
 */
#include "ChainApproximation.h"

#include <algorithm>
#include <cstdlib>

namespace tolvarenzo::platform::vision::detail {

void approximateClosedChain(const std::vector<cv::Point>& chain, double epsilon,
                            std::vector<cv::Point>& out) {
    out.clear();
    const auto count = static_cast<int>(chain.size());
    if (count == 0)
        return;
    const double epsilon2 = epsilon * epsilon;
    // p[i + count] equals p[i], so indices up to 2·count−1 are valid.
    std::vector<cv::Point> twice(2 * chain.size());
    std::copy(chain.begin(), chain.end(), twice.begin());
    std::copy(chain.begin(), chain.end(), twice.begin() + count);
    const cv::Point* p = twice.data();
    const auto wrap = [count](int i) { return i % count; };

    // A stretch from point `start` to point `end` (indices into the chain).
    struct Stretch {
        int start;
        int end;
    };
    std::vector<Stretch> pending;
    // Two points about farthest apart: the farthest from the first point, the farthest from
    // that one, and once more.
    int from = 0;
    int farthest = 0;
    long long longest = 0;
    for (int round = 0; round < 3; ++round) {
        // Each round restarts from the previous farthest point; the strict > keeps the first of
        // equally distant points.
        from = wrap(from + farthest);
        const cv::Point origin = p[from];
        longest = 0;
        for (int j = 1; j < count; ++j) {
            const long long dx = p[from + j].x - origin.x;
            const long long dy = p[from + j].y - origin.y;
            const long long d = dx * dx + dy * dy;
            if (d > longest) {
                longest = d;
                farthest = j;
            }
        }
    }
    // If even that pair lies within epsilon, the chain becomes its single point.
    if (static_cast<double>(longest) <= epsilon2) {
        out.push_back(p[from]);
    } else {
        const int other = wrap(from + farthest);
        pending.push_back({other, from});
        // Pushed in this order so the stack pops from→other first, giving output in chain order
        // starting at `from`.
        pending.push_back({from, other});
    }
    // Each stretch is kept as its first point when all its points lie within epsilon of the
    // chord, otherwise split at the point farthest from it (the first of equals).
    while (!pending.empty()) {
        const Stretch s = pending.back();
        pending.pop_back();
        const cv::Point start = p[s.start];
        const int first = s.start + 1;
        // For example, with count 10, start 8 and end 2, last is 12 and k runs over 9, 10, 11,
        // which are chain points 9, 0, 1.
        const int last = s.end > s.start ? s.end : s.end + count;  // exclusive
        bool within = true;
        int split = 0;
        if (wrap(first) != s.end) {
            const long long dx = p[last].x - start.x;
            const long long dy = p[last].y - start.y;
            long long widest = 0;
            for (int k = first; k < last; ++k) {
                // The cross product is distance times chord length, so the test below needs no
                // roots. Chord (0,0)–(10,0) and point (5,3) give 30, and 900 ≤ eps²·100 holds for
                // eps ≥ 3.
                const long long d = std::llabs((p[k].y - start.y) * dx - (p[k].x - start.x) * dy);
                if (d > widest) {
                    widest = d;
                    split = k;
                }
            }
            const auto w = static_cast<double>(widest);
            within = w * w <= epsilon2 * static_cast<double>(dx * dx + dy * dy);
        }
        if (within) {
            out.push_back(start);
        } else {
            pending.push_back({wrap(split), s.end});
            pending.push_back({s.start, wrap(split)});
        }
    }

    // Points on an almost straight run between their neighbours are dropped.
    const auto n = static_cast<int>(out.size());
    int kept = n;
    int read = n - 1;
    const auto next = [&](int& i) {
        const cv::Point q = out[static_cast<std::size_t>(i)];
        i = i + 1 >= n ? 0 : i + 1;
        return q;
    };
    cv::Point start = next(read);
    int write = read;
    cv::Point middle = next(read);
    for (int i = 0; i < n && kept > 2; ++i) {
        const cv::Point end = next(read);
        const double dx = end.x - start.x;
        const double dy = end.y - start.y;
        const double offset = std::abs((middle.x - start.x) * dy - (middle.y - start.y) * dx);
        const double onward =
            (middle.x - start.x) * (end.x - middle.x) + (middle.y - start.y) * (end.y - middle.y);
        // A point is dropped only within eps/√2 of the line, on a chord with neither dx nor dy
        // zero, and with no turn back (onward ≥ 0).
        if (offset * offset <= 0.5 * epsilon2 * (dx * dx + dy * dy) && dx != 0 && dy != 0 &&
            onward >= 0) {
            --kept;
            out[static_cast<std::size_t>(write)] = start = end;
            write = write + 1 >= n ? 0 : write + 1;
            middle = next(read);
            // The end was consumed as well, so the count moves on twice.
            ++i;
            continue;
        }
        out[static_cast<std::size_t>(write)] = start = middle;
        write = write + 1 >= n ? 0 : write + 1;
        middle = end;
    }
    out.resize(static_cast<std::size_t>(kept));
}

}  // namespace tolvarenzo::platform::vision::detail
