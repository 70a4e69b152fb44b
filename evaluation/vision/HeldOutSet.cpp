/*
 * Produces the held-out pictures. heldOutScenes lists the scenes, and renderHeldOut turns each one
 * into a frame: a cropped background photograph, with a drawn identity card, passport page or A4
 * page laid on it, and the four projected corners kept as truth. One Dice, seeded from the scene,
 * feeds every later random step in a fixed order: background crop, pose, document drawing, then
 * the condition's effects, and last a camera model of vignetting, white balance, blur, noise and
 * JPEG. Draws are used in sequence, so adding or moving one draw changes every choice after it.
 * HeldOutBackgrounds loads its photographs once in its constructor, and pick crops one of them per
 * seed; quarterTurned makes a rotated copy with its truth turned to match.
 */
#include "HeldOutSet.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace tolvarenzo::evaluation {
namespace {

constexpr double kPi = 3.14159265358979323846;

// xorshift128+ seeded through a hash: its own stream, unrelated to the first set's.
class Dice {
  public:
    // Two hashing passes fill the state: a_ mixes the seed and b_ mixes a_, so seeds that differ
    // in a single bit still start far apart.
    explicit Dice(std::uint64_t seed) {
        a_ = hash(seed ^ 0x5DEECE66Dull);
        b_ = hash(a_ + 0x2545F4914F6CDD1Dull);
    }
    // Each call advances the two-word state by shifts and XORs and returns the new second word
    // plus the old one; the sequence depends only on the seed, which is what makes each picture
    // reproducible.
    std::uint64_t next() {
        std::uint64_t x = a_;
        const std::uint64_t y = b_;
        a_ = y;
        x ^= x << 23;
        b_ = x ^ y ^ (x >> 17) ^ (y >> 26);
        return b_ + y;
    }
    // Takes the top 53 bits of next() and divides by 2^53, so the result lies in [lo, hi) and hi
    // itself is never returned.
    double real(double lo, double hi) {
        return lo + (hi - lo) * static_cast<double>(next() >> 11) / 9007199254740992.0;
    }
    // Inclusive at both ends: whole(0, 3) gives 0, 1, 2 or 3 from next() modulo 4, so hi must not
    // be below lo.
    int whole(int lo, int hi) { return lo + static_cast<int>(next() % (hi - lo + 1)); }
    // True with probability p: odds(0.6) holds when the uniform draw falls below 0.6.
    bool odds(double p) { return real(0, 1) < p; }
    template <class T>
    const T& oneOf(const std::vector<T>& v) {
        // The vector must not be empty: whole(0, -1) would take next() modulo zero.
        return v[static_cast<std::size_t>(whole(0, static_cast<int>(v.size()) - 1))];
    }

  private:
    // Spreads every input bit over the whole word through shifts and multiplications, so nearby
    // seeds give unrelated outputs.
    static std::uint64_t hash(std::uint64_t z) {
        z += 0x9E3779B97F4A7C15ull;
        z = (z ^ (z >> 33)) * 0xFF51AFD7ED558CCDull;
        z = (z ^ (z >> 33)) * 0xC4CEB9FE1A85EC53ull;
        return z ^ (z >> 33);
    }
    std::uint64_t a_ = 0;
    std::uint64_t b_ = 0;
};

// Takes red, green, blue and returns them in OpenCV's blue-green-red channel order, so the colour
// literals in this file read as RGB.
cv::Scalar bgr(double r, double g, double b) {
    return {b, g, r};
}

// Each character is an independent draw from the 26 letters, in capitals or lower case.
std::string letters(Dice& d, int n, bool upper = true) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>((upper ? 'A' : 'a') + d.whole(0, 25));
    return s;
}

std::string numbers(Dice& d, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + d.whole(0, 9));
    return s;
}

void text(cv::Mat& m, const std::string& s, double x, double y, double height, cv::Scalar ink,
          int font = cv::FONT_HERSHEY_DUPLEX, double weight = 1.0) {
    // Hershey fonts are about 22 units tall at scale 1.
    const double scale = height / 22.0;
    // Stroke grows with the scale: height 33 gives scale 1.5 and, at weight 1, lround(1.95) = 2
    // pixels; thin strokes are held at 1. cv::putText takes (x, y) as the left end of the
    // baseline.
    const int thick = std::max(1, static_cast<int>(std::lround(scale * weight * 1.3)));
    cv::putText(m, s, cv::Point(static_cast<int>(x), static_cast<int>(y)), font, scale, ink, thick,
                cv::LINE_AA);
}

// A head-and-shoulders portrait in a box.
void portrait(cv::Mat& m, cv::Rect box, Dice& d, bool faint = false) {
    // With faint set, every colour is fixed and the conditional operator skips the dice, so a
    // faint portrait leaves the random stream where it was.
    const cv::Scalar back =
        faint ? bgr(225, 225, 228) : bgr(d.real(150, 210), d.real(170, 215), 225);
    cv::rectangle(m, box, back, cv::FILLED);
    const cv::Scalar skin =
        faint ? bgr(205, 200, 200) : bgr(d.real(120, 230), d.real(90, 190), d.real(70, 160));
    const cv::Scalar cloth =
        faint ? bgr(190, 190, 195) : bgr(d.real(20, 90), d.real(20, 90), d.real(30, 120));
    const cv::Point centre(box.x + box.width / 2, box.y + box.height * 2 / 5);
    // Shoulders are the upper half of an ellipse centred on the box's bottom edge (angles 180 to
    // 360, since y grows downward); the head and the hair cap are drawn afterwards on top of it.
    cv::ellipse(m, cv::Point(centre.x, box.y + box.height),
                cv::Size(box.width * 9 / 20, box.height * 3 / 10), 0, 180, 360, cloth, cv::FILLED,
                cv::LINE_AA);
    cv::ellipse(m, centre, cv::Size(box.width / 5, box.height / 5), 0, 0, 360, skin, cv::FILLED,
                cv::LINE_AA);
    cv::ellipse(m, cv::Point(centre.x, centre.y - box.height / 10),
                cv::Size(box.width / 5 + 2, box.height / 9), 0, 180, 360,
                faint ? bgr(170, 170, 175) : bgr(d.real(20, 90), d.real(15, 60), 20), cv::FILLED,
                cv::LINE_AA);
}

// A label above its value, as on identity documents.
void field(cv::Mat& m, Dice& d, double x, double y, double unit, cv::Scalar labelInk,
           cv::Scalar valueInk, const std::string& value) {
    // The label is random capitals, a slash and random lower case, at 0.55 of the value's height;
    // the value's baseline sits 1.15 units below it.
    text(m, letters(d, d.whole(4, 9)) + " / " + letters(d, d.whole(3, 7), false), x, y, unit * 0.55,
         labelInk, cv::FONT_HERSHEY_SIMPLEX, 0.6);
    text(m, value, x, y + unit * 1.15, unit, valueInk, cv::FONT_HERSHEY_DUPLEX, 1.1);
}

// Identity card, 85.6 x 54 mm. Half of them carry a dark band across the top.
cv::Mat drawCard(Dice& d, int width) {
    const int w = width;
    // Height follows the card's 85.6 / 54 ratio: a width of 910 gives 574 rows.
    const int h = static_cast<int>(std::lround(w / 1.585));
    const cv::Scalar base = bgr(d.real(200, 245), d.real(205, 245), d.real(205, 245));
    cv::Mat m(h, w, CV_8UC3, base);
    // Fine rosette of security printing.
    const cv::Point rosette(static_cast<int>(w * d.real(0.4, 0.8)),
                            static_cast<int>(h * d.real(0.4, 0.7)));
    const cv::Scalar tint = base * 0.9;
    // Concentric circles from h/12 outward, at least 3 pixels apart, until the radius reaches the
    // card's width.
    for (int r = h / 12; r < w; r += std::max(3, h / 40))
        cv::circle(m, rosette, r, tint, 1, cv::LINE_AA);
    const bool darkBand = d.odds(0.5);
    const double unit = h / 16.0;
    int top = 0;
    // A band is drawn when darkBand is set or, failing that, on a second toss: dark half the time,
    // light a quarter, and a plain heading otherwise; top marks where the body below the heading
    // starts.
    if (darkBand || d.odds(0.5)) {
        const cv::Scalar band = darkBand ? bgr(d.real(10, 60), d.real(10, 50), d.real(30, 90))
                                         : bgr(d.real(90, 200), d.real(90, 200), d.real(120, 220));
        top = static_cast<int>(h * d.real(0.17, 0.25));
        cv::rectangle(m, cv::Rect(0, 0, w, top), band, cv::FILLED);
        text(m, d.odds(0.5) ? "NATIONAL IDENTITY CARD" : "RESIDENCE PERMIT", w * 0.05, top * 0.66,
             unit * 1.1, darkBand ? bgr(240, 240, 240) : bgr(20, 20, 40));
    } else {
        text(m, "IDENTITY CARD", w * 0.05, h * 0.12, unit * 1.2, bgr(30, 40, 90));
        top = static_cast<int>(h * 0.16);
    }
    const bool photoLeft = d.odds(0.6);
    const int pw = static_cast<int>(w * 0.26);
    const int ph = static_cast<int>(pw * 1.28);
    const int px = photoLeft ? static_cast<int>(w * 0.05) : w - pw - static_cast<int>(w * 0.05);
    // The photo starts 7% of the height below the heading, but moves up if it would otherwise end
    // within 5% of the bottom edge.
    const int py = std::min(top + static_cast<int>(h * 0.07), h - ph - static_cast<int>(h * 0.05));
    portrait(m, cv::Rect(px, py, pw, ph), d);
    // Chip.
    if (d.odds(0.5)) {
        // The chip sits to the right of a left photo, or near the left edge when the photo is on
        // the right.
        const cv::Rect chip(
            photoLeft ? px + pw + static_cast<int>(w * 0.04) : static_cast<int>(w * 0.06), py,
            static_cast<int>(w * 0.1), static_cast<int>(w * 0.08));
        cv::rectangle(m, chip, bgr(210, 180, 90), cv::FILLED);
        cv::rectangle(m, chip, bgr(150, 120, 50), 1, cv::LINE_AA);
        cv::line(m, {chip.x, chip.y + chip.height / 2},
                 {chip.x + chip.width, chip.y + chip.height / 2}, bgr(150, 120, 50), 1,
                 cv::LINE_AA);
    }
    const double fx = photoLeft ? px + pw + w * 0.04 : w * 0.06;
    // Fields start either w*0.1 below the photo's top, which clears the chip's w*0.08 height, or
    // only 1.2 units below it.
    double fy = py + (d.odds(0.5) ? w * 0.1 : unit * 1.2);
    const cv::Scalar label = bgr(90, 90, 110);
    const cv::Scalar value = bgr(10, 10, 20);
    const std::string values[] = {letters(d, d.whole(4, 10)), letters(d, d.whole(4, 9)),
                                  numbers(d, 2) + "." + numbers(d, 2) + "." + numbers(d, 4),
                                  numbers(d, 9)};
    // Each field takes 2.7 units. The loop stops before a field whose value would pass 95% of the
    // height, so shorter cards carry fewer of the four values.
    for (const auto& v : values) {
        if (fy + unit * 2 > h * 0.95)
            break;
        field(m, d, fx, fy, unit, label, value, v);
        fy += unit * 2.7;
    }
    // Signature.
    std::vector<cv::Point> sig;
    const double sx = photoLeft ? px : w * 0.6;
    // Thirty points, each 0.7% of the width apart (about a fifth of the card), wobbling around 90%
    // of the height.
    for (int i = 0; i < 30; ++i)
        sig.emplace_back(static_cast<int>(sx + i * w * 0.007),
                         static_cast<int>(h * 0.9 + std::sin(i * d.real(0.5, 1.2)) * unit * 0.5));
    cv::polylines(m, sig, false, bgr(20, 30, 120), std::max(1, h / 200), cv::LINE_AA);
    return m;
}

// Passport data page, 125 x 88 mm, with its two lines of machine-readable text.
cv::Mat drawPassport(Dice& d, int width) {
    const int w = width;
    // Height follows the passport page's 125 / 88 ratio.
    const int h = static_cast<int>(std::lround(w / 1.42));
    const cv::Scalar paper = d.odds(0.5)
                                 ? bgr(d.real(225, 245), d.real(215, 235), d.real(220, 240))
                                 : bgr(d.real(215, 235), d.real(230, 245), d.real(220, 240));
    cv::Mat m(h, w, CV_8UC3, paper);
    // Waves across the whole page.
    const cv::Scalar wave = paper * 0.88;
    const double period = w / d.real(3, 7);
    // Forty sine lines spaced evenly down the page, each shifted 0.3 radians in phase from the
    // last, with an amplitude of 2% of the height.
    for (int k = 0; k < 40; ++k) {
        std::vector<cv::Point> pts;
        const double y0 = h * (k + 0.5) / 40.0;
        for (int x = 0; x <= w; x += 4)
            pts.emplace_back(
                x, static_cast<int>(y0 + h * 0.02 * std::sin(2 * kPi * x / period + k * 0.3)));
        cv::polylines(m, pts, false, wave, 1, cv::LINE_AA);
    }
    const double unit = h / 22.0;
    text(m, "PASSPORT", w * 0.05, unit * 1.6, unit * 1.1, bgr(60, 40, 90));
    text(m, "PASSEPORT", w * 0.34, unit * 1.6, unit * 0.8, bgr(60, 40, 90),
         cv::FONT_HERSHEY_SIMPLEX);
    text(m, letters(d, 3), w * 0.6, unit * 1.6, unit, bgr(20, 20, 20));
    const cv::Rect photo(static_cast<int>(w * 0.04), static_cast<int>(unit * 2.6),
                         static_cast<int>(w * 0.27), static_cast<int>(w * 0.27 * 1.3));
    portrait(m, photo, d);
    // A small faint second portrait at the right; being faint, it draws no dice.
    portrait(m,
             cv::Rect(static_cast<int>(w * 0.82), static_cast<int>(h * 0.42),
                      static_cast<int>(w * 0.12), static_cast<int>(w * 0.15)),
             d, true);
    double fy = unit * 3.6;
    const cv::Scalar label = bgr(100, 80, 110);
    const cv::Scalar value = bgr(15, 15, 25);
    // Up to six fields, stopping once the next would start below 64% of the height, which keeps
    // them above the machine-readable strip at 74%; every third value is a number-letters-number
    // group.
    for (int i = 0; i < 6 && fy < h * 0.64; ++i) {
        field(m, d, w * 0.35, fy, unit * 0.95, label, value,
              i % 3 == 2 ? numbers(d, 2) + " " + letters(d, 3) + " " + numbers(d, 4)
                         : letters(d, d.whole(4, 11)));
        fy += unit * 2.4;
    }
    // Machine-readable zone on a white strip.
    const int mrzTop = static_cast<int>(h * 0.74);
    // The strip lies between the paper colour and white: each channel becomes c/2 + 127.
    cv::rectangle(m, cv::Rect(0, mrzTop, w, h - mrzTop), paper * 0.5 + cv::Scalar::all(127),
                  cv::FILLED);
    // Pads with '<' and cuts anything longer, so each line is exactly 44 characters.
    const auto mrzLine = [&](std::string s) {
        while (s.size() < 44) s += '<';
        return s.substr(0, 44);
    };
    const std::string l1 = mrzLine("P<" + letters(d, 3) + letters(d, 6) + "<<" + letters(d, 5));
    const std::string l2 = mrzLine(letters(d, 2) + numbers(d, 7) + "<" + numbers(d, 1) +
                                   letters(d, 3) + numbers(d, 7) + "F" + numbers(d, 7));
    // Text height scales with w / 44, one character's share of the page width, times 1.25.
    const double mrzHeight = w / 44.0 * 1.25;
    text(m, l1, w * 0.03, mrzTop + h * 0.1, mrzHeight, bgr(10, 10, 10), cv::FONT_HERSHEY_PLAIN,
         1.2);
    text(m, l2, w * 0.03, mrzTop + h * 0.21, mrzHeight, bgr(10, 10, 10), cv::FONT_HERSHEY_PLAIN,
         1.2);
    return m;
}

// A printed page, A4 upright: heading, paragraphs, sometimes two columns or a ruled table.
cv::Mat drawPage(Dice& d, int width) {
    const int w = width;
    // Height follows A4's 1.414 ratio, with the page upright.
    const int h = static_cast<int>(std::lround(w * 1.414));
    const double white = d.real(230, 252);
    cv::Mat m(h, w, CV_8UC3, bgr(white, white, white - d.real(0, 10)));
    const double margin = w * d.real(0.08, 0.12);
    // The line pitch, between 1/75 and 1/50 of the width; text heights, gaps and table rows all
    // derive from it.
    const double line = w / d.real(50, 75);
    const cv::Scalar ink = bgr(25, 25, 30);
    double y = margin + line * 2;
    text(m, letters(d, d.whole(5, 9)) + " " + letters(d, d.whole(4, 8)), margin, y, line * 2.0,
         ink);
    y += line * 3;
    const bool columns = d.odds(0.35);
    const bool table = !columns && d.odds(0.5);
    // Sets up to `lines` lines of random words between x0 and x1 and advances yy. The first line
    // is indented 1.5 units, and the last ends somewhere between 30% and 80% of the span. It stops
    // early near the bottom margin, but always adds one unit afterwards, so each while loop that
    // calls it advances on every call and ends.
    const auto paragraph = [&](double x0, double x1, double& yy, int lines) {
        for (int i = 0; i < lines && yy < h - margin - line; ++i) {
            double x = x0 + (i == 0 ? line * 1.5 : 0);
            const double end = i == lines - 1 ? x0 + (x1 - x0) * d.real(0.3, 0.8) : x1;
            // Words are added until the next one would pass `end`; getTextSize uses the same scale
            // that text() computes, so the measured width matches the drawn one.
            while (true) {
                const std::string word = letters(d, d.whole(2, 9), true);
                int base = 0;
                const double scale = line * 0.7 / 22.0;
                const double ww =
                    cv::getTextSize(word, cv::FONT_HERSHEY_SIMPLEX, scale, 1, &base).width;
                if (x + ww > end)
                    break;
                text(m, word, x, yy, line * 0.7, ink, cv::FONT_HERSHEY_SIMPLEX, 0.7);
                x += ww + line * 0.5;
            }
            yy += line * 1.45;
        }
        yy += line;
    };
    // Each column fills on its own, down to four units above the bottom margin.
    if (columns) {
        const double mid = w / 2.0;
        double yl = y;
        double yr = y;
        while (yl < h - margin - line * 4) paragraph(margin, mid - line, yl, d.whole(4, 9));
        while (yr < h - margin - line * 4) paragraph(mid + line, w - margin, yr, d.whole(4, 9));
    } else {
        paragraph(margin, w - margin, y, d.whole(4, 8));
        if (table) {
            const int rows = d.whole(4, 8);
            const int cols = d.whole(3, 5);
            const double rowH = line * 2;
            const double tw = w - 2 * margin;
            // Draws rows + 1 horizontal rules two units apart, cut off at the bottom margin; the
            // vertical rules then run down to that same bottom.
            for (int r = 0; r <= rows && y + rowH * r < h - margin; ++r)
                cv::line(m, cv::Point(static_cast<int>(margin), static_cast<int>(y + rowH * r)),
                         cv::Point(static_cast<int>(w - margin), static_cast<int>(y + rowH * r)),
                         ink, std::max(1, w / 500), cv::LINE_AA);
            const double bottom = std::min(y + rowH * rows, h - margin);
            for (int c = 0; c <= cols; ++c)
                cv::line(
                    m, cv::Point(static_cast<int>(margin + tw * c / cols), static_cast<int>(y)),
                    cv::Point(static_cast<int>(margin + tw * c / cols), static_cast<int>(bottom)),
                    ink, std::max(1, w / 500), cv::LINE_AA);
            // Row 0 gets four-letter headings and later rows get digit groups, each set 0.7 of a
            // row below the rule above it.
            for (int r = 0; r < rows && y + rowH * (r + 1) < h - margin; ++r)
                for (int c = 0; c < cols; ++c)
                    text(m, r == 0 ? letters(d, 4) : numbers(d, d.whole(2, 5)),
                         margin + tw * c / cols + line * 0.5, y + rowH * r + rowH * 0.7, line * 0.7,
                         ink, cv::FONT_HERSHEY_SIMPLEX, 0.7);
            y = bottom + line * 2;
        }
        while (y < h - margin - line * 4) paragraph(margin, w - margin, y, d.whole(3, 8));
    }
    // A page number from 1 to 300, centred, half a margin above the bottom edge.
    text(m, std::to_string(d.whole(1, 300)), w / 2.0, h - margin / 2, line * 0.7, ink,
         cv::FONT_HERSHEY_SIMPLEX, 0.7);
    return m;
}

// Width over height for each kind; the page is upright, so its value is below 1. A value outside
// the three cases gets 1.
double aspectOf(HeldOutKind kind) {
    switch (kind) {
        case HeldOutKind::card:
            return 1.585;
        case HeldOutKind::passport:
            return 1.42;
        case HeldOutKind::page:
            return 1 / 1.414;
    }
    return 1;
}

// The document as a pinhole camera sees it: a flat rectangle turned in its plane, tilted away
// from the camera and moved back until it covers the share of the frame asked for.
std::optional<Quad> pose(Dice& d, HeldOutKind kind, HeldOutCondition condition, int width,
                         int height) {
    const double aspect = aspectOf(kind);
    // Focal length in pixels, 0.9 to 1.3 times the frame's longer side; it is drawn once and
    // shared by every attempt.
    const double f = std::max(width, height) * d.real(0.9, 1.3);
    // Only the perspective condition tilts 25 to 45 degrees; every other condition stays between 0
    // and 12.
    const bool strong = condition == HeldOutCondition::perspective;
    const double tiltMax = strong ? 45 : 12;
    const double tiltMin = strong ? 25 : 0;
    for (int attempt = 0; attempt < 40; ++attempt) {
        // Each failed attempt asks for 1.5% less cover: the 40th uses 1 − 39 × 0.015 = 0.415 of
        // the drawn size, so later poses fit more easily.
        const double shrink = 1.0 - attempt * 0.015;
        // The spin is up to 25 degrees either way, plus a half turn 15% of the time. After a half
        // turn, q[0] is still the document's own top-left corner, even though it appears at the
        // bottom right.
        const double spin = d.real(-25, 25) * kPi / 180 + (d.odds(0.15) ? kPi : 0);
        const double tilt = d.real(tiltMin, tiltMax) * kPi / 180;
        const double tiltAxis = d.real(0, 2 * kPi);
        // Apparent size: the document's larger on-screen extent against the frame.
        const double cover =
            (kind == HeldOutKind::page ? d.real(0.7, 0.92) : d.real(0.45, 0.8)) * shrink;
        // The longer side is 1 in the document's own units: a card measures 1 by 1/1.585, a page
        // 0.707 by 1.
        const double dw = aspect >= 1 ? 1.0 : aspect;
        const double dh = aspect >= 1 ? 1.0 / aspect : 1.0;
        std::array<cv::Vec3d, 4> local = {
            cv::Vec3d(-dw / 2, -dh / 2, 0), cv::Vec3d(dw / 2, -dh / 2, 0),
            cv::Vec3d(dw / 2, dh / 2, 0), cv::Vec3d(-dw / 2, dh / 2, 0)};
        const cv::Matx33d rz(std::cos(spin), -std::sin(spin), 0, std::sin(spin), std::cos(spin), 0,
                             0, 0, 1);
        const cv::Vec3d axis(std::cos(tiltAxis), std::sin(tiltAxis), 0);
        // Rotation by `tilt` about `axis` (Rodrigues' formula).
        const cv::Matx33d cross(0, -axis[2], axis[1], axis[2], 0, -axis[0], -axis[1], axis[0], 0);
        const cv::Matx33d outer(axis[0] * axis[0], axis[0] * axis[1], axis[0] * axis[2],
                                axis[1] * axis[0], axis[1] * axis[1], axis[1] * axis[2],
                                axis[2] * axis[0], axis[2] * axis[1], axis[2] * axis[2]);
        const cv::Matx33d rt = cv::Matx33d::eye() * std::cos(tilt) + outer * (1 - std::cos(tilt)) +
                               cross * std::sin(tilt);
        // At depth z, an untilted side of length 1 projects to f / z = cover × fit pixels, where
        // fit is the frame width for the landscape kinds and the height for the page. For example,
        // width 1280, f 1408 and cover 0.6 give z ≈ 1.83 and an on-screen width of 768.
        const double fit = aspect >= 1 ? width : height;
        const double z = f / (cover * fit);
        const cv::Point2d centre(width * d.real(0.38, 0.62), height * d.real(0.38, 0.62));
        Quad q;
        bool inside = true;
        for (int i = 0; i < 4; ++i) {
            // Spin in the plane first, then tilt, then push back along the optical axis; the
            // projection divides by each corner's own depth, which makes tilted edges converge.
            const cv::Vec3d p = rt * (rz * local[i]) + cv::Vec3d(0, 0, z);
            q[i] = centre + cv::Point2d(f * p[0] / p[2], f * p[1] / p[2]);
            // Every corner must lie more than 3% of the shorter frame side inside each border
            // (21.6 pixels on 720 rows); a single corner outside rejects the attempt.
            const double margin = 0.03 * std::min(width, height);
            inside = inside && q[i].x > margin && q[i].x < width - margin && q[i].y > margin &&
                     q[i].y < height - margin;
        }
        if (inside)
            return q;
    }
    // After forty failures the result is nullopt; renderHeldOut then uses a centred upright quad
    // instead.
    return std::nullopt;
}

// Builds a mask with rounded corners. Two overlapping filled rectangles make a cross with square
// notches of size r at the corners, and a filled circle of radius r at each notch rounds them off.
// A radius of 0 gives the full rectangle.
cv::Mat roundedAlpha(cv::Size size, int radius) {
    cv::Mat a(size, CV_8UC1, cv::Scalar(0));
    const int r = std::max(0, radius);
    cv::rectangle(a, cv::Rect(r, 0, size.width - 2 * r, size.height), cv::Scalar(255), cv::FILLED);
    cv::rectangle(a, cv::Rect(0, r, size.width, size.height - 2 * r), cv::Scalar(255), cv::FILLED);
    for (const auto& c :
         {cv::Point(r, r), cv::Point(size.width - 1 - r, r),
          cv::Point(size.width - 1 - r, size.height - 1 - r), cv::Point(r, size.height - 1 - r)})
        cv::circle(a, c, r, cv::Scalar(255), cv::FILLED, cv::LINE_AA);
    return a;
}

// Lays `flat` (with its alpha) onto `frame` so that its corners land on `q`.
void lay(cv::Mat& frame, const cv::Mat& flat, const cv::Mat& alpha, const Quad& q) {
    // Maps flat's outermost pixel centres onto the truth corners, so the drawn document's corners
    // land on q.
    const std::array<cv::Point2f, 4> from = {
        cv::Point2f(0, 0), cv::Point2f(static_cast<float>(flat.cols - 1), 0),
        cv::Point2f(static_cast<float>(flat.cols - 1), static_cast<float>(flat.rows - 1)),
        cv::Point2f(0, static_cast<float>(flat.rows - 1))};
    std::array<cv::Point2f, 4> to;
    for (int i = 0; i < 4; ++i)
        to[i] = cv::Point2f(static_cast<float>(q[i].x), static_cast<float>(q[i].y));
    const cv::Mat H = cv::getPerspectiveTransform(from.data(), to.data());
    cv::Mat colour;
    cv::Mat cover;
    // The colour layer replicates its border, so the anti-aliased alpha edge blends with document
    // colours rather than black. The alpha is zero outside the warped area, which leaves the frame
    // untouched there.
    cv::warpPerspective(flat, colour, H, frame.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    cv::warpPerspective(alpha, cover, H, frame.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                        cv::Scalar(0));
    cv::Mat a;
    cover.convertTo(a, CV_32F, 1 / 255.0);
    cv::Mat a3;
    cv::cvtColor(a, a3, cv::COLOR_GRAY2BGR);
    cv::Mat f;
    cv::Mat c;
    frame.convertTo(f, CV_32FC3);
    colour.convertTo(c, CV_32FC3);
    // Blends each pixel in float as colour × a + frame × (1 − a); convertTo then rounds and
    // saturates back to 8 bits.
    cv::Mat out = c.mul(a3) + f.mul(cv::Scalar::all(1) - a3);
    out.convertTo(frame, CV_8UC3);
}

// Mean of the four corners, used by the effects below as the document's middle.
cv::Point2d centreOf(const Quad& q) {
    return (q[0] + q[1] + q[2] + q[3]) * 0.25;
}

// The shortest edge sets the scale for clutter, thumbs, shadow softness and glare; s starts at 1e9
// so the first edge always replaces it.
double shortSide(const Quad& q) {
    double s = 1e9;
    for (int i = 0; i < 4; ++i) s = std::min(s, cv::norm(q[(i + 1) % 4] - q[i]));
    return s;
}

// Things lying about on a desk: pens, coins, a phone, a sticky note, a receipt.
void clutter(cv::Mat& frame, Dice& d, const Quad& doc) {
    // Runs before the document is laid, so anything drawn where the document will go is hidden by
    // it, and only the parts around it show.
    const double unit = shortSide(doc);
    const cv::Point2d c = centreOf(doc);
    const int count = d.whole(3, 6);
    for (int i = 0; i < count; ++i) {
        const double angle = d.real(0, 2 * kPi);
        // Each item sits in a random direction, 0.6 to 1.6 short sides from the document's centre,
        // so some items land partly under it.
        const cv::Point2d at =
            c + cv::Point2d(std::cos(angle), std::sin(angle)) * unit * d.real(0.6, 1.6);
        const double turn = d.real(0, 180);
        // whole(0, 4) picks one of five equally likely items; a result of 4 falls to the receipt.
        switch (d.whole(0, 4)) {
            case 0: {  // pen
                const cv::RotatedRect body(at,
                                           cv::Size2f(static_cast<float>(unit * d.real(0.8, 1.4)),
                                                      static_cast<float>(unit * 0.05)),
                                           static_cast<float>(turn));
                cv::Point2f p[4];
                body.points(p);
                std::vector<cv::Point> poly(p, p + 4);
                cv::fillConvexPoly(
                    frame, poly, bgr(d.real(0, 200), d.real(0, 120), d.real(60, 220)), cv::LINE_AA);
                break;
            }
            case 1: {  // coin
                const int r = static_cast<int>(unit * d.real(0.08, 0.14));
                const cv::Scalar metal = d.odds(0.5) ? bgr(200, 170, 90) : bgr(180, 180, 185);
                cv::circle(frame, at, r, metal, cv::FILLED, cv::LINE_AA);
                cv::circle(frame, at, r * 4 / 5, metal * 0.8, 2, cv::LINE_AA);
                break;
            }
            case 2: {  // phone
                const cv::RotatedRect body(
                    at, cv::Size2f(static_cast<float>(unit * 0.45), static_cast<float>(unit * 0.9)),
                    static_cast<float>(turn));
                cv::Point2f p[4];
                body.points(p);
                std::vector<cv::Point> poly(p, p + 4);
                cv::fillConvexPoly(frame, poly, bgr(25, 25, 30), cv::LINE_AA);
                break;
            }
            case 3: {  // sticky note
                const cv::RotatedRect note(
                    at,
                    cv::Size2f(static_cast<float>(unit * 0.35), static_cast<float>(unit * 0.35)),
                    static_cast<float>(turn));
                cv::Point2f p[4];
                note.points(p);
                std::vector<cv::Point> poly(p, p + 4);
                cv::fillConvexPoly(frame, poly,
                                   d.odds(0.5) ? bgr(250, 235, 110) : bgr(250, 170, 200),
                                   cv::LINE_AA);
                break;
            }
            default: {  // receipt
                const cv::RotatedRect strip(
                    at, cv::Size2f(static_cast<float>(unit * 0.3), static_cast<float>(unit * 1.1)),
                    static_cast<float>(turn));
                cv::Point2f p[4];
                strip.points(p);
                std::vector<cv::Point> poly(p, p + 4);
                cv::fillConvexPoly(frame, poly, bgr(242, 242, 236), cv::LINE_AA);
                // Receipt print: lines across the strip at 10%, 18% and so on of its length, each
                // starting 15% in and ending at a random 40% to 85% of the width.
                for (double t = 0.1; t < 0.9; t += 0.08) {
                    const cv::Point2f a = p[0] + (p[1] - p[0]) * static_cast<float>(t);
                    const cv::Point2f b = p[3] + (p[2] - p[3]) * static_cast<float>(t);
                    cv::line(frame, a + (b - a) * 0.15f,
                             a + (b - a) * static_cast<float>(d.real(0.4, 0.85)), bgr(90, 90, 90),
                             1, cv::LINE_AA);
                }
                break;
            }
        }
    }
}

// A thumb holding the document at one of its sides: it comes from outside and covers the edge.
void thumb(cv::Mat& frame, Dice& d, const Quad& doc) {
    // Picks the edge from corner side to corner side + 1 and a point 20% to 80% along it; `out` is
    // the unit direction from the centre through that point, pointing away from the document.
    const int side = d.whole(0, 3);
    const cv::Point2d a = doc[side];
    const cv::Point2d b = doc[(side + 1) % 4];
    const cv::Point2d onEdge = a + (b - a) * d.real(0.2, 0.8);
    cv::Point2d out = onEdge - centreOf(doc);
    out *= 1.0 / cv::norm(out);
    const double unit = shortSide(doc);
    const double thick = unit * d.real(0.14, 0.2);
    // The tip reaches 0.6 to 1.2 thumb widths inside the document and the body extends four widths
    // outward, so the thumb crosses the edge and hides it.
    const cv::Point2d tip = onEdge - out * thick * d.real(0.6, 1.2);
    const cv::Point2d base = tip + out * thick * 4;
    const cv::Point2d across(-out.y, out.x);
    const double tone = d.real(110, 235);
    const cv::Scalar skin = bgr(tone, tone * d.real(0.68, 0.8), tone * d.real(0.52, 0.66));
    std::vector<cv::Point> body;
    for (int k = 0; k <= 12; ++k) {  // rounded tip
        const double t = kPi * k / 12;
        // Points on a half circle of half a width radius, centred half a width outside the tip: t
        // = 0 and π give the two sides, and t = π/2 gives the tip itself.
        const cv::Point2d p = tip + out * thick * 0.5 - across * std::cos(t) * thick * 0.5 -
                              out * std::sin(t) * thick * 0.5;
        body.emplace_back(p);
    }
    // Two base corners close the outline, 0.55 width to each side, slightly wider than the tip.
    body.emplace_back(base + across * thick * 0.55);
    body.emplace_back(base - across * thick * 0.55);
    cv::fillPoly(frame, std::vector<std::vector<cv::Point>>{body}, skin, cv::LINE_AA);
    // The nail sits just behind the tip, as a lighter ellipse turned to lie along the thumb.
    const cv::Point2d nail = tip + out * thick * 0.45;
    cv::ellipse(
        frame,
        cv::RotatedRect(
            nail, cv::Size2f(static_cast<float>(thick * 0.55), static_cast<float>(thick * 0.7)),
            static_cast<float>(std::atan2(out.y, out.x) * 180 / kPi + 90)),
        skin * 0.7 + cv::Scalar::all(70), cv::FILLED, cv::LINE_AA);
}

// Multiplies the frame by a soft-edged shadow over part of the document.
void shadow(cv::Mat& frame, Dice& d, const Quad& doc) {
    // Gain starts at 1 everywhere; only the half-plane beyond a line through `at` drops to between
    // 0.45 and 0.7.
    cv::Mat gain(frame.size(), CV_32FC1, cv::Scalar(1));
    const cv::Point2d c = centreOf(doc);
    const double angle = d.real(0, 2 * kPi);
    const cv::Point2d dir(std::cos(angle), std::sin(angle));
    // The shadow's edge moves along dir by −0.2 to 0.3 short sides from the centre, so it crosses
    // the document near its middle.
    const cv::Point2d at = c + dir * shortSide(doc) * d.real(-0.2, 0.3);
    const cv::Point2d across(-dir.y, dir.x);
    const double far = frame.cols + frame.rows;
    // A quad reaching `far` (width plus height) in each direction covers all of the frame on dir's
    // side of the line.
    std::vector<cv::Point> poly = {at + across * far, at + across * far + dir * far,
                                   at - across * far + dir * far, at - across * far};
    cv::fillConvexPoly(gain, poly, cv::Scalar(d.real(0.45, 0.7)));
    // At least 3 and forced odd, since GaussianBlur needs an odd kernel size.
    const int soft = std::max(3, static_cast<int>(shortSide(doc) * 0.08)) | 1;
    cv::GaussianBlur(gain, gain, cv::Size(soft, soft), 0);
    cv::Mat g3;
    cv::cvtColor(gain, g3, cv::COLOR_GRAY2BGR);
    cv::Mat f;
    frame.convertTo(f, CV_32FC3);
    f = f.mul(g3);
    f.convertTo(frame, CV_8UC3);
}

// A bright reflection on the document's surface, sometimes over one of its edges.
void glare(cv::Mat& frame, Dice& d, const Quad& doc) {
    const double unit = shortSide(doc);
    // Half the time the glare sits near the centre. Otherwise it sits at the midpoint of two
    // separately drawn corners: across a diagonal that is near the centre, along a side it is the
    // edge's middle, and the same corner twice gives that corner.
    const cv::Point2d at =
        d.odds(0.5) ? centreOf(doc) + cv::Point2d(d.real(-0.3, 0.3), d.real(-0.3, 0.3)) * unit
                    : doc[d.whole(0, 3)] * 0.5 + doc[d.whole(0, 3)] * 0.5;
    cv::Mat light(frame.size(), CV_32FC1, cv::Scalar(0));
    cv::ellipse(light,
                cv::RotatedRect(at,
                                cv::Size2f(static_cast<float>(unit * d.real(0.3, 0.7)),
                                           static_cast<float>(unit * d.real(0.15, 0.35))),
                                static_cast<float>(d.real(0, 180))),
                cv::Scalar(d.real(150, 230)), cv::FILLED);
    const int soft = std::max(5, static_cast<int>(unit * 0.15)) | 1;
    cv::GaussianBlur(light, light, cv::Size(soft, soft), 0);
    cv::Mat l3;
    cv::cvtColor(light, l3, cv::COLOR_GRAY2BGR);
    cv::Mat f;
    frame.convertTo(f, CV_32FC3);
    // Light is added rather than multiplied; the conversion back saturates, so strong glare washes
    // the area out to white.
    f += l3;
    f.convertTo(frame, CV_8UC3);
}

// Lens, sensor and encoder: vignetting, white balance, blur, noise, JPEG.
void camera(cv::Mat& frame, Dice& d) {
    cv::Mat f;
    frame.convertTo(f, CV_32FC3);
    // Gain falls with the squared distance from the centre: it is 1 at the centre and 1 − fall at
    // the corners, where the distance equals the half-diagonal. A fall of 0.2 leaves the corners
    // at 80%.
    const double fall = d.real(0.05, 0.25);
    cv::Mat gain(frame.size(), CV_32FC1);
    const double cx = frame.cols / 2.0;
    const double cy = frame.rows / 2.0;
    const double r2 = cx * cx + cy * cy;
    for (int y = 0; y < frame.rows; ++y) {
        auto* g = gain.ptr<float>(y);
        for (int x = 0; x < frame.cols; ++x)
            g[x] = static_cast<float>(1 - fall * ((x - cx) * (x - cx) + (y - cy) * (y - cy)) / r2);
    }
    cv::Mat g3;
    cv::cvtColor(gain, g3, cv::COLOR_GRAY2BGR);
    f = f.mul(g3);
    // Channels are in blue, green, red order, so blue and red are each scaled by 0.9 to 1.1 while
    // green stays fixed.
    f = f.mul(cv::Scalar(d.real(0.9, 1.1), 1.0, d.real(0.9, 1.1)));
    // Blur scales with frame height: a draw of 0.9 gives sigma 0.6 at 720 rows and 0.9 at 1080.
    // cv::Size() lets OpenCV size the kernel from sigma.
    const double sigma = d.real(0.5, 1.3) * frame.rows / 1080.0;
    cv::GaussianBlur(f, f, cv::Size(), sigma);
    cv::Mat noise(frame.size(), CV_32FC3);
    // Seeded here: OpenCV's shared generator would make every run's noise different.
    cv::RNG sensor(d.next());
    sensor.fill(noise, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar::all(d.real(1.5, 4.5)));
    f += noise;
    f.convertTo(frame, CV_8UC3);
    std::vector<std::uint8_t> bytes;
    // A JPEG round trip at quality 60 to 92 adds compression artefacts; the decoded frame replaces
    // the drawn one.
    cv::imencode(".jpg", frame, bytes, {cv::IMWRITE_JPEG_QUALITY, d.whole(60, 92)});
    frame = cv::imdecode(bytes, cv::IMREAD_COLOR);
}

}  // namespace

// Lower-case names that go into Picture::kind, Picture::condition and the picture names; any value
// outside the enum gets "?".
const char* name(HeldOutKind kind) {
    switch (kind) {
        case HeldOutKind::card:
            return "card";
        case HeldOutKind::passport:
            return "passport";
        case HeldOutKind::page:
            return "page";
    }
    return "?";
}

const char* name(HeldOutCondition condition) {
    switch (condition) {
        case HeldOutCondition::plain:
            return "plain";
        case HeldOutCondition::perspective:
            return "perspective";
        case HeldOutCondition::thumbs:
            return "thumbs";
        case HeldOutCondition::clutter:
            return "clutter";
        case HeldOutCondition::lowContrast:
            return "low-contrast";
        case HeldOutCondition::shadow:
            return "shadow";
        case HeldOutCondition::glare:
            return "glare";
    }
    return "?";
}

// Produces seedsPerCell rounds of all 21 kind-condition pairs, ordered by round, then kind, then
// condition.
std::vector<HeldOutScene> heldOutScenes(int seedsPerCell, std::uint64_t firstSeed) {
    static constexpr HeldOutKind kinds[] = {HeldOutKind::card, HeldOutKind::passport,
                                            HeldOutKind::page};
    static constexpr HeldOutCondition conditions[] = {
        HeldOutCondition::plain,   HeldOutCondition::perspective, HeldOutCondition::thumbs,
        HeldOutCondition::clutter, HeldOutCondition::lowContrast, HeldOutCondition::shadow,
        HeldOutCondition::glare};
    std::vector<HeldOutScene> out;
    int n = 0;
    for (int s = 0; s < seedsPerCell; ++s) {
        for (const auto kind : kinds) {
            for (const auto condition : conditions) {
                HeldOutScene scene;
                // The seed comes from the round and the pair's position n % 21. With firstSeed 1,
                // round 0 gives 7919, 8050, 8181 and so on, and round 1 starts at 15838.
                scene.seed = (firstSeed + static_cast<std::uint64_t>(s)) * 7919 +
                             static_cast<std::uint64_t>(n % 21) * 131;
                scene.kind = kind;
                scene.condition = condition;
                // n is 21·s plus the pair's position, so n + s is 22·s plus that position and the
                // size follows the position's parity alone: card-plain is 1280x720,
                // card-perspective 1920x1080, alternating down the list.
                const bool large = (n + s) % 2 == 1;
                scene.width = large ? 1920 : 1280;
                scene.height = large ? 1080 : 720;
                out.push_back(scene);
                ++n;
            }
        }
    }
    return out;
}

// The order of these names, and which of them load, fixes which photograph each seed picks in
// pick().
const std::vector<std::string>& HeldOutBackgrounds::skimageFiles() {
    // Photographs only: people, a cat, coffee on a table, a brick wall, gravel, grass,
    // coins, a motorbike, a rocket, the moon, a printed page and text on a sign.
    static const std::vector<std::string> files = {
        "astronaut.png", "brick.png",        "camera.png",
        "chelsea.png",   "coffee.png",       "coins.png",
        "grass.png",     "gravel.png",       "motorcycle_left.png",
        "page.png",      "text.png",         "rocket.jpg",
        "moon.png",      "clock_motion.png", "hubble_deep_field.jpg"};
    return files;
}

const std::vector<std::string>& HeldOutBackgrounds::photoFiles() {
    // Facades, book covers on a table, desks, people, fruit, a painting, an aerial town.
    static const std::vector<std::string> files = {
        "building.jpg", "box_in_scene.png", "home.jpg",         "leuvenA.jpg",   "messi5.jpg",
        "fruits.jpg",   "baboon.jpg",       "stuff.jpg",        "aero1.jpg",     "graf3.png",
        "smarties.png", "board.jpg",        "starry_night.jpg", "butterfly.jpg", "basketball1.png"};
    return files;
}

// Loads the first list from skimageDir and then the second from photoDir, skipping any file that
// fails to read; the number loaded changes which photograph a given seed picks.
HeldOutBackgrounds::HeldOutBackgrounds(const std::string& skimageDir, const std::string& photoDir) {
    for (const auto& f : skimageFiles()) {
        cv::Mat m = cv::imread(skimageDir + "/" + f, cv::IMREAD_COLOR);
        if (!m.empty())
            photos_.push_back(m);
    }
    for (const auto& f : photoFiles()) {
        cv::Mat m = cv::imread(photoDir + "/" + f, cv::IMREAD_COLOR);
        if (!m.empty())
            photos_.push_back(m);
    }
}

cv::Mat HeldOutBackgrounds::pick(std::uint64_t seed, int width, int height) const {
    // A Dice of its own, so the crop depends only on the seed passed in.
    Dice d(seed ^ 0xB6);
    // With no photographs loaded, every frame is a flat grey-brown.
    if (photos_.empty())
        return cv::Mat(height, width, CV_8UC3, bgr(120, 110, 100));
    const cv::Mat& photo = d.oneOf(photos_);
    // Cover the frame, zoomed in somewhat, mirrored half of the time.
    const double scale = std::max(static_cast<double>(width) / photo.cols,
                                  static_cast<double>(height) / photo.rows) *
                         d.real(1.0, 1.5);
    cv::Mat big;
    cv::resize(photo, big, cv::Size(), scale, scale, cv::INTER_CUBIC);
    // The crop origin can be anywhere that keeps the width × height window inside the enlarged
    // photo.
    const int x = d.whole(0, std::max(0, big.cols - width));
    const int y = d.whole(0, std::max(0, big.rows - height));
    cv::Mat out = big(cv::Rect(x, y, width, height)).clone();
    if (d.odds(0.5))
        cv::flip(out, out, 1);
    return out;
}

Picture renderHeldOut(const HeldOutScene& scene, const HeldOutBackgrounds& backgrounds) {
    // Seeded from seed, kind and condition together, so a given scene always renders the same;
    // draws are taken in the order of the code below.
    Dice d(scene.seed * 3 + static_cast<std::uint64_t>(scene.kind) * 1000003 +
           static_cast<std::uint64_t>(scene.condition) * 7777);
    Picture pic;
    pic.kind = name(scene.kind);
    pic.condition = name(scene.condition);
    // The name carries kind, condition, seed and size, e.g. heldout-card-plain-7919-1280x720.
    pic.name = "heldout-" + pic.kind + "-" + pic.condition + "-" + std::to_string(scene.seed) +
               "-" + std::to_string(scene.width) + "x" + std::to_string(scene.height);
    // The background's own seed is the first draw from the scene's stream.
    cv::Mat frame = backgrounds.pick(d.next(), scene.width, scene.height);
    auto q = pose(d, scene.kind, scene.condition, scene.width, scene.height);
    if (!q) {
        // Never for these sizes; a fixed upright pose keeps the picture usable.
        const double w = scene.width * 0.5;
        const double h = w / aspectOf(scene.kind);
        const cv::Point2d c(scene.width / 2.0, scene.height / 2.0);
        q = Quad{c + cv::Point2d(-w / 2, -h / 2), c + cv::Point2d(w / 2, -h / 2),
                 c + cv::Point2d(w / 2, h / 2), c + cv::Point2d(-w / 2, h / 2)};
    }
    double longSide = 0;
    for (int i = 0; i < 4; ++i)
        longSide = std::max(longSide, cv::norm((*q)[(i + 1) % 4] - (*q)[i]));
    // The document is drawn about 1.3 times as wide as it will appear, so warping only shrinks it;
    // for the page, the longest edge is its height, hence the 1/1.414. A longest edge of 700 gives
    // a card 910 columns and a page 643, and the clamp keeps the width between 240 and 2000.
    const int flatWidth = std::clamp(
        static_cast<int>(longSide * 1.3 * (scene.kind == HeldOutKind::page ? 1 / 1.414 : 1.0)), 240,
        2000);
    cv::Mat flat;
    switch (scene.kind) {
        case HeldOutKind::card:
            flat = drawCard(d, flatWidth);
            break;
        case HeldOutKind::passport:
            flat = drawPassport(d, flatWidth);
            break;
        case HeldOutKind::page:
            flat = drawPage(d, flatWidth);
            break;
    }
    // Cards get corners rounded by 1/27 of their width (33 pixels at 910 columns); the other kinds
    // get only 1/400, at least 1.
    const cv::Mat alpha =
        roundedAlpha(flat.size(), scene.kind == HeldOutKind::card ? flat.cols / 27
                                                                  : std::max(1, flat.cols / 400));

    // Samples the document's bottom-left patch, a twentieth of its height by a tenth of its width,
    // and pulls the background 70% to 85% of the way toward that colour before anything else is
    // drawn on it.
    if (scene.condition == HeldOutCondition::lowContrast) {
        // The table takes nearly the colour of the paper.
        const cv::Scalar paper =
            cv::mean(flat(cv::Rect(0, flat.rows - flat.rows / 20, flat.cols / 10, flat.rows / 20)));
        cv::Mat tint(frame.size(), CV_8UC3, paper * d.real(0.9, 1.02));
        const double keep = d.real(0.15, 0.3);
        cv::addWeighted(frame, keep, tint, 1.0 - keep, 0, frame);
    }
    if (scene.condition == HeldOutCondition::clutter)
        clutter(frame, d, *q);
    // A faint contact shadow under the document.
    {
        // A black copy of the document, shifted 2% of the short side downward and randomly
        // sideways, with its alpha blurred and scaled to 20% to 40% opacity. It is laid before the
        // document, so only a rim stays visible.
        Quad under = *q;
        const cv::Point2d offset(d.real(-1, 1) * shortSide(*q) * 0.02, shortSide(*q) * 0.02);
        for (auto& p : under) p += offset;
        cv::Mat dark(flat.size(), CV_8UC3, cv::Scalar::all(0));
        cv::Mat soft;
        cv::GaussianBlur(alpha, soft, cv::Size(0, 0), std::max(1.0, flat.cols / 80.0));
        soft = soft * d.real(0.2, 0.4);
        lay(frame, dark, soft, under);
    }
    lay(frame, flat, alpha, *q);
    // Thumbs, shadow and glare come after the document is laid, so they cover it; a second thumb
    // appears half the time.
    if (scene.condition == HeldOutCondition::thumbs) {
        thumb(frame, d, *q);
        if (d.odds(0.5))
            thumb(frame, d, *q);
    }
    if (scene.condition == HeldOutCondition::shadow)
        shadow(frame, d, *q);
    if (scene.condition == HeldOutCondition::glare)
        glare(frame, d, *q);
    // The camera model runs last over the whole frame; the truth is the pose's corners, unchanged
    // by any effect.
    camera(frame, d);
    pic.bgr = frame;
    pic.truth = *q;
    return pic;
}

Picture quarterTurned(const Picture& picture) {
    // Starts from a full copy, then replaces the name, the image and, if present, the truth; a
    // picture without truth stays without.
    Picture out = picture;
    out.name = picture.name + "-turned";
    cv::rotate(picture.bgr, out.bgr, cv::ROTATE_90_CLOCKWISE);
    if (picture.truth) {
        // (x, y) -> (rows - y, x): the scores read an observation's corners on pixel edges
        // (0 and 1 the picture's borders), so the truth turns on pixel edges too; on pixel
        // centres a turned copy of the same answer would score a pixel off.
        Quad q;
        for (int i = 0; i < 4; ++i)
            q[i] = cv::Point2d(picture.bgr.rows - (*picture.truth)[i].y, (*picture.truth)[i].x);
        out.truth = q;
    }
    return out;
}

// The fixed directory from which the first background list is read.
std::string defaultSkimageDir() {
    return "/usr/lib/python3/dist-packages/skimage/data";
}

}  // namespace tolvarenzo::evaluation
