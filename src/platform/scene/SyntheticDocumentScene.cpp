/*
 * Renders repeatable camera frames of a document lying on a desk: a card's front or back, or a
 * passport data page. Each frame depends only on the settings, the frame index and the frame size.
 * The seed fixes the card's base placement and its drawings, and the index adds jitter, a lighting
 * strength and a noise offset; some indices show no card. Desk and page drawings are cached in
 * Drawn, which copies of the scene share. render composites them row by row with a lighting gain
 * and tiled noise into a pooled BGRA bitmap, and reports the card's corners in the delivered
 * orientation.
 */
#include "tolvarenzo/platform/camera/SyntheticDocumentScene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/image/PixelBufferPool.h"

namespace tolvarenzo::platform::camera {
namespace {

// Width over height: a page drawn cw pixels wide is cw / aspect pixels high.
constexpr double kCardAspect = 85.6 / 54.0;       // ID-1 card
constexpr double kPassportAspect = 125.0 / 88.0;  // ID-3 passport page

// Every page other than the passport data page uses the card's proportions.
double aspectOf(ScenePage page) {
    return page == ScenePage::passportDataPage ? kPassportAspect : kCardAspect;
}
constexpr double kPi = 3.14159265358979323846;

// splitmix64: small, fast and the same on every platform, unlike std:: distributions.
struct Random {
    std::uint64_t state;
    explicit Random(std::uint64_t seed) : state(seed) {}
    // Each call advances the state by a fixed step and scrambles it, so a given seed always yields
    // the same sequence.
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Keeps the top 53 bits, a double's precision, and scales them by 2^-53, giving a value in [0,
    // 1) that is never 1.
    double unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    double uniform(double lo, double hi) { return lo + (hi - lo) * unit(); }
    // Both ends are included: integer(0, 3) multiplies a value in [0, 1) by 4 and truncates it to
    // 0..3.
    int integer(int lo, int hi) { return lo + static_cast<int>(unit() * (hi - lo + 1)); }
};

// Derives a separate stream from a seed and a salt. Each use (placement, paper, frame jitter) then
// draws its own numbers, and adding a draw to one never shifts another.
std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
    Random r(a * 0x100000001B3ull ^ (b + 0x632BE59BD9B4E019ull));
    return r.next();
}

// Placement that belongs to the seed: where the card lies before the per-frame jitter.
struct Placement {
    std::array<cv::Point2d, 4> corners;  // TL, TR, BR, BL in pixels
};

Placement basePlacement(const SceneSettings& s, int width, int height) {
    // Depends on the seed and frame size, not the frame index, so every frame's jitter starts from
    // the same position.
    Random rnd(mix(s.seed, 0xC0FFEE));
    const double w = width;
    const double h = height;
    const double aspect = aspectOf(s.page);
    // E.g. at 1920x1080 with cardWidthFraction 0.5 and a draw of 1.0, cardW is 960. The cap below,
    // 0.8 x 1080 x 1.585 ≈ 1370, is not reached, and cardH = 960 / 1.585 ≈ 606.
    double cardW = std::clamp(s.cardWidthFraction, 0.05, 0.95) * w * rnd.uniform(0.92, 1.08);
    // Keeps the card's height at most 80% of the frame's height.
    cardW = std::min(cardW, 0.8 * h * aspect);
    const double cardH = cardW / aspect;
    // Uniform within plus or minus maxRotationDegrees, converted to radians.
    const double angle = rnd.uniform(-1, 1) * s.maxRotationDegrees * kPi / 180.0;
    const double cx = w / 2 + rnd.uniform(-0.08, 0.08) * w;
    const double cy = h / 2 + rnd.uniform(-0.08, 0.08) * h;

    std::array<cv::Point2d, 4> local = {
        cv::Point2d(-cardW / 2, -cardH / 2), cv::Point2d(cardW / 2, -cardH / 2),
        cv::Point2d(cardW / 2, cardH / 2), cv::Point2d(-cardW / 2, cardH / 2)};
    // Keystone: the edge farther from the camera comes out shorter.
    const int farEdge = rnd.integer(0, 3);
    // Edge farEdge joins corners farEdge and farEdge + 1 in TL, TR, BR, BL order: 0 is the top, 1
    // the right, 2 the bottom, 3 the left. With strength 1 and a draw of 0.1, both corners of that
    // edge move 10% toward its midpoint.
    const double keystone = std::clamp(s.perspectiveStrength, 0.0, 1.0) * rnd.uniform(0.06, 0.22);
    const int a = farEdge;
    const int b = (farEdge + 1) % 4;
    const cv::Point2d mid = (local[a] + local[b]) * 0.5;
    local[a] = mid + (local[a] - mid) * (1 - keystone);
    local[b] = mid + (local[b] - mid) * (1 - keystone);

    Placement p;
    const double c = std::cos(angle);
    const double sn = std::sin(angle);
    // Rotates each corner about the origin by angle, then moves it to (cx, cy).
    for (int i = 0; i < 4; ++i) {
        p.corners[i] = cv::Point2d(cx + local[i].x * c - local[i].y * sn,
                                   cy + local[i].x * sn + local[i].y * c);
    }
    // Keep the whole card inside the frame with a margin.
    const double margin = 0.04 * std::min(w, h);
    // Scales the card about its centre so the corner that overshoots most lands on the margin, and
    // never enlarges it. E.g. at 1920x1080 the margin is 43.2; with cx 900 and a corner 900 left
    // of it, shrink = (900 - 43.2) / 900 ≈ 0.952.
    double shrink = 1.0;
    for (const auto& q : p.corners) {
        const double dx = q.x - cx;
        const double dy = q.y - cy;
        if (dx < 0 && cx + dx < margin)
            shrink = std::min(shrink, (cx - margin) / -dx);
        if (dx > 0 && cx + dx > w - margin)
            shrink = std::min(shrink, (w - margin - cx) / dx);
        if (dy < 0 && cy + dy < margin)
            shrink = std::min(shrink, (cy - margin) / -dy);
        if (dy > 0 && cy + dy > h - margin)
            shrink = std::min(shrink, (h - margin - cy) / dy);
    }
    for (auto& q : p.corners) {
        q = cv::Point2d(cx, cy) + (q - cv::Point2d(cx, cy)) * shrink;
    }
    return p;
}

std::array<cv::Point2d, 4> frameCorners(const SceneSettings& s, std::uint64_t index, int width,
                                        int height) {
    // Adds a drift shared by all four corners and a smaller wobble per corner, both from this
    // frame's stream. A jitterFraction of 0 or below leaves the base placement unchanged.
    auto corners = basePlacement(s, width, height).corners;
    Random rnd(mix(s.seed, index + 1));
    const double unit = std::max(0.0, s.jitterFraction) * std::min(width, height);
    const cv::Point2d drift(rnd.uniform(-1, 1) * unit, rnd.uniform(-1, 1) * unit);
    for (auto& q : corners) {
        q += drift + cv::Point2d(rnd.uniform(-0.5, 0.5) * unit, rnd.uniform(-0.5, 0.5) * unit);
        // Clamped so no corner leaves the frame, even where the jitter would push it out.
        q.x = std::clamp(q.x, 0.0, width - 1.0);
        q.y = std::clamp(q.y, 0.0, height - 1.0);
    }
    return corners;
}

std::string pseudoWord(Random& rnd, int length) {
    // 22 letters, so integer(0, 21) can pick each of them.
    static const char* letters = "ABCDEFGHIJKLMNOPRSTUVZ";
    std::string w;
    for (int i = 0; i < length; ++i) w += letters[rnd.integer(0, 21)];
    return w;
}

// The card's paper: the same for both of its faces.
cv::Scalar cardPaper(Random& rnd) {
    return cv::Scalar(rnd.uniform(225, 245), rnd.uniform(228, 245), rnd.uniform(228, 250));
}

// The printed card's front, upright, `cardWidth` pixels wide (BGR).
cv::Mat drawCardFront(std::uint64_t seed, int cardWidth) {
    // Every size below is a fraction of the card's width or height, so the drawing scales with
    // cardWidth. The paper is the stream's first draw, which lets the back repeat it.
    Random rnd(mix(seed, 0xCA4D));
    const int cw = cardWidth;
    // E.g. cw 800 gives ch = round(800 / 1.585) = 505.
    const int ch = static_cast<int>(std::lround(cw / kCardAspect));
    const cv::Scalar paper = cardPaper(rnd);
    cv::Mat card(ch, cw, CV_8UC3, paper);
    const auto px = [cw](double f) { return static_cast<int>(std::lround(f * cw)); };
    const auto py = [ch](double f) { return static_cast<int>(std::lround(f * ch)); };
    const cv::Scalar ink(110, 60, 20);
    // Never thinner than one pixel, however small the card.
    const int line = std::max(1, px(0.006));

    // Printed frame well inside the edge, so it never merges with the card's own outline.
    cv::rectangle(card, cv::Point(px(0.045), py(0.07)), cv::Point(cw - px(0.045), ch - py(0.07)),
                  ink, line, cv::LINE_AA);
    // Title band.
    cv::rectangle(card, cv::Point(px(0.06), py(0.1)), cv::Point(cw - px(0.06), py(0.2)),
                  cv::Scalar(200, 170, 140), cv::FILLED);
    const double titleScale = cw / 900.0;
    cv::putText(card, "IDENTITY CARD", cv::Point(px(0.08), py(0.18)), cv::FONT_HERSHEY_SIMPLEX,
                titleScale, cv::Scalar(80, 40, 10), std::max(1, px(0.003)), cv::LINE_AA);
    // Photo box with a head and shoulders.
    const cv::Rect photo(px(0.07), py(0.26), px(0.25), py(0.56));
    cv::rectangle(card, photo, cv::Scalar(rnd.uniform(150, 190), rnd.uniform(150, 180), 140),
                  cv::FILLED);
    // The head sits two fifths of the way down the photo; the shoulders are the upper half of an
    // ellipse centred on the photo's bottom edge.
    const cv::Point head(photo.x + photo.width / 2, photo.y + photo.height * 2 / 5);
    cv::ellipse(card, head, cv::Size(photo.width / 4, photo.height / 5), 0, 0, 360,
                cv::Scalar(120, 140, 175), cv::FILLED, cv::LINE_AA);
    cv::ellipse(card, cv::Point(head.x, photo.y + photo.height),
                cv::Size(photo.width * 2 / 5, photo.height / 3), 0, 180, 360,
                cv::Scalar(70, 60, 50), cv::FILLED, cv::LINE_AA);
    cv::rectangle(card, photo, ink, std::max(1, line / 2), cv::LINE_AA);
    // Text lines: label and value.
    const double textScale = cw / 1500.0;
    // Five label and value rows, a tenth of the height apart, from 0.32 down to 0.72.
    for (int i = 0; i < 5; ++i) {
        const int y = py(0.32 + i * 0.1);
        cv::putText(card, pseudoWord(rnd, 4) + ":", cv::Point(px(0.37), y),
                    cv::FONT_HERSHEY_SIMPLEX, textScale * 0.8, cv::Scalar(120, 100, 90),
                    std::max(1, px(0.0015)), cv::LINE_AA);
        cv::putText(card,
                    pseudoWord(rnd, rnd.integer(5, 11)) + " " + pseudoWord(rnd, rnd.integer(3, 7)),
                    cv::Point(px(0.5), y), cv::FONT_HERSHEY_SIMPLEX, textScale,
                    cv::Scalar(30, 30, 30), std::max(1, px(0.002)), cv::LINE_AA);
    }
    // Machine-readable-zone look-alike.
    std::string mrz = "ID" + pseudoWord(rnd, 3) + "<<" + pseudoWord(rnd, 8) + "<<<<<<";
    cv::putText(card, mrz, cv::Point(px(0.07), py(0.9)), cv::FONT_HERSHEY_PLAIN, textScale * 1.4,
                cv::Scalar(20, 20, 20), std::max(1, px(0.002)), cv::LINE_AA);
    return card;
}

// The card's back: address lines, a bar code and a three-line machine-readable zone on a
// light band, with no photograph and no title band.
cv::Mat drawCardBack(std::uint64_t seed, int cardWidth) {
    // Same salt as the front, and the paper is the first draw on both, so both faces get the same
    // paper. The rest comes from a separate stream.
    Random paperRnd(mix(seed, 0xCA4D));
    const cv::Scalar paper = cardPaper(paperRnd);
    Random rnd(mix(seed, 0xBAC4));
    const int cw = cardWidth;
    const int ch = static_cast<int>(std::lround(cw / kCardAspect));
    cv::Mat card(ch, cw, CV_8UC3, paper);
    const auto px = [cw](double f) { return static_cast<int>(std::lround(f * cw)); };
    const auto py = [ch](double f) { return static_cast<int>(std::lround(f * ch)); };
    const cv::Scalar ink(110, 60, 20);
    const int line = std::max(1, px(0.006));
    const double textScale = cw / 1500.0;

    // This frame reaches only down to 0.58 of the height, above the zone band.
    cv::rectangle(card, cv::Point(px(0.045), py(0.07)), cv::Point(cw - px(0.045), py(0.58)), ink,
                  line, cv::LINE_AA);
    for (int i = 0; i < 4; ++i) {
        const int y = py(0.17 + i * 0.11);
        cv::putText(card, pseudoWord(rnd, 5) + ":", cv::Point(px(0.07), y),
                    cv::FONT_HERSHEY_SIMPLEX, textScale * 0.8, cv::Scalar(120, 100, 90),
                    std::max(1, px(0.0015)), cv::LINE_AA);
        cv::putText(card, pseudoWord(rnd, rnd.integer(4, 9)) + " " + pseudoWord(rnd, 4),
                    cv::Point(px(0.22), y), cv::FONT_HERSHEY_SIMPLEX, textScale,
                    cv::Scalar(30, 30, 30), std::max(1, px(0.002)), cv::LINE_AA);
    }
    // A bar code: dark bars of random widths.
    int x = px(0.62);
    const int barTop = py(0.12);
    const int barBottom = py(0.5);
    // Bars and gaps each 1 to 3 units of px(0.003) wide, at least one pixel, until x passes 0.93
    // of the width; the last bar may run past that point.
    while (x < px(0.93)) {
        const int bar = std::max(1, px(0.003) * rnd.integer(1, 3));
        cv::rectangle(card, cv::Point(x, barTop), cv::Point(x + bar - 1, barBottom),
                      cv::Scalar(25, 25, 25), cv::FILLED);
        x += bar + std::max(1, px(0.003) * rnd.integer(1, 3));
    }
    // A band darker than the paper by 25, 15 and 5 in the B, G and R channels.
    cv::rectangle(card, cv::Point(px(0.03), py(0.64)), cv::Point(cw - px(0.03), py(0.96)),
                  cv::Scalar(paper[0] - 25, paper[1] - 15, paper[2] - 5), cv::FILLED);
    // Only the first and third lines vary with the seed; the middle line is fixed text.
    const std::string lines[3] = {"IDJOR" + pseudoWord(rnd, 9) + "<<<<<<<<<<<<<<<",
                                  "8706122F3011236JOR<<<<<<<<<<<6",
                                  pseudoWord(rnd, 7) + "<<" + pseudoWord(rnd, 6) + "<<<<<<<<<<<<"};
    for (int i = 0; i < 3; ++i) {
        cv::putText(card, lines[i], cv::Point(px(0.05), py(0.74 + i * 0.095)),
                    cv::FONT_HERSHEY_PLAIN, textScale * 1.5, cv::Scalar(20, 20, 20),
                    std::max(1, px(0.002)), cv::LINE_AA);
    }
    return card;
}

// A passport's data page: a wide title band, a large photograph on the left, the holder's
// details beside it and a two-line machine-readable zone along the bottom.
cv::Mat drawPassportDataPage(std::uint64_t seed, int pageWidth) {
    // Its own stream and its own paper, unrelated to the card's.
    Random rnd(mix(seed, 0x9A55));
    const int cw = pageWidth;
    const int ch = static_cast<int>(std::lround(cw / kPassportAspect));
    const cv::Scalar paper(rnd.uniform(215, 235), rnd.uniform(232, 248), rnd.uniform(220, 238));
    cv::Mat page(ch, cw, CV_8UC3, paper);
    const auto px = [cw](double f) { return static_cast<int>(std::lround(f * cw)); };
    const auto py = [ch](double f) { return static_cast<int>(std::lround(f * ch)); };
    const double textScale = cw / 1500.0;

    cv::rectangle(page, cv::Point(px(0.04), py(0.05)), cv::Point(cw - px(0.04), py(0.16)),
                  cv::Scalar(90, 110, 40), cv::FILLED);
    cv::putText(page, "PASSPORT", cv::Point(px(0.06), py(0.135)), cv::FONT_HERSHEY_SIMPLEX,
                cw / 800.0, cv::Scalar(235, 240, 230), std::max(1, px(0.004)), cv::LINE_AA);
    const cv::Rect photo(px(0.05), py(0.21), px(0.27), py(0.5));
    cv::rectangle(page, photo, cv::Scalar(175, 170, 160), cv::FILLED);
    const cv::Point head(photo.x + photo.width / 2, photo.y + photo.height * 2 / 5);
    cv::ellipse(page, head, cv::Size(photo.width / 4, photo.height / 5), 0, 0, 360,
                cv::Scalar(110, 135, 170), cv::FILLED, cv::LINE_AA);
    cv::ellipse(page, cv::Point(head.x, photo.y + photo.height),
                cv::Size(photo.width * 2 / 5, photo.height / 3), 0, 180, 360,
                cv::Scalar(60, 50, 45), cv::FILLED, cv::LINE_AA);
    for (int i = 0; i < 6; ++i) {
        const int y = py(0.25 + i * 0.08);
        cv::putText(page, pseudoWord(rnd, 6), cv::Point(px(0.37), y), cv::FONT_HERSHEY_SIMPLEX,
                    textScale * 0.7, cv::Scalar(90, 100, 60), std::max(1, px(0.0015)), cv::LINE_AA);
        cv::putText(page, pseudoWord(rnd, rnd.integer(4, 10)), cv::Point(px(0.6), y),
                    cv::FONT_HERSHEY_SIMPLEX, textScale, cv::Scalar(30, 30, 30),
                    std::max(1, px(0.002)), cv::LINE_AA);
    }
    const std::string lines[2] = {
        "P<JOR" + pseudoWord(rnd, 8) + "<<" + pseudoWord(rnd, 6) + "<<<<<<<<<<<<<<<<<<",
        "N" + std::to_string(rnd.integer(1000000, 9999999)) + "<4JOR8706122F3011236<<<<<<<<<<"};
    for (int i = 0; i < 2; ++i) {
        cv::putText(page, lines[i], cv::Point(px(0.05), py(0.84 + i * 0.09)),
                    cv::FONT_HERSHEY_PLAIN, textScale * 1.45, cv::Scalar(20, 20, 20),
                    std::max(1, px(0.002)), cv::LINE_AA);
    }
    return page;
}

// Any value other than cardBack or passportDataPage falls through to the front.
cv::Mat drawPage(const SceneSettings& s, int width) {
    switch (s.page) {
        case ScenePage::cardBack:
            return drawCardBack(s.seed, width);
        case ScenePage::passportDataPage:
            return drawPassportDataPage(s.seed, width);
        case ScenePage::cardFront:
            break;
    }
    return drawCardFront(s.seed, width);
}

// A darker textured surface (a desk): low-frequency blotches over finer grain.
cv::Mat drawBackground(std::uint64_t seed, int width, int height) {
    // A coarse 7x11 grid upscaled cubically gives the blotches, and a fine 45x80 grid upscaled
    // linearly gives the grain. convertTo saturates their float sum into 8 bits.
    Random rnd(mix(seed, 0xBA5E));
    const cv::Vec3d base(rnd.uniform(50, 110), rnd.uniform(60, 110), rnd.uniform(70, 130));
    cv::Mat coarse(7, 11, CV_32FC3);
    cv::Mat fine(45, 80, CV_32FC3);
    for (int y = 0; y < coarse.rows; ++y)
        for (int x = 0; x < coarse.cols; ++x) {
            // The same offset on all three channels, 10% stronger on the third, so a blotch
            // changes brightness more than hue.
            const double v = rnd.uniform(-22, 22);
            coarse.at<cv::Vec3f>(y, x) =
                cv::Vec3f(static_cast<float>(base[0] + v), static_cast<float>(base[1] + v),
                          static_cast<float>(base[2] + v * 1.1));
        }
    for (int y = 0; y < fine.rows; ++y)
        for (int x = 0; x < fine.cols; ++x) {
            const float v = static_cast<float>(rnd.uniform(-9, 9));
            fine.at<cv::Vec3f>(y, x) = cv::Vec3f(v, v, v);
        }
    cv::Mat a;
    cv::Mat b;
    cv::resize(coarse, a, cv::Size(width, height), 0, 0, cv::INTER_CUBIC);
    cv::resize(fine, b, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
    cv::Mat out;
    cv::Mat(a + b).convertTo(out, CV_8UC3);
    return out;
}


// A drawn page as premultiplied BGRA with a clear border, blurred once as the lens would blur
// it, so that its edge stays soft against the desk wherever the page is placed.
struct DrawnPage {
    cv::Mat pixels;  // CV_8UC4, premultiplied
    int border = 0;  // clear pixels around the printed page
    int width = 0;   // printed page, without the border
    int height = 0;
};

DrawnPage drawPremultipliedPage(const SceneSettings& s, int width, double sigma) {
    const cv::Mat page = drawPage(s, width);
    DrawnPage out;
    // ceil(3 sigma) + 2, e.g. 8 for sigma 2, so the blurred page fades to zero inside its clear
    // frame.
    out.border = static_cast<int>(std::ceil(3 * sigma)) + 2;
    out.width = page.cols;
    out.height = page.rows;
    out.pixels = cv::Mat(page.rows + 2 * out.border, page.cols + 2 * out.border, CV_8UC4,
                         cv::Scalar::all(0));
    cv::Mat inner = out.pixels(cv::Rect(out.border, out.border, page.cols, page.rows));
    // Alpha becomes 255 over the page and stays 0 in the border. Blurring all four channels
    // together keeps colour premultiplied, so the soft edge composites as colour + desk x (255 -
    // alpha) / 255.
    cv::cvtColor(page, inner, cv::COLOR_BGR2BGRA);
    // Blurs below 0.05 are skipped.
    if (sigma > 0.05) {
        cv::GaussianBlur(out.pixels, out.pixels, cv::Size(), sigma);
    }
    return out;
}

// Where the card lies before the jitter decides how finely its page is drawn, so one drawing
// serves every frame.
int drawnPageWidth(const SceneSettings& s, int width, int height) {
    // Takes the longer of the top and bottom edges, so the edge the keystone shortened never
    // decides the width. The result is clamped to 160..1600 pixels.
    const auto c = basePlacement(s, width, height).corners;
    const double shown = std::max(cv::norm(c[1] - c[0]), cv::norm(c[2] - c[3]));
    return std::clamp(static_cast<int>(shown), 160, 1600);
}

// The upright pixel (x, y) of a frame `width` wide, turned as asked.
cv::Point2d turned(cv::Point2d p, int width, SceneTurn turn) {
    // A quarter turn counterclockwise: at width 1920, upright (0, 0) becomes (0, 1919) and (1919,
    // 0) becomes (0, 0).
    return turn == SceneTurn::upright ? p : cv::Point2d(p.y, width - 1 - p.x);
}

// Scratch images reused from frame to frame on a thread.
cv::Mat& scratch(int which, int rows, int cols, int type) {
    // One slot per use: 0 for the warped card, 1 for the frame being built. A slot only grows, so
    // the Mat may be larger than asked for and callers cut a view of the size they need; the next
    // call for the same slot on this thread overwrites it.
    thread_local cv::Mat buffers[2];
    cv::Mat& m = buffers[which];
    if (m.rows < rows || m.cols < cols || m.type() != type) {
        m.create(std::max(rows, m.rows), std::max(cols, m.cols), type);
    }
    return m;
}

}  // namespace

// Cache shared by copies of a scene. It holds the last desk drawn and at most one drawing per page
// kind, each handed out as a shared pointer to an image that is not changed afterwards.
struct SyntheticDocumentScene::Drawn {
    struct Desk {
        std::uint64_t seed = 0;
        int width = 0;
        int height = 0;
        double sigma = 0;
        SceneTurn turn = SceneTurn::upright;
        std::shared_ptr<const cv::Mat> image;  // CV_8UC3, turned as keyed
    };
    struct Page {
        std::uint64_t seed = 0;
        ScenePage page = ScenePage::cardFront;
        int width = 0;
        double sigma = 0;
        std::shared_ptr<const DrawnPage> image;
    };

    std::mutex mutex;
    Desk desk;
    std::vector<Page> pages;  // one per page kind at most

    std::shared_ptr<const cv::Mat> deskFor(const SceneSettings& s, int width, int height,
                                           double sigma, SceneTurn turn) {
        {
            std::lock_guard lock(mutex);
            // Seed, sizes, sigma and turn must all match exactly; any change redraws the desk.
            if (desk.image && desk.seed == s.seed && desk.width == width &&
                desk.height == height && desk.sigma == sigma && desk.turn == turn) {
                return desk.image;
            }
        }
        // Drawn without the lock, so two threads that miss at once both draw and the later store
        // wins; each image stays valid for whoever holds it.
        cv::Mat bgr = drawBackground(s.seed, width, height);
        if (sigma > 0.05) {
            // Blurred before turning, so the turned desk is the upright desk rotated.
            cv::GaussianBlur(bgr, bgr, cv::Size(), sigma);
        }
        if (turn == SceneTurn::quarterCounterClockwise) {
            cv::Mat t;
            cv::rotate(bgr, t, cv::ROTATE_90_COUNTERCLOCKWISE);
            bgr = t;
        }
        auto image = std::make_shared<const cv::Mat>(std::move(bgr));
        std::lock_guard lock(mutex);
        // Replaces the single cached desk; earlier images live on while anyone holds them.
        desk = Desk{s.seed, width, height, sigma, turn, image};
        return image;
    }

    std::shared_ptr<const DrawnPage> pageFor(const SceneSettings& s, int width, double sigma) {
        {
            std::lock_guard lock(mutex);
            for (const auto& p : pages) {
                if (p.seed == s.seed && p.page == s.page && p.width == width && p.sigma == sigma)
                    return p.image;
            }
        }
        auto image = std::make_shared<const DrawnPage>(drawPremultipliedPage(s, width, sigma));
        std::lock_guard lock(mutex);
        // A new seed, width or sigma for a page kind drops that kind's old drawing, keeping one
        // entry per kind.
        std::erase_if(pages, [&](const Page& p) { return p.page == s.page; });
        pages.push_back(Page{s.seed, s.page, width, sigma, image});
        return image;
    }
};

SyntheticDocumentScene::SyntheticDocumentScene(SceneSettings settings)
    : settings_(settings), drawn_(std::make_shared<Drawn>()) {}

SyntheticDocumentScene SyntheticDocumentScene::showing(ScenePage page) const {
    // The copy shares drawn_, so switching the page keeps the desk and every page kind already
    // drawn.
    SyntheticDocumentScene other = *this;
    other.settings_.page = page;
    return other;
}

bool SyntheticDocumentScene::isNoCardFrame(std::uint64_t index) const {
    // E.g. noCardEvery 5 leaves indices 4, 9, 14 and so on without a card; 0 or below never skips.
    const auto every = static_cast<std::uint64_t>(std::max(0, settings_.noCardEvery));
    return every > 0 && index % every == every - 1;
}

std::optional<SceneCorners> SyntheticDocumentScene::cornersForFrame(std::uint64_t index, int width,
                                                                    int height) const {
    // Corners in upright coordinates, unlike the turned ones that render reports.
    if (width <= 0 || height <= 0 || isNoCardFrame(index)) {
        return std::nullopt;
    }
    const auto c = frameCorners(settings_, index, width, height);
    return SceneCorners{{c[0].x, c[0].y}, {c[1].x, c[1].y}, {c[2].x, c[2].y}, {c[3].x, c[3].y}};
}

SceneFrame SyntheticDocumentScene::render(std::uint64_t index, int width, int height,
                                          SceneTurn turn) const {
    SceneFrame frame;
    // A size that is not positive returns the frame untouched, with no bitmap set.
    if (width <= 0 || height <= 0) {
        return frame;
    }
    const bool upright = turn == SceneTurn::upright;
    // A quarter turn swaps the delivered size; width and height stay the upright frame's
    // throughout.
    const int outWidth = upright ? width : height;
    const int outHeight = upright ? height : width;
    // Sigma is given for 1080 lines and scales with height: blurSigma 1.5 at 720 lines gives 1.0.
    const double sigma = settings_.blurSigma * height / 1080.0;
    const auto desk = drawn_->deskFor(settings_, width, height, sigma, turn);

    // The card, warped into the part of the frame it covers.
    cv::Rect box;
    cv::Mat card;
    if (!isNoCardFrame(index)) {
        const auto c = frameCorners(settings_, index, width, height);
        const auto page =
            drawn_->pageFor(settings_, drawnPageWidth(settings_, width, height), sigma);
        const auto b = static_cast<float>(page->border);
        const auto pw = static_cast<float>(page->width);
        const auto ph = static_cast<float>(page->height);
        // Maps the printed page, border excluded, onto the frame's corners, so the clear border
        // and the blur fall just outside them.
        const std::array<cv::Point2f, 4> src = {cv::Point2f(b, b), cv::Point2f(b + pw, b),
                                                cv::Point2f(b + pw, b + ph),
                                                cv::Point2f(b, b + ph)};
        std::array<cv::Point2f, 4> dst;
        for (int i = 0; i < 4; ++i) {
            const auto p = turned(c[i], width, turn);
            dst[i] = cv::Point2f(static_cast<float>(p.x), static_cast<float>(p.y));
        }
        cv::Mat h = cv::getPerspectiveTransform(src.data(), dst.data());
        // The border and the blur reach a little beyond the corners.
        const int reach = page->border + 2;
        box = cv::boundingRect(std::vector<cv::Point2f>(dst.begin(), dst.end()));
        // Grown by reach on every side, then clipped to the delivered frame.
        box = cv::Rect(box.x - reach, box.y - reach, box.width + 2 * reach,
                       box.height + 2 * reach) &
              cv::Rect(0, 0, outWidth, outHeight);
        if (!box.empty()) {
            // Moves the output origin to the box's corner, so the warp fills only the box.
            const cv::Matx33d shift(1, 0, -box.x, 0, 1, -box.y, 0, 0, 1);
            h = cv::Mat(shift * cv::Matx33d(h));
            card = scratch(0, box.height, box.width, CV_8UC4)(
                cv::Rect(0, 0, box.width, box.height));
            cv::warpPerspective(page->pixels, card, h, card.size(), cv::INTER_LINEAR,
                                cv::BORDER_CONSTANT, cv::Scalar::all(0));
        }
        std::array<ScenePoint, 4> q;
        for (int i = 0; i < 4; ++i) {
            const auto p = turned(c[i], width, turn);
            q[i] = ScenePoint{p.x, p.y};
        }
        // Reported in the delivered orientation.
        frame.card = SceneCorners{q[0], q[1], q[2], q[3]};
    }

    // This frame's stream: lighting strength, noise seed and noise offset.
    Random rnd(mix(settings_.seed, index ^ 0x5EED5EEDull));
    // Lighting: a linear fall-off across the upright frame in a seed-given direction, as a
    // gain t = t0 + ax * x + ay * y over the frame as delivered.
    double strength = 0;
    double t0 = 0;
    double ax = 0;
    double ay = 0;
    if (settings_.lightingStrength > 0) {
        // The direction comes from the seed alone, so every frame is lit the same way; only the
        // strength varies, by up to 5%.
        Random dir(mix(settings_.seed, 0x11647));
        const double angle = dir.uniform(0, 2 * kPi);
        strength = std::clamp(settings_.lightingStrength, 0.0, 1.0) * rnd.uniform(0.95, 1.05);
        const double dx = std::cos(angle) / width;
        const double dy = std::sin(angle) / height;
        if (upright) {
            // t is 0.5 at the centre; e.g. angle 0 gives t 0 at the left edge and about 1 at the
            // right.
            t0 = 0.5 - width / 2.0 * dx - height / 2.0 * dy;
            ax = dx;
            ay = dy;
        } else {
            // Upright x = width - 1 - y, upright y = x.
            t0 = 0.5 + (width - 1 - width / 2.0) * dx - height / 2.0 * dy;
            ax = dy;
            ay = -dx;
        }
    }
    // A noise tile repeated with a per-frame offset costs far less than noise for every pixel.
    constexpr int tile = 256;
    cv::Mat noise;
    int noiseX = 0;
    int noiseY = 0;
    if (settings_.noiseSigma > 0) {
        // A fresh 256x256 tile for each frame, seeded from the frame's stream.
        noise.create(tile, tile, CV_16SC3);
        cv::RNG cvRng(rnd.next());
        cvRng.fill(noise, cv::RNG::NORMAL, cv::Scalar::all(0),
                   cv::Scalar::all(settings_.noiseSigma));
        // Where the frame's top-left pixel reads the tile; rows and columns wrap around.
        noiseX = rnd.integer(0, tile - 1);
        noiseY = rnd.integer(0, tile - 1);
    }

    // Per row: the desk, the card over it, the light and the noise, in loops plain enough for
    // the compiler to vectorise; the gain in 1/256 steps.
    cv::Mat work = scratch(1, outHeight, outWidth, CV_8UC3)(cv::Rect(0, 0, outWidth, outHeight));
    const auto n3 = static_cast<std::size_t>(outWidth) * 3;
    // 256 is unit gain, given the >> 8 below; it stays at 256 when lighting is off.
    std::vector<std::uint16_t> gain(n3, 256);
    std::vector<std::int16_t> noiseRow(n3, 0);
    for (int y = 0; y < outHeight; ++y) {
        std::uint8_t* row = work.ptr<std::uint8_t>(y);
        std::memcpy(row, desk->ptr<std::uint8_t>(y), n3);
        // Premultiplied over: card + desk x (255 - alpha) / 255, rounded. E.g. alpha 128, card 100
        // and desk 200 give 100 + (200 x 127 + 127) / 255 = 200. Fully clear pixels leave the desk
        // as it is.
        if (!card.empty() && y >= box.y && y < box.y + box.height) {
            const auto* in = card.ptr<std::uint8_t>(y - box.y);
            auto* out = row + static_cast<std::ptrdiff_t>(box.x) * 3;
            for (int x = 0; x < box.width; ++x) {
                const int a = in[4 * x + 3];
                if (a == 0)
                    continue;
                for (int k = 0; k < 3; ++k) {
                    out[3 * x + k] = static_cast<std::uint8_t>(
                        std::min(255, in[4 * x + k] + (out[3 * x + k] * (255 - a) + 127) / 255));
                }
            }
        }
        if (strength > 0) {
            const auto rowT = static_cast<float>(t0 + ay * y);
            const auto step = static_cast<float>(ax);
            const auto scale = static_cast<float>(256 * strength);
            // The gain changes by far less than a step from one pixel to the next: hold it over
            // runs short enough to stay within a quarter step of the exact ramp.
            const float perPixel = std::abs(step) * scale;
            // perPixel is the gain change per pixel in 1/256 steps. Holding g over a run, taken at
            // its middle, is off by at most half a run times perPixel, within a quarter step. E.g.
            // 1920 wide, angle 0 and strength 0.4 give perPixel ≈ 0.053 and a run of 9.
            const int run = perPixel > 0 ? std::clamp(static_cast<int>(0.5f / perPixel), 1, 64)
                                         : 64;
            for (int x = 0; x < outWidth; x += run) {
                const int end = std::min(outWidth, x + run);
                const float mid = 0.5f * static_cast<float>(x + end - 1);
                const float t = std::clamp(rowT + step * mid, 0.0f, 1.0f);
                // Gain falls from 256 as t rises; e.g. strength 0.4 and t 0.5 give 256.5 - 51.2,
                // truncated to 205, which darkens by about a fifth.
                const auto g = static_cast<std::uint16_t>(256.5f - scale * t);
                std::fill(gain.begin() + 3 * x, gain.begin() + 3 * end, g);
            }
        }
        if (!noise.empty()) {
            const auto* n = noise.ptr<std::int16_t>((y + noiseY) % tile);
            for (int x = 0; x < outWidth;) {
                // Copies the tile row in pieces where it wraps; e.g. noiseX 200 gives 56 pixels
                // first, then 256 at a time.
                const int from = (x + noiseX) % tile;
                const int run = std::min(tile - from, outWidth - x);
                std::memcpy(noiseRow.data() + static_cast<std::ptrdiff_t>(x) * 3, n + from * 3,
                            static_cast<std::size_t>(run) * 3 * sizeof(std::int16_t));
                x += run;
            }
        }
        std::uint8_t* __restrict px = row;
        const std::uint16_t* __restrict g = gain.data();
        const std::int16_t* __restrict nz = noiseRow.data();
        for (std::size_t i = 0; i < n3; ++i) {
            // E.g. a value of 200 with gain 205 and noise -3 gives (41000 + 128) >> 8 = 160, then
            // 157. Results are clamped to 0..255.
            const int v = ((px[i] * g[i] + 128) >> 8) + nz[i];
            px[i] = static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
        }
    }
    // Rows are packed with no padding, 4 bytes per pixel.
    const int stride = outWidth * 4;
    auto pixels = ui::PixelBufferPool::shared().acquire(static_cast<std::size_t>(stride) *
                                                        static_cast<std::size_t>(outHeight));
    cv::Mat bgra(outHeight, outWidth, CV_8UC4, pixels.get(), static_cast<std::size_t>(stride));
    // cvtColor writes straight into the pooled memory, which is then moved into the bitmap.
    cv::cvtColor(work, bgra, cv::COLOR_BGR2BGRA);
    frame.bitmap = ui::Bitmap::fromBuffer(outWidth, outHeight, stride, std::move(pixels));
    return frame;
}

}  // namespace tolvarenzo::platform::camera
