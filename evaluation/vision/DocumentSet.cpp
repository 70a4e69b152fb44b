/*
 * Builds synthetic camera pictures of documents, each carrying the document's four corners as
 * ground truth, and reads truth lists for real photographs. For one CaseSpec, render seeds a
 * splitmix64 Random, crops a background from Backgrounds and places the document as a perspective
 * quad. It then draws, in this order, clutter, the document and fingers, and finally applies
 * lighting, shadow, blur, noise and a JPEG round trip. Every choice comes from that one Random in
 * a fixed order: adding, removing or reordering a draw changes everything drawn after it for that
 * seed. generatedCases crosses seeds, kinds and conditions into CaseSpecs, and readTruth and
 * loadTruthPictures parse the hand-written list.
 */
#include "DocumentSet.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace tolvarenzo::evaluation {
namespace {

constexpr double kPi = 3.14159265358979323846;

// splitmix64: the same numbers on every platform, unlike std:: distributions.
struct Random {
    // The only state: each next() adds a fixed increment to it, so the sequence depends on the
    // seed alone.
    std::uint64_t state;
    // The seed is multiplied and offset before use, so small consecutive seeds such as 0, 1, 2 do
    // not start from neighbouring states.
    explicit Random(std::uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 0x1234567ull) {}
    // Advances the state by a fixed step, then mixes the result with xor-shifts and two
    // multiplications; each call gives one 64-bit value.
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Keeps the top 53 bits and scales them by 2^-53, giving a double in [0, 1) that never reaches
    // 1.
    double unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    double uniform(double lo, double hi) { return lo + (hi - lo) * unit(); }
    // Inclusive at both ends: with lo 2 and hi 9 there are 8 values, and unit() of 0.5 gives 2 +
    // int(4.0) % 8 = 6. The modulo keeps the offset inside the 8 values.
    int integer(int lo, int hi) {
        return lo + static_cast<int>(unit() * (hi - lo + 1)) % (hi - lo + 1);
    }
    // True with probability p; p of 0 or less is never true and p of 1 or more is always true.
    bool chance(double p) { return unit() < p; }
};

cv::Scalar scalar(double b, double g, double r) {
    return {b, g, r};
}

std::string word(Random& rnd, int length) {
    // The string holds 25 letters, so indices 0 to 24 reach each of them.
    static const char* letters = "ABCDEFGHIJKLMNOPRSTUVWXYZ";
    std::string w;
    for (int i = 0; i < length; ++i) w += letters[rnd.integer(0, 24)];
    return w;
}

std::string digits(Random& rnd, int length) {
    std::string w;
    for (int i = 0; i < length; ++i) w += static_cast<char>('0' + rnd.integer(0, 9));
    return w;
}

// Printed lines of text starting at (x, y), `count` lines `gap` apart, at most `maxWidth` wide.
void textLines(cv::Mat& img, Random& rnd, int x, int y, int count, int gap, int maxWidth,
               double scale, cv::Scalar ink) {
    // Stroke thickness grows with the font scale but is at least one pixel: scale 0.5 gives
    // lround(0.8) = 1, scale 1.0 gives 2.
    const int thickness = std::max(1, static_cast<int>(std::lround(scale * 1.6)));
    for (int i = 0; i < count; ++i) {
        std::string line;
        // Adds random words until the next one would make the line wider than maxWidth. The word
        // that overflows is dropped, so a line whose first word is already too wide stays empty.
        while (true) {
            const std::string next = word(rnd, rnd.integer(2, 9));
            const std::string candidate = line.empty() ? next : line + " " + next;
            int base = 0;
            if (cv::getTextSize(candidate, cv::FONT_HERSHEY_SIMPLEX, scale, thickness, &base)
                    .width > maxWidth)
                break;
            line = candidate;
        }
        // The last line, and about one other line in ten, is cut to two thirds of its length, as
        // at the end of a paragraph.
        if (i == count - 1 || rnd.chance(0.1))
            line = line.substr(0, line.size() * 2 / 3);
        cv::putText(img, line, cv::Point(x, y + i * gap), cv::FONT_HERSHEY_SIMPLEX, scale, ink,
                    thickness, cv::LINE_AA);
    }
}

// Fine interleaved wave lines of security printing.
void guilloche(cv::Mat& img, Random& rnd, cv::Rect area, cv::Scalar colour) {
    // Draws 6 to 12 sine curves stacked evenly down the area. Each curve has its own phase and
    // amplitude, and the shared period fits 2 to 5 cycles across the width.
    const int waves = rnd.integer(6, 12);
    const double period = area.width / rnd.uniform(2.0, 5.0);
    for (int k = 0; k < waves; ++k) {
        std::vector<cv::Point> pts;
        const double phase = rnd.uniform(0, 2 * kPi);
        const double amp = area.height * rnd.uniform(0.05, 0.2);
        // Centre of the k-th horizontal strip: with height 100 and 10 waves the curves sit at y +
        // 5, y + 15 and so on.
        const double base = area.y + area.height * (k + 0.5) / waves;
        // One point every 3 pixels; polylines joins them into a smooth-looking curve.
        for (int x = 0; x <= area.width; x += 3) {
            pts.emplace_back(area.x + x,
                             static_cast<int>(base + amp * std::sin(2 * kPi * x / period + phase)));
        }
        cv::polylines(img, pts, false, colour, 1, cv::LINE_AA);
    }
}

cv::Mat idCard(Random& rnd, int width) {
    const int w = width;
    // Card proportions of 1.586 to 1: a width of 400 gives lround(252.2) = 252 rows, the size
    // render uses for the rounded mask of a clutter card.
    const int h = static_cast<int>(std::lround(w / 1.586));
    // px and py turn fractions of the card's width and height into pixel positions.
    const auto px = [w](double f) { return static_cast<int>(std::lround(f * w)); };
    const auto py = [h](double f) { return static_cast<int>(std::lround(f * h)); };
    // Two paper palettes chosen by coin flip; scalar takes blue, green, red in OpenCV's order.
    const cv::Scalar paper =
        rnd.chance(0.5)
            ? scalar(rnd.uniform(215, 240), rnd.uniform(225, 245), rnd.uniform(230, 250))
            : scalar(rnd.uniform(200, 235), rnd.uniform(215, 240), rnd.uniform(180, 225));
    cv::Mat card(h, w, CV_8UC3, paper);
    // The security waves are a slightly darker tone of the paper itself, so they add texture
    // without a second colour.
    guilloche(card, rnd, cv::Rect(0, 0, w, h), paper * 0.85);
    // A coloured header band across the whole card: below it lies a rectangle of its own.
    const cv::Scalar bands[] = {scalar(150, 60, 20), scalar(40, 40, 170), scalar(60, 120, 30),
                                scalar(120, 90, 40), scalar(30, 110, 190)};
    const cv::Scalar band = bands[rnd.integer(0, 4)];
    // The band's bottom edge lies between 16% and 26% of the height; the title, frame, portrait
    // and text are all placed relative to it.
    const int bandBottom = py(rnd.uniform(0.16, 0.26));
    cv::rectangle(card, cv::Rect(0, 0, w, bandBottom), band, cv::FILLED);
    // Font scale follows the card width, reaching 1.0 at 800 pixels, so text keeps its proportions
    // at any drawn size.
    const double titleScale = w / 800.0;
    cv::putText(card, rnd.chance(0.5) ? "IDENTITY CARD" : "CARTE D'IDENTITE",
                cv::Point(px(0.22), bandBottom * 2 / 3), cv::FONT_HERSHEY_SIMPLEX, titleScale,
                scalar(250, 250, 250), std::max(1, px(0.004)), cv::LINE_AA);
    // An inner printed frame near the edge.
    if (rnd.chance(0.7)) {
        // Side and top insets are the same fraction, the bottom inset is 1.6 times larger, and the
        // frame uses the band colour.
        const double inset = rnd.uniform(0.02, 0.04);
        cv::rectangle(card, cv::Point(px(inset), bandBottom + py(inset)),
                      cv::Point(w - px(inset), h - py(inset * 1.6)), band, std::max(1, px(0.004)),
                      cv::LINE_AA);
    }
    // Portrait with a dark frame.
    const cv::Rect photo(px(0.05), bandBottom + py(0.08), px(0.27), h - bandBottom - py(0.2));
    cv::rectangle(card, photo, scalar(rnd.uniform(160, 210), rnd.uniform(170, 200), 170),
                  cv::FILLED);
    // Head: an ellipse centred two fifths of the way down the portrait.
    cv::ellipse(card, cv::Point(photo.x + photo.width / 2, photo.y + photo.height * 2 / 5),
                cv::Size(photo.width / 4, photo.height / 5), 0, 0, 360, scalar(110, 135, 180),
                cv::FILLED, cv::LINE_AA);
    // Shoulders: the upper half (angles 180 to 360 with y pointing down) of an ellipse centred on
    // the portrait's bottom edge.
    cv::ellipse(card, cv::Point(photo.x + photo.width / 2, photo.y + photo.height),
                cv::Size(photo.width * 2 / 5, photo.height / 3), 0, 180, 360, scalar(60, 50, 45),
                cv::FILLED, cv::LINE_AA);
    // The dark frame is drawn after the face so it stays visible over the filled portrait.
    cv::rectangle(card, photo, scalar(30, 30, 30), std::max(2, px(0.008)));
    // Five lines of text in the area right of the portrait, 12% of the height apart.
    textLines(card, rnd, px(0.37), bandBottom + py(0.14), 5, py(0.12), px(0.58), w / 1400.0,
              scalar(40, 35, 30));
    return card;
}

cv::Mat passportPage(Random& rnd, int width) {
    const int w = width;
    // Passport pages are 1.42 times as wide as tall.
    const int h = static_cast<int>(std::lround(w / 1.42));
    const auto px = [w](double f) { return static_cast<int>(std::lround(f * w)); };
    const auto py = [h](double f) { return static_cast<int>(std::lround(f * h)); };
    const cv::Scalar paper(rnd.uniform(205, 235), rnd.uniform(215, 240), rnd.uniform(220, 245));
    cv::Mat page(h, w, CV_8UC3, paper);
    // The waves cover only the top three quarters, leaving the bottom band plain for the
    // machine-readable lines.
    guilloche(page, rnd, cv::Rect(0, 0, w, py(0.75)), paper * 0.8);
    cv::putText(page, "PASSPORT  " + word(rnd, 5), cv::Point(px(0.05), py(0.09)),
                cv::FONT_HERSHEY_SIMPLEX, w / 1200.0, scalar(80, 50, 40), std::max(1, px(0.003)),
                cv::LINE_AA);
    const cv::Rect photo(px(0.05), py(0.15), px(0.28), py(0.5));
    cv::rectangle(page, photo, scalar(rnd.uniform(180, 220), 200, 205), cv::FILLED);
    cv::ellipse(page, cv::Point(photo.x + photo.width / 2, photo.y + photo.height * 2 / 5),
                cv::Size(photo.width / 4, photo.height / 5), 0, 0, 360, scalar(100, 125, 170),
                cv::FILLED, cv::LINE_AA);
    cv::ellipse(page, cv::Point(photo.x + photo.width / 2, photo.y + photo.height),
                cv::Size(photo.width * 2 / 5, photo.height / 3), 0, 180, 360, scalar(50, 45, 40),
                cv::FILLED, cv::LINE_AA);
    // Six text lines to the right of the photo, 8% of the height apart.
    textLines(page, rnd, px(0.38), py(0.2), 6, py(0.08), px(0.57), w / 1500.0, scalar(40, 40, 40));
    // The machine-readable zone on a plain band at the bottom.
    cv::rectangle(page, cv::Rect(0, py(0.76), w, h - py(0.76)), paper + scalar(10, 10, 10),
                  cv::FILLED);
    // The first line has 2 + 3 + 7 + 2 + 6 + 20 = 40 characters and the second 9 + 1 + 3 + 7 + 1 +
    // 7 + 14 + 2 = 44.
    const std::string mrz1 =
        "P<" + word(rnd, 3) + word(rnd, 7) + "<<" + word(rnd, 6) + std::string(20, '<');
    const std::string mrz2 = digits(rnd, 9) + "<" + word(rnd, 3) + digits(rnd, 7) + "M" +
                             digits(rnd, 7) + std::string(14, '<') + digits(rnd, 2);
    for (int i = 0; i < 2; ++i) {
        // The two lines sit at 86% and 95% of the height, in the plain Hershey font scaled with
        // the page width.
        cv::putText(page, (i == 0 ? mrz1 : mrz2).substr(0, 44),
                    cv::Point(px(0.04), py(0.86 + 0.09 * i)), cv::FONT_HERSHEY_PLAIN, w / 560.0,
                    scalar(25, 25, 25), std::max(1, px(0.0025)), cv::LINE_AA);
    }
    return page;
}

cv::Mat a4Page(Random& rnd, int width) {
    const int w = width;
    // Portrait A4 proportions: the height is 1.414 times the width.
    const int h = static_cast<int>(std::lround(w * 1.414));
    const auto px = [w](double f) { return static_cast<int>(std::lround(f * w)); };
    const auto py = [h](double f) { return static_cast<int>(std::lround(f * h)); };
    const double white = rnd.uniform(232, 252);
    // Near-white paper with the red channel (the third in BGR) lowered by up to 8 levels.
    cv::Mat page(h, w, CV_8UC3, scalar(white, white, white - rnd.uniform(0, 8)));
    cv::putText(page, word(rnd, 6) + " " + word(rnd, 8), cv::Point(px(0.12), py(0.1)),
                cv::FONT_HERSHEY_SIMPLEX, w / 500.0, scalar(20, 20, 20), std::max(1, px(0.004)),
                cv::LINE_AA);
    int y = py(0.16);
    // Fills the page from 16% to 88% of its height with blocks. The check happens only before a
    // block starts, so the last paragraph may run past 88%.
    while (y < py(0.88)) {
        // Drawn on every pass, before the table choice, so the random stream advances the same way
        // whichever block is chosen.
        const int lines = rnd.integer(3, 8);
        // A table is chosen one time in five, and only when its 15% of height still ends above the
        // 88% line.
        if (rnd.chance(0.2) && y + py(0.15) < py(0.88)) {
            // A small ruled table.
            const cv::Rect table(px(0.12), y, px(0.76), py(0.12));
            cv::rectangle(page, table, scalar(40, 40, 40), 1);
            for (int r = 1; r < 4; ++r)
                cv::line(page, cv::Point(table.x, table.y + table.height * r / 4),
                         cv::Point(table.br().x, table.y + table.height * r / 4),
                         scalar(60, 60, 60), 1);
            cv::line(page, cv::Point(table.x + table.width / 3, table.y),
                     cv::Point(table.x + table.width / 3, table.br().y), scalar(60, 60, 60), 1);
            // The table is 12% tall; advancing 15% leaves a 3% gap before the next block.
            y += py(0.15);
            continue;
        }
        textLines(page, rnd, px(0.12), y, lines, py(0.022), px(0.76), w / 1800.0,
                  scalar(30, 30, 30));
        // A paragraph of n lines advances n line gaps plus a 3% paragraph gap.
        y += lines * py(0.022) + py(0.03);
    }
    return page;
}

cv::Mat gridPage(Random& rnd, int width) {
    const int w = width;
    // The page height is 1 to 1.414 times its width, drawn independently of the aspect that
    // aspectOf picks for the same case.
    const int h = static_cast<int>(std::lround(w * rnd.uniform(1.0, 1.414)));
    const double white = rnd.uniform(225, 250);
    cv::Mat page(h, w, CV_8UC3, scalar(white - 4, white, white));
    // Half the time a 9-cell grid; otherwise 5 to 12 cells.
    const int cells = rnd.chance(0.5) ? 9 : rnd.integer(5, 12);
    const int margin = static_cast<int>(w * rnd.uniform(0.06, 0.14));
    const int size = w - 2 * margin;
    // The square grid is centred vertically, shifted by up to half a margin and kept at least one
    // margin from the top. For w 1000, margin 100 and h 1200, top falls between 150 and 250.
    const int top = std::max(margin, (h - size) / 2 + rnd.integer(-margin / 2, margin / 2));
    const cv::Scalar ink(30, 30, 30);
    for (int i = 0; i <= cells; ++i) {
        // With 9 cells, every third line (0, 3, 6, 9) is drawn thicker, at w / 180 but at least 2
        // pixels.
        const int thick = (cells == 9 && i % 3 == 0) ? std::max(2, w / 180) : std::max(1, w / 500);
        // Integer division spreads rounding across the cells, so the last line lands exactly at
        // size.
        const int o = size * i / cells;
        cv::line(page, cv::Point(margin + o, top), cv::Point(margin + o, top + size), ink, thick);
        cv::line(page, cv::Point(margin, top + o), cv::Point(margin + size, top + o), ink, thick);
    }
    // Writes cells² / 3 digits (27 for a 9-cell grid) into random cells; a cell picked twice gets
    // two overlapping digits.
    for (int i = 0; i < cells * cells / 3; ++i) {
        const int cx = rnd.integer(0, cells - 1);
        const int cy = rnd.integer(0, cells - 1);
        // Each digit starts a quarter of a cell in from the cell's left line, with its baseline a
        // fifth of a cell above the cell's bottom line.
        cv::putText(page, std::string(1, static_cast<char>('1' + rnd.integer(0, 8))),
                    cv::Point(margin + size * cx / cells + size / cells / 4,
                              top + size * (cy + 1) / cells - size / cells / 5),
                    cv::FONT_HERSHEY_SIMPLEX, size / cells / 40.0, ink,
                    std::max(1, size / cells / 25), cv::LINE_AA);
    }
    // A one-line heading is added only when more than a tenth of the width lies above the grid; it
    // sits halfway down that space.
    if (top > w / 10) {
        textLines(page, rnd, margin, top / 2, 1, 0, size, w / 1500.0, ink);
    }
    return page;
}

// Dispatches on the kind; every drawer returns a 3-channel 8-bit image of the requested width.
cv::Mat drawDocument(DocumentKind kind, Random& rnd, int width) {
    switch (kind) {
        case DocumentKind::idCard:
            return idCard(rnd, width);
        case DocumentKind::passportPage:
            return passportPage(rnd, width);
        case DocumentKind::a4Page:
            return a4Page(rnd, width);
        case DocumentKind::grid:
            return gridPage(rnd, width);
    }
    // An empty image for a value outside the listed kinds.
    return {};
}

// Lays `object` (with an optional alpha mask) onto `frame` with the corners `quad`.
void composite(cv::Mat& frame, const cv::Mat& object, const Quad& quad, cv::Mat alpha = {}) {
    // Source corners run top-left, top-right, bottom-right, bottom-left, so quad must list its
    // corners in that same order.
    const std::array<cv::Point2f, 4> src = {
        cv::Point2f(0, 0), cv::Point2f(static_cast<float>(object.cols), 0),
        cv::Point2f(static_cast<float>(object.cols), static_cast<float>(object.rows)),
        cv::Point2f(0, static_cast<float>(object.rows))};
    std::array<cv::Point2f, 4> dst;
    for (int i = 0; i < 4; ++i)
        dst[i] = cv::Point2f(static_cast<float>(quad[i].x), static_cast<float>(quad[i].y));
    // The 3×3 homography that maps the whole object image onto the quad.
    const cv::Mat h = cv::getPerspectiveTransform(src.data(), dst.data());
    // With no mask, the object is fully opaque.
    if (alpha.empty())
        alpha = cv::Mat(object.size(), CV_8UC1, cv::Scalar(255));
    cv::Mat warped;
    cv::Mat mask;
    // Both warps fill outside the object with zeros, so frame pixels the object does not cover get
    // mask 0 and are left unchanged.
    cv::warpPerspective(object, warped, h, frame.size(), cv::INTER_AREA, cv::BORDER_CONSTANT);
    cv::warpPerspective(alpha, mask, h, frame.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    // Only the quad's bounding box, clipped to the frame, is visited, so a quad partly outside the
    // frame is cut off rather than read out of bounds.
    const cv::Rect box = cv::boundingRect(std::vector<cv::Point2f>(dst.begin(), dst.end())) &
                         cv::Rect(0, 0, frame.cols, frame.rows);
    for (int y = box.y; y < box.y + box.height; ++y) {
        auto* out = frame.ptr<cv::Vec3b>(y);
        const auto* in = warped.ptr<cv::Vec3b>(y);
        const auto* m = mask.ptr<std::uint8_t>(y);
        for (int x = box.x; x < box.x + box.width; ++x) {
            const int a = m[x];
            if (a == 0)
                continue;
            for (int k = 0; k < 3; ++k)
                out[x][k] = static_cast<std::uint8_t>((in[x][k] * a + out[x][k] * (255 - a)) / 255);
        }
    }
}

// A rounded-corner mask for an ID card.
cv::Mat roundedMask(cv::Size size, int radius) {
    // Two overlapping rectangles cover all but the corners, and a filled circle at each corner
    // rounds them. The radius must stay under half of each side.
    cv::Mat mask(size, CV_8UC1, cv::Scalar(0));
    const int w = size.width;
    const int h = size.height;
    cv::rectangle(mask, cv::Rect(radius, 0, w - 2 * radius, h), cv::Scalar(255), cv::FILLED);
    cv::rectangle(mask, cv::Rect(0, radius, w, h - 2 * radius), cv::Scalar(255), cv::FILLED);
    for (const cv::Point c :
         {cv::Point(radius, radius), cv::Point(w - radius - 1, radius),
          cv::Point(w - radius - 1, h - radius - 1), cv::Point(radius, h - radius - 1)})
        cv::circle(mask, c, radius, cv::Scalar(255), cv::FILLED, cv::LINE_AA);
    return mask;
}

// Where the document lies: an upright box turned, tilted and moved, kept inside the frame.
Quad placeDocument(Random& rnd, double aspect, int width, int height, double maxRotation,
                   double keystone, double fillLo, double fillHi) {
    const double w = width;
    const double h = height;
    // Scale the upright document to a share of the largest size that fits.
    const double fit = std::min(w / aspect, h);  // height of the largest fitting document
    const double docH = fit * rnd.uniform(fillLo, fillHi);
    const double docW = docH * aspect;
    const double angle = rnd.uniform(-maxRotation, maxRotation) * kPi / 180.0;
    // Corners of the upright document centred on the origin, in top-left, top-right, bottom-right,
    // bottom-left order with y pointing down.
    Quad local = {cv::Point2d(-docW / 2, -docH / 2), cv::Point2d(docW / 2, -docH / 2),
                  cv::Point2d(docW / 2, docH / 2), cv::Point2d(-docW / 2, docH / 2)};
    // Tilt away from the camera: one side comes out shorter, and a bit of skew.
    const int far = rnd.integer(0, 3);
    // The far side shrinks by k toward its midpoint: with keystone 0.12, k lies between 0.036 and
    // 0.12, so that side keeps 88% to 96.4% of its length.
    const double k = keystone * rnd.uniform(0.3, 1.0);
    const cv::Point2d mid = (local[far] + local[(far + 1) % 4]) * 0.5;
    local[far] = mid + (local[far] - mid) * (1 - k);
    local[(far + 1) % 4] = mid + (local[(far + 1) % 4] - mid) * (1 - k);
    // Every corner is nudged in x and y by up to 0.15 × keystone × the document's height, adding
    // skew.
    for (auto& p : local)
        p += cv::Point2d(rnd.uniform(-1, 1), rnd.uniform(-1, 1)) * keystone * 0.15 * docH;
    Quad q;
    // Rotation about the origin, before the quad is scaled and moved.
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    for (int i = 0; i < 4; ++i)
        q[i] = cv::Point2d(local[i].x * c - local[i].y * s, local[i].x * s + local[i].y * c);
    double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    for (const auto& p : q) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    // A margin of 3% of the shorter frame side is kept clear on every edge.
    const double margin = 0.03 * std::min(w, h);
    // Shrinks only when the turned quad's bounding box is wider or taller than the frame less its
    // margins; the factor never exceeds 1, so it never enlarges.
    const double shrink =
        std::min({1.0, (w - 2 * margin) / (maxX - minX), (h - 2 * margin) / (maxY - minY)});
    for (auto& p : q) p *= shrink;
    minX *= shrink;
    maxX *= shrink;
    minY *= shrink;
    maxY *= shrink;
    // The centre is drawn so the whole bounding box stays within the margins; when shrinking made
    // it fit exactly, the range has zero width.
    const double cx = rnd.uniform(margin - minX, w - margin - maxX);
    const double cy = rnd.uniform(margin - minY, h - margin - maxY);
    for (auto& p : q) p += cv::Point2d(cx, cy);
    return q;
}

// Point at fraction t along side `side`, from corner side to corner side + 1: t 0 is the first
// corner and t 1 the next.
cv::Point2d along(const Quad& q, int side, double t) {
    return q[side] + (q[(side + 1) % 4] - q[side]) * t;
}

// A finger laid over side `side` of the document, coming from outside.
void finger(cv::Mat& frame, Random& rnd, const Quad& q, int side, double t) {
    const cv::Point2d onEdge = along(q, side, t);
    const cv::Point2d centre = (q[0] + q[1] + q[2] + q[3]) * 0.25;
    cv::Point2d inward = centre - onEdge;
    // Unit vector from the edge point toward the document's centre, so the finger points into the
    // document.
    inward /= cv::norm(inward);
    const double sideLength = cv::norm(q[(side + 1) % 4] - q[side]);
    // Finger width is 8% to 14% of the side it crosses, held to 10 to 90 pixels.
    const double thickness = std::clamp(sideLength * rnd.uniform(0.08, 0.14), 10.0, 90.0);
    // The tip reaches 0.6 to 1.4 finger widths into the document, and the base lies six widths
    // outside it, so the finger enters from beyond the edge.
    const cv::Point2d tip = onEdge + inward * thickness * rnd.uniform(0.6, 1.4);
    const cv::Point2d base = onEdge - inward * thickness * 6;
    const cv::Scalar skin(rnd.uniform(90, 150), rnd.uniform(120, 170), rnd.uniform(170, 225));
    cv::line(frame, base, tip, skin, static_cast<int>(thickness), cv::LINE_AA);
    // The round tip is a circle of the finger's width at the tip.
    cv::circle(frame, tip, static_cast<int>(thickness / 2), skin, cv::FILLED, cv::LINE_AA);
    // A darker rim where the finger curves away.
    const cv::Point2d n(-inward.y, inward.x);
    cv::line(frame, base + n * thickness * 0.45, tip + n * thickness * 0.45, skin * 0.75,
             std::max(2, static_cast<int>(thickness / 8)), cv::LINE_AA);
}

// A book, box or another card in view: a textured coloured quadrilateral.
void otherObject(cv::Mat& frame, Random& rnd, const Quad& q) {
    // A 300×200 patch of one colour with eight random rectangles, which may reach past its edges,
    // then stretched onto q.
    const int w = 300;
    const int h = 200;
    cv::Mat object(h, w, CV_8UC3,
                   scalar(rnd.uniform(20, 230), rnd.uniform(20, 230), rnd.uniform(20, 230)));
    for (int i = 0; i < 8; ++i)
        cv::rectangle(object,
                      cv::Rect(rnd.integer(0, w), rnd.integer(0, h), rnd.integer(10, 120),
                               rnd.integer(5, 60)),
                      scalar(rnd.uniform(0, 255), rnd.uniform(0, 255), rnd.uniform(0, 255)),
                      cv::FILLED);
    composite(frame, object, q);
}

// A w × h rectangle turned by angle (radians) about centre, with its corners in the same order as
// a placed document's.
Quad boxAround(cv::Point2d centre, double w, double h, double angle) {
    Quad q = {cv::Point2d(-w / 2, -h / 2), cv::Point2d(w / 2, -h / 2), cv::Point2d(w / 2, h / 2),
              cv::Point2d(-w / 2, h / 2)};
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    for (auto& p : q) p = centre + cv::Point2d(p.x * c - p.y * s, p.x * s + p.y * c);
    return q;
}

// Width over height of the drawn document; portrait pages return less than 1. The grid case takes
// a draw from rnd, which shifts later draws.
double aspectOf(DocumentKind kind, Random& rnd) {
    switch (kind) {
        case DocumentKind::idCard:
            return 1.586;
        case DocumentKind::passportPage:
            return 1.42;
        case DocumentKind::a4Page:
            return 1 / 1.414;
        case DocumentKind::grid:
            return 1 / rnd.uniform(1.0, 1.414);
    }
    return 1;
}

}  // namespace

// Short names used in picture names and as the kind field of a Picture.
const char* name(DocumentKind kind) {
    switch (kind) {
        case DocumentKind::idCard:
            return "idCard";
        case DocumentKind::passportPage:
            return "passportPage";
        case DocumentKind::a4Page:
            return "a4Page";
        case DocumentKind::grid:
            return "grid";
    }
    return "?";
}

const char* name(Condition condition) {
    switch (condition) {
        case Condition::clean:
            return "clean";
        case Condition::clutter:
            return "clutter";
        case Condition::touching:
            return "touching";
        case Condition::finger:
            return "finger";
        case Condition::twoFingers:
            return "twoFingers";
        case Condition::lowContrast:
            return "lowContrast";
        case Condition::shadow:
            return "shadow";
        case Condition::blur:
            return "blur";
        case Condition::noise:
            return "noise";
        case Condition::jpeg:
            return "jpeg";
        case Condition::tilt:
            return "tilt";
        case Condition::portrait:
            return "portrait";
    }
    return "?";
}

// Yields seedsPerCell × kinds × conditions cases. The seed mixes all three: firstSeed 0, s 2, kind
// 1 and condition 3 give 2000 + 37 + 3 = 2040.
std::vector<CaseSpec> generatedCases(int seedsPerCell, std::uint64_t firstSeed) {
    std::vector<CaseSpec> out;
    for (int s = 0; s < seedsPerCell; ++s) {
        for (const auto kind : allKinds) {
            for (const auto condition : allConditions) {
                CaseSpec scene;
                scene.seed = firstSeed + static_cast<std::uint64_t>(s) * 1000 +
                             static_cast<std::uint64_t>(kind) * 37 +
                             static_cast<std::uint64_t>(condition);
                scene.kind = kind;
                scene.condition = condition;
                static const std::array<cv::Size, 3> sizes = {
                    cv::Size(640, 480), cv::Size(1280, 720), cv::Size(1920, 1080)};
                // The frame size cycles with s + condition, so across three seeds each condition
                // meets each of the three sizes.
                const cv::Size size = sizes[(s + static_cast<int>(condition)) % 3];
                scene.width = size.width;
                scene.height = size.height;
                // Portrait cases swap to a tall frame, such as 1080×1920.
                if (condition == Condition::portrait)
                    std::swap(scene.width, scene.height);
                out.push_back(scene);
            }
        }
    }
    return out;
}

// File names looked up in the photo directory; the list order fixes which photo each index picks.
const std::vector<std::string>& Backgrounds::files() {
    // Real scenes: desks, rooms, objects, buildings, fabric.
    static const std::vector<std::string> names = {
        "home.jpg",  "stuff.jpg",   "board.jpg",        "box_in_scene.png", "fruits.jpg",
        "graf1.png", "leuvenA.jpg", "rubberwhale1.png", "smarties.png",     "aero3.jpg",
        "blox.jpg",  "orange.jpg",  "starry_night.jpg", "pca_test1.jpg"};
    return names;
}

// Files that are missing or unreadable are skipped, leaving a shorter list rather than an error.
Backgrounds::Backgrounds(const std::string& photoDir) {
    for (const auto& f : files()) {
        cv::Mat m = cv::imread(photoDir + "/" + f, cv::IMREAD_COLOR);
        if (!m.empty())
            photos_.push_back(m);
    }
}

cv::Mat Backgrounds::pick(std::uint64_t seed, int width, int height) const {
    // The seed is xored with a constant so background choices do not repeat the scene's own stream
    // for the same seed.
    Random rnd(seed ^ 0xBAC6);
    if (photos_.empty()) {
        // With no photographs loaded, a flat colour of the requested size.
        return cv::Mat(height, width, CV_8UC3, cv::Scalar(90, 100, 110));
    }
    const cv::Mat& photo =
        photos_[static_cast<std::size_t>(rnd.integer(0, static_cast<int>(photos_.size()) - 1))];
    // The largest crop of the photograph's aspect, then a random part of it.
    const double want = static_cast<double>(width) / height;
    // The largest crop with the requested frame's aspect: a 1000×800 photo for 1920×1080 gives
    // 1000×562, which fits the 800 rows.
    int cw = photo.cols;
    int ch = static_cast<int>(cw / want);
    if (ch > photo.rows) {
        ch = photo.rows;
        cw = static_cast<int>(ch * want);
    }
    const double zoom = rnd.uniform(0.7, 1.0);
    // Zoomed in to 70% to 100% of that crop, never below 8 pixels a side.
    cw = std::max(8, static_cast<int>(cw * zoom));
    ch = std::max(8, static_cast<int>(ch * zoom));
    // The crop's corner is drawn so the crop stays inside the photograph.
    const cv::Rect crop(rnd.integer(0, photo.cols - cw), rnd.integer(0, photo.rows - ch), cw, ch);
    cv::Mat out;
    cv::resize(photo(crop), out, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
    // Mirrored left to right half the time.
    if (rnd.chance(0.5))
        cv::flip(out, out, 1);
    return out;
}

Picture render(const CaseSpec& scene, const Backgrounds& backgrounds) {
    Random rnd(scene.seed);
    const int width = scene.width;
    const int height = scene.height;
    const Condition condition = scene.condition;
    Picture pic;
    // For example "idCard-clean-42-1280x720": kind, condition, seed and frame size.
    pic.name = std::string(name(scene.kind)) + "-" + name(condition) + "-" +
               std::to_string(scene.seed) + "-" + std::to_string(width) + "x" +
               std::to_string(height);
    pic.kind = name(scene.kind);
    pic.condition = name(condition);

    cv::Mat frame = backgrounds.pick(scene.seed, width, height);
    const bool lowContrast = condition == Condition::lowContrast;
    if (lowContrast) {
        // A light table: the photograph washed out to a pale surface.
        const double tone = rnd.uniform(190, 225);
        cv::Mat pale(frame.size(), CV_8UC3,
                     scalar(tone - rnd.uniform(0, 15), tone, tone + rnd.uniform(0, 15)));
        // 12% of the photograph and 88% of a pale tone, giving a light surface with faint texture.
        cv::addWeighted(frame, 0.12, pale, 0.88, 0, frame);
    }

    const double aspect = aspectOf(scene.kind, rnd);
    const bool tilt = condition == Condition::tilt;
    // The tilt condition allows up to 30° of rotation and a stronger keystone; other cases allow
    // up to 15°.
    const double maxRotation = tilt ? 30 : 15;
    const double keystone = tilt ? 0.3 : 0.12;
    const Quad quad = placeDocument(rnd, aspect, width, height, maxRotation, keystone, 0.5, 0.85);
    // The longer of the two sides meeting at corner 0, measured after keystone and scaling;
    // clutter, finger and shadow sizes follow it.
    const double docLong = std::max(cv::norm(quad[1] - quad[0]), cv::norm(quad[3] - quad[0]));

    if (condition == Condition::clutter || condition == Condition::touching) {
        const cv::Point2d centre = (quad[0] + quad[1] + quad[2] + quad[3]) * 0.25;
        // Clutter draws 3 to 5 objects; touching draws one.
        const int count = condition == Condition::clutter ? rnd.integer(3, 5) : 1;
        for (int i = 0; i < count; ++i) {
            Quad other;
            if (condition == Condition::touching) {
                // Under the document, sticking out past one side.
                const int side = rnd.integer(0, 3);
                const cv::Point2d mid = along(quad, side, rnd.uniform(0.3, 0.7));
                // Unit vector from the document's centre out through a point on one side; the
                // object's centre is pushed 10% to 30% of docLong beyond that point.
                const cv::Point2d out = (mid - centre) / cv::norm(mid - centre);
                // Drawn before the document, so the overlapping part ends up under it, with the
                // rest sticking out past the edge.
                other = boxAround(mid + out * docLong * rnd.uniform(0.1, 0.3),
                                  docLong * rnd.uniform(0.5, 0.9), docLong * rnd.uniform(0.4, 0.7),
                                  rnd.uniform(-0.5, 0.5));
            } else {
                const double angle = rnd.uniform(0, 2 * kPi);
                const cv::Point2d dir(std::cos(angle), std::sin(angle));
                // Clutter sits 0.7 to 1.1 docLong from the centre in a random direction, so it may
                // overlap the document or run off the frame.
                other = boxAround(centre + dir * docLong * rnd.uniform(0.7, 1.1),
                                  docLong * rnd.uniform(0.2, 0.5),
                                  docLong * rnd.uniform(0.15, 0.35), rnd.uniform(-1, 1));
            }
            if (condition == Condition::clutter && rnd.chance(0.5)) {
                // Another card, the likeliest thing to be mistaken for the document.
                Random other2(rnd.next());
                // A 400-pixel card is 252 rows tall, matching the 400×252 mask.
                composite(frame, idCard(other2, 400), other, roundedMask(cv::Size(400, 252), 14));
            } else {
                otherObject(frame, rnd, other);
            }
        }
    }

    // About 1.2 times the document's width in the frame, held to 200 to 1600. A portrait document
    // with docLong 900 and aspect 0.707 gives 900 × 0.707 × 1.2 ≈ 763.
    const int drawWidth =
        std::clamp(static_cast<int>(docLong * (aspect >= 1 ? 1.0 : aspect) * 1.2), 200, 1600);
    cv::Mat doc = drawDocument(scene.kind, rnd, drawWidth);
    if (lowContrast) {
        // Pale paper on the pale table: bring the document's own background close to it.
        doc.convertTo(doc, -1, 0.8, 255 * 0.2 - rnd.uniform(5, 25));
    }
    cv::Mat alpha;
    if (scene.kind == DocumentKind::idCard)
        alpha = roundedMask(doc.size(), std::max(3, doc.cols / 28));
    // The document is composited after the clutter and before the fingers, so it covers the
    // clutter and the fingers cover it.
    composite(frame, doc, quad, alpha);

    if (condition == Condition::finger || condition == Condition::twoFingers) {
        const int side = rnd.integer(0, 3);
        const double t = rnd.uniform(0.25, 0.75);
        finger(frame, rnd, quad, side, t);
        if (condition == Condition::twoFingers) {
            const bool sameSide = rnd.chance(0.5);
            // The second finger goes on the same side 0.12 to 0.18 further along (held to
            // 0.1–0.9), or on the opposite side.
            finger(frame, rnd, quad, sameSide ? side : (side + 2) % 4,
                   sameSide ? std::clamp(t + rnd.uniform(0.12, 0.18), 0.1, 0.9)
                            : rnd.uniform(0.3, 0.7));
        }
    }

    // The camera: light fall-off, shadows, blur, noise and compression.
    {
        // The gain falls linearly along a random direction by up to `strength`: with angle 0, t
        // runs from 0 at the left edge to 1 at the right, so gain runs from 1 to 1 − strength.
        const double angle = rnd.uniform(0, 2 * kPi);
        const double strength =
            condition == Condition::shadow ? rnd.uniform(0.3, 0.5) : rnd.uniform(0.05, 0.2);
        cv::Mat gain(height, width, CV_32FC1);
        const double dx = std::cos(angle) / width;
        const double dy = std::sin(angle) / height;
        // A soft-edged shadow (a hand or a phone) over part of the picture.
        const bool hardShadow = condition == Condition::shadow;
        // The shadow's values are drawn in every case, even when unused, so later draws do not
        // depend on the condition.
        const double sAngle = rnd.uniform(0, 2 * kPi);
        const cv::Point2d sDir(std::cos(sAngle), std::sin(sAngle));
        // The shadow's edge passes through a point up to 0.3 docLong from the midpoint of the
        // diagonal between corners 0 and 2.
        const cv::Point2d sPoint =
            (quad[0] + quad[2]) * 0.5 + sDir * docLong * rnd.uniform(0.0, 0.3);
        const double soft = std::max(2.0, docLong * 0.03);
        const double depth = rnd.uniform(0.3, 0.45);
        for (int y = 0; y < height; ++y) {
            auto* g = gain.ptr<float>(y);
            for (int x = 0; x < width; ++x) {
                const double t =
                    std::clamp(0.5 + (x - width / 2.0) * dx + (y - height / 2.0) * dy, 0.0, 1.0);
                double v = 1.0 - strength * t;
                if (hardShadow) {
                    // d is the signed distance beyond the shadow's edge line. Over `soft` pixels
                    // the darkening ramps from none at d = −soft/2 to full depth at d = +soft/2.
                    const double d = (x - sPoint.x) * sDir.x + (y - sPoint.y) * sDir.y;
                    v *= 1.0 - depth * std::clamp(0.5 + d / soft, 0.0, 1.0);
                }
                g[x] = static_cast<float>(v);
            }
        }
        cv::Mat f;
        frame.convertTo(f, CV_32FC3);
        cv::Mat gain3;
        // The one-channel gain is copied to three channels for the element-wise multiply;
        // converting back to 8 bits saturates.
        cv::merge(std::vector<cv::Mat>{gain, gain, gain}, gain3);
        cv::multiply(f, gain3, f);
        f.convertTo(frame, CV_8UC3);
    }
    // Blur scales with the frame's short side relative to 1080: a 640×480 frame gives 0.444, so
    // the normal sigma of 0.4 to 1.0 becomes 0.18 to 0.44.
    const double pixelScale = std::min(width, height) / 1080.0;
    const double sigma =
        (condition == Condition::blur ? rnd.uniform(2.0, 3.5) : rnd.uniform(0.4, 1.0)) * pixelScale;
    // Tiny sigmas are skipped: below 0.2 the blur would barely change anything.
    if (sigma > 0.2)
        cv::GaussianBlur(frame, frame, cv::Size(), sigma);
    {
        const double noise = condition == Condition::noise ? rnd.uniform(9, 16) : rnd.uniform(1, 4);
        // The noise is signed 16-bit, so pixels can go below 0 or above 255 before conversion back
        // to 8 bits clips them.
        cv::Mat n(frame.size(), CV_16SC3);
        // OpenCV's generator is seeded from the main stream, so the noise also follows the case
        // seed.
        cv::RNG cvRng(rnd.next());
        cvRng.fill(n, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar::all(noise));
        cv::Mat s;
        frame.convertTo(s, CV_16SC3);
        s += n;
        s.convertTo(frame, CV_8UC3);
    }
    {
        // The jpeg condition encodes at quality 12 to 30; other cases use 75 to 92. Decoding the
        // bytes gives the frame its compression artefacts.
        const int quality =
            condition == Condition::jpeg ? rnd.integer(12, 30) : rnd.integer(75, 92);
        std::vector<std::uint8_t> bytes;
        cv::imencode(".jpg", frame, bytes, {cv::IMWRITE_JPEG_QUALITY, quality});
        frame = cv::imdecode(bytes, cv::IMREAD_COLOR);
    }
    pic.bgr = frame;
    // The truth is the placed quad in frame pixels. The effects after placement change colours
    // only, so the corners stay where they were composited.
    pic.truth = quad;
    return pic;
}

// Each line holds a file name, then either "-" (no document) or eight numbers giving four x y
// corners; text after '#' is ignored. For example "a.jpg 1 2 3 4 5 6 7 8" gives the corners (1,2),
// (3,4), (5,6), (7,8).
std::vector<TruthEntry> readTruth(const std::string& truthFile,
                                  std::vector<std::string>* malformed) {
    std::vector<TruthEntry> out;
    std::ifstream in(truthFile);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // The line is copied before the comment is cut, so a reject reports the text as written.
        const std::string text = line;
        const auto reject = [&] {
            if (malformed)
                malformed->push_back("line " + std::to_string(number) + ": " + text);
        };
        if (const auto hash = line.find('#'); hash != std::string::npos)
            line.resize(hash);
        std::istringstream fields(line);
        TruthEntry e;
        // Blank and comment-only lines have no file name and are skipped without being reported.
        if (!(fields >> e.file))
            continue;
        std::string first;
        // A file name with nothing after it is reported as malformed.
        if (!(fields >> first)) {
            reject();
            continue;
        }
        std::string extra;
        if (first != "-") {
            Quad q;
            // Rejoins the first token with the rest of the line so all eight numbers are read from
            // one stream.
            std::istringstream rest(first + " " +
                                    std::string(std::istreambuf_iterator<char>(fields), {}));
            bool ok = true;
            for (auto& p : q) ok = ok && static_cast<bool>(rest >> p.x >> p.y);
            // Fewer than eight numbers, a non-number, or any token after the eighth number rejects
            // the line.
            if (!ok || rest >> extra) {
                reject();
                continue;
            }
            e.truth = q;
        } else if (fields >> extra) {
            reject();
            continue;
        }
        // For "-" the truth is left unset, which loadTruthPictures reports as "none".
        out.push_back(std::move(e));
    }
    return out;
}

std::vector<Picture> loadTruthPictures(const std::string& truthFile, const std::string& baseDir) {
    std::vector<Picture> out;
    // No list is passed, so malformed lines are dropped without a report.
    for (const auto& e : readTruth(truthFile)) {
        // Relative names are resolved against baseDir; absolute ones are used as written.
        const std::filesystem::path path = std::filesystem::path(e.file).is_absolute()
                                               ? std::filesystem::path(e.file)
                                               : std::filesystem::path(baseDir) / e.file;
        cv::Mat bgr = cv::imread(path.string(), cv::IMREAD_COLOR);
        // Images that cannot be read are skipped, so the result can be shorter than the truth
        // list.
        if (bgr.empty())
            continue;
        out.push_back({e.file, e.truth ? "real" : "none", e.truth ? "real" : "none", bgr, e.truth});
    }
    return out;
}

std::string defaultPhotoDir() {
    // The directory Backgrounds reads its photographs from unless given another.
    return "/usr/share/doc/opencv-doc/examples/data";
}

std::string realTruthFile() {
    // Both paths are built on TOLVARENZO_EVALUATION_DIR.
    return std::string(TOLVARENZO_EVALUATION_DIR) + "/real-photographs.truth";
}

std::string heldOutPictureList() {
    return std::string(TOLVARENZO_EVALUATION_DIR) + "/held-out-pictures.txt";
}

}  // namespace tolvarenzo::evaluation
