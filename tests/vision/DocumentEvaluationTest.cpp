#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <set>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "DocumentSet.h"
#include "HeldOutSet.h"
#include "Scoring.h"
#include "platform/image/ImageCv.h"
#include "tolvarenzo/platform/camera/SyntheticDocumentScene.h"
#include "tolvarenzo/platform/vision/ImageRequestHandler.h"

namespace {

using namespace tolvarenzo::evaluation;

Quad box(double x, double y, double w, double h) {
    return {cv::Point2d(x, y), cv::Point2d(x + w, y), cv::Point2d(x + w, y + h),
            cv::Point2d(x, y + h)};
}

TEST(DocumentEvaluation, jaccardOfKnownShapes) {
    struct Case {
        const char* name;
        Quad a;
        Quad b;
        double expected;
    };
    Quad turned = box(0, 0, 10, 10);
    std::rotate(turned.begin(), turned.begin() + 2, turned.end());  // corner order does not matter
    const Case cases[] = {
        {"same", box(0, 0, 10, 10), box(0, 0, 10, 10), 1.0},
        {"sameOtherCornerOrder", box(0, 0, 10, 10), turned, 1.0},
        {"halfOverlap", box(0, 0, 10, 10), box(5, 0, 10, 10), 50.0 / 150.0},
        {"inside", box(0, 0, 10, 10), box(0, 0, 5, 10), 0.5},
        {"apart", box(0, 0, 10, 10), box(20, 0, 10, 10), 0.0},
        {"degenerate", box(0, 0, 10, 10), box(0, 0, 10, 0), 0.0},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(jaccard(c.a, c.b), c.expected, 1e-6) << c.name;
        EXPECT_NEAR(jaccard(c.b, c.a), c.expected, 1e-6) << c.name;
    }
    // No outline scores 0 on a document and 1 on a picture without one.
    EXPECT_EQ(score(std::nullopt, box(0, 0, 10, 10)), 0.0);
    EXPECT_EQ(score(std::nullopt, std::nullopt), 1.0);
    EXPECT_EQ(score(box(0, 0, 10, 10), std::nullopt), 0.0);
}

TEST(DocumentEvaluation, truthFilesReadCornersAndEmptyPicturesAndSkipTheRest) {
    const std::string path = testing::TempDir() + "/truth.txt";
    {
        std::FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_TRUE(f);
        std::fputs(
            "# comment\n"
            "card.png 1 2 3 4 5 6 7 8  # trailing comment\n"
            "face.png -\n"
            "short.png 1 2 3\n"
            "\n",
            f);
        std::fclose(f);
    }
    const auto entries = readTruth(path);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].file, "card.png");
    ASSERT_TRUE(entries[0].truth);
    EXPECT_EQ((*entries[0].truth)[2], cv::Point2d(5, 6));
    EXPECT_EQ(entries[1].file, "face.png");
    EXPECT_FALSE(entries[1].truth);
}

// Training reads the held-out list to leave the evaluation's pictures alone: a picture the
// evaluation uses but the list lacks could be trained on and then scored as unseen.
TEST(DocumentEvaluation, everyPictureTheEvaluationUsesIsOnTheHeldOutList) {
    std::set<std::string> listed;
    {
        std::ifstream in(heldOutPictureList());
        ASSERT_TRUE(in) << heldOutPictureList();
        std::string line;
        while (std::getline(in, line)) {
            ASSERT_EQ(line.find_first_of(" /\t"), std::string::npos)
                << "one plain file name a line: '" << line << "'";
            if (!line.empty())
                listed.insert(line);
        }
    }
    struct Source {
        const char* name;
        std::vector<std::string> files;
    };
    std::vector<std::string> truthFiles;
    for (const auto& e : readTruth(realTruthFile())) truthFiles.push_back(e.file);
    const Source sources[] = {
        {"hand-measured and empty photographs", truthFiles},
        {"first set backgrounds", Backgrounds::files()},
        {"held-out set, scikit-image pictures", HeldOutBackgrounds::skimageFiles()},
        {"held-out set, photographs", HeldOutBackgrounds::photoFiles()},
    };
    for (const auto& source : sources) {
        EXPECT_FALSE(source.files.empty()) << source.name;
        for (const auto& f : source.files)
            EXPECT_TRUE(listed.count(f)) << f << " (" << source.name << ") is not held out";
    }
}

TEST(DocumentEvaluation, heldOutPicturesAreRepeatableAndTurnWithTheirTruth) {
    const HeldOutBackgrounds backgrounds(defaultSkimageDir(), defaultPhotoDir());
    const auto scenes = heldOutScenes(1, 5);
    // One of each kind, under conditions that move pixels the most.
    for (const std::size_t i : {std::size_t{2}, std::size_t{8}, std::size_t{20}}) {
        ASSERT_LT(i, scenes.size());
        const Picture a = renderHeldOut(scenes[i], backgrounds);
        const Picture b = renderHeldOut(scenes[i], backgrounds);
        SCOPED_TRACE(a.name);
        ASSERT_TRUE(a.truth);
        EXPECT_EQ(cv::norm(a.bgr, b.bgr, cv::NORM_INF), 0) << "same scene, same pixels";
        EXPECT_EQ(a.bgr.cols, scenes[i].width);
        for (const auto& c : *a.truth) {
            EXPECT_GT(c.x, 0);
            EXPECT_LT(c.x, a.bgr.cols - 1);
            EXPECT_GT(c.y, 0);
            EXPECT_LT(c.y, a.bgr.rows - 1);
        }
    }
    // A marked pixel under each corner of the truth stays under the turned truth's corner. The
    // scores read corners on pixel edges (a pixel's middle half a pixel in), as here.
    Picture marked;
    marked.name = "marks";
    marked.bgr = cv::Mat(30, 40, CV_8UC3, cv::Scalar::all(0));
    marked.truth = Quad{cv::Point2d(5.5, 3.5), cv::Point2d(33.5, 6.5), cv::Point2d(31.5, 25.5),
                        cv::Point2d(2.5, 21.5)};
    for (const auto& c : *marked.truth)
        marked.bgr.at<cv::Vec3b>(static_cast<int>(c.y), static_cast<int>(c.x)) = {255, 255, 255};
    const Picture turned = quarterTurned(marked);
    EXPECT_EQ(turned.name, "marks-turned");
    ASSERT_EQ(turned.bgr.size(), cv::Size(30, 40));
    ASSERT_TRUE(turned.truth);
    for (const auto& c : *turned.truth) {
        EXPECT_EQ(turned.bgr.at<cv::Vec3b>(static_cast<int>(c.y), static_cast<int>(c.x)),
                  cv::Vec3b(255, 255, 255))
            << c;
    }
}

const Backgrounds& photographs() {
    static const Backgrounds backgrounds(defaultPhotoDir());
    return backgrounds;
}

// Every outline a request set up as the scanner sets it up gives, in pixels.
std::vector<Quad> allOutlines(
    const cv::Mat& bgr,
    const std::shared_ptr<tolvarenzo::platform::vision::RectangleDetector>& detector) {
    using namespace tolvarenzo::platform;
    const auto request = std::make_shared<vision::DetectRectanglesRequest>();
    request->settings.minimumConfidence = 0.8f;
    request->settings.maximumObservations = 15;
    request->settings.minimumAspectRatio = 0.3f;
    vision::ImageRequestHandler(ui::bitmapFromMat(bgr), imaging::ImagePropertyOrientation::up,
                                detector)
        .perform({request});
    std::vector<Quad> out;
    if (!request->results())
        return out;
    for (const auto& o : *request->results()) {
        const auto r = std::dynamic_pointer_cast<vision::RectangleObservation>(o);
        if (!r)
            continue;
        const graphics::Point corners[] = {r->topLeft(), r->topRight(), r->bottomRight(),
                                           r->bottomLeft()};
        Quad q;
        for (int i = 0; i < 4; ++i)
            q[i] = cv::Point2d(corners[i].x * bgr.cols, (1 - corners[i].y) * bgr.rows);
        out.push_back(q);
    }
    return out;
}

// Two outlines of one document: three corners within 2 % of the picture's longer side of the
// other's, or a Jaccard index of 0.9 or more.
bool nearCopies(const Quad& a, const Quad& b, double tolerance) {
    int shared = 0;
    for (const auto& p : a) {
        shared += std::any_of(b.begin(), b.end(),
                              [&](const cv::Point2d& q) { return cv::norm(p - q) <= tolerance; });
    }
    return shared >= 3 || jaccard(a, b) >= 0.9;
}

std::vector<cv::Point> pixelsOf(const Quad& q, int shift) {
    std::vector<cv::Point> out;
    for (const auto& p : q)
        out.emplace_back(cvRound(p.x * (1 << shift)), cvRound(p.y * (1 << shift)));
    return out;
}

// `design` laid over `background` at `corners` by perspective, its border anti-aliased, then a
// sensor's noise over the whole picture.
Picture documentOver(const char* name, cv::Mat background, const cv::Mat& design,
                     const Quad& corners, std::uint64_t seed) {
    const std::vector<cv::Point2f> from = {
        {0, 0},
        {static_cast<float>(design.cols), 0},
        {static_cast<float>(design.cols), static_cast<float>(design.rows)},
        {0, static_cast<float>(design.rows)}};
    std::vector<cv::Point2f> to;
    for (const auto& c : corners) to.emplace_back(static_cast<float>(c.x), static_cast<float>(c.y));
    cv::Mat warped;
    cv::warpPerspective(design, warped, cv::getPerspectiveTransform(from, to), background.size(),
                        cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    cv::Mat alpha = cv::Mat::zeros(background.size(), CV_8UC1);
    constexpr int shift = 4;
    cv::fillPoly(alpha, std::vector<std::vector<cv::Point>>{pixelsOf(corners, shift)}, 255,
                 cv::LINE_AA, shift);
    cv::Mat alphaBgr;
    cv::cvtColor(alpha, alphaBgr, cv::COLOR_GRAY2BGR);
    cv::Mat a, b, w;
    alphaBgr.convertTo(a, CV_32FC3, 1.0 / 255);
    background.convertTo(b, CV_32FC3);
    warped.convertTo(w, CV_32FC3);
    cv::Mat mixed = b.mul(cv::Scalar::all(1) - a) + w.mul(a);
    cv::Mat noise(background.size(), CV_32FC3);
    cv::RNG rng(seed);
    rng.fill(noise, cv::RNG::NORMAL, 0, 3);
    mixed += noise;
    Picture out;
    out.name = name;
    out.kind = "drawn";
    out.condition = "drawn";
    mixed.convertTo(out.bgr, CV_8UC3);
    out.truth = corners;
    return out;
}

// Lines of words between `left` and `right`, from `top` down to `bottom`.
void printLines(cv::Mat& m, int left, int right, int top, int bottom, double scale, cv::Scalar ink,
                std::uint64_t seed) {
    static const char* const words[] = {"council", "weather", "market", "17",      "train",
                                        "report",  "the",     "of",     "and",     "season",
                                        "2026",    "harbour", "votes",  "minister"};
    cv::RNG rng(seed);
    const int step = static_cast<int>(26 * scale) + 2;
    for (int y = top + step; y < bottom; y += step) {
        int x = left;
        while (true) {
            const char* word = words[rng.uniform(0, static_cast<int>(std::size(words)))];
            const int width =
                cv::getTextSize(word, cv::FONT_HERSHEY_SIMPLEX, scale, 1, nullptr).width;
            if (x + width > right)
                break;
            cv::putText(m, word, cv::Point(x, y), cv::FONT_HERSHEY_SIMPLEX, scale, ink, 1,
                        cv::LINE_AA);
            x += width + static_cast<int>(10 * scale);
        }
    }
}

// A cutting mat printed with squares, running on past the picture's border: fine lines, and a
// bolder one every fifth that makes larger boxes.
cv::Mat cuttingMat(cv::Size size) {
    cv::Mat m(size, CV_8UC3, cv::Scalar(196, 212, 218));
    constexpr int cell = 24;
    for (int i = 0; i * cell < size.width; ++i) {
        cv::line(m, {i * cell + 7, 0}, {i * cell + 7, size.height}, cv::Scalar(150, 170, 178),
                 i % 5 == 0 ? 3 : 1, cv::LINE_AA);
    }
    for (int i = 0; i * cell < size.height; ++i) {
        cv::line(m, {0, i * cell + 5}, {size.width, i * cell + 5}, cv::Scalar(150, 170, 178),
                 i % 5 == 0 ? 3 : 1, cv::LINE_AA);
    }
    return m;
}

// An identity card: a header band across its top edge, a portrait box, lines of print and a
// thin printed frame.
cv::Mat identityCard(cv::Size size, cv::Scalar band, cv::Scalar body) {
    cv::Mat m(size, CV_8UC3, body);
    cv::rectangle(m, cv::Rect(0, 0, size.width, size.height / 5), band, cv::FILLED);
    cv::putText(m, "IDENTITY CARD", cv::Point(size.width / 4, size.height / 8),
                cv::FONT_HERSHEY_DUPLEX, 0.9, cv::Scalar(230, 230, 230), 2, cv::LINE_AA);
    cv::rectangle(m, cv::Rect(25, size.height / 3, size.width / 4, size.height / 2),
                  cv::Scalar(150, 160, 175), cv::FILLED);
    printLines(m, size.width / 3 + 20, size.width - 20, size.height / 3, size.height - 20, 0.5,
               cv::Scalar(30, 30, 30), 3);
    cv::rectangle(m, cv::Rect(8, 8, size.width - 16, size.height - 16), cv::Scalar(90, 90, 90), 1);
    return m;
}

// A newspaper page: a headline, five columns of print between rules, and a crossword whose
// black squares make a field of small dark boxes.
cv::Mat newspaper(cv::Size size) {
    cv::Mat m(size, CV_8UC3, cv::Scalar(208, 216, 220));
    cv::putText(m, "THE MORNING HARBOUR", cv::Point(40, 70), cv::FONT_HERSHEY_TRIPLEX, 2.0,
                cv::Scalar(40, 40, 40), 2, cv::LINE_AA);
    constexpr int columns = 5;
    const int width = size.width / columns;
    for (int c = 0; c < columns; ++c) {
        if (c > 0)
            cv::line(m, {c * width, 100}, {c * width, size.height}, cv::Scalar(90, 90, 90), 1);
        printLines(m, c * width + 12, c * width + width - 12, 100, size.height, 0.45,
                   cv::Scalar(50, 50, 50), 20 + static_cast<std::uint64_t>(c));
    }
    constexpr int cells = 11;
    constexpr int cell = 30;
    const cv::Point origin(3 * width + 20, size.height / 2 - 40);
    cv::rectangle(
        m, cv::Rect(origin - cv::Point(10, 10), cv::Size(cells * cell + 20, cells * cell + 20)),
        cv::Scalar(208, 216, 220), cv::FILLED);
    cv::RNG rng(5);
    for (int r = 0; r < cells; ++r) {
        for (int c = 0; c < cells; ++c) {
            const cv::Rect square(origin + cv::Point(c * cell, r * cell), cv::Size(cell, cell));
            if (rng.uniform(0, 4) == 0)
                cv::rectangle(m, square, cv::Scalar(25, 25, 25), cv::FILLED);
            cv::rectangle(m, square, cv::Scalar(40, 40, 40), 1);
        }
    }
    return m;
}

// A facade: rows of dark windows with pale frames on a stone wall.
cv::Mat facade(cv::Size size) {
    cv::Mat m(size, CV_8UC3, cv::Scalar(150, 170, 185));
    for (int y = 30; y < size.height; y += 110) {
        for (int x = 25; x < size.width; x += 90) {
            cv::rectangle(m, cv::Rect(x - 6, y - 6, 62, 92), cv::Scalar(215, 220, 222), cv::FILLED);
            cv::rectangle(m, cv::Rect(x, y, 50, 80), cv::Scalar(70, 60, 55), cv::FILLED);
            cv::line(m, {x + 25, y}, {x + 25, y + 80}, cv::Scalar(215, 220, 222), 3);
        }
    }
    return m;
}

// Book covers side by side: blocks of strong colours, each with a pale title label.
cv::Mat bookCovers(cv::Size size) {
    cv::Mat m(size, CV_8UC3, cv::Scalar(60, 60, 60));
    const cv::Scalar colours[] = {{40, 40, 160},  {150, 90, 30},  {60, 140, 60},
                                  {30, 160, 200}, {120, 40, 110}, {200, 200, 190}};
    cv::RNG rng(3);
    int i = 0;
    for (int x = 10; x < size.width; x += 250) {
        for (int y = 10; y < size.height; y += 360, ++i) {
            const cv::Rect cover(x, y, 236, 346);
            cv::rectangle(m, cover, colours[i % 6], cv::FILLED);
            cv::rectangle(m, cv::Rect(x + 30, y + 60, 176, 50), cv::Scalar(170, 220, 240),
                          cv::FILLED);
            cv::putText(m, rng.uniform(0, 2) ? "HARBOUR" : "SEASONS", {x + 45, y + 95},
                        cv::FONT_HERSHEY_DUPLEX, 0.9, cv::Scalar(30, 30, 30), 2, cv::LINE_AA);
        }
    }
    return m;
}

// A pale printed page: a title and two blocks of print within a margin.
cv::Mat printedPage(cv::Size size) {
    cv::Mat m(size, CV_8UC3, cv::Scalar(236, 240, 242));
    cv::putText(m, "Notice of assessment", cv::Point(40, 60), cv::FONT_HERSHEY_DUPLEX, 0.9,
                cv::Scalar(40, 40, 40), 1, cv::LINE_AA);
    printLines(m, 40, size.width - 40, 80, size.height / 2, 0.45, cv::Scalar(40, 40, 40), 8);
    printLines(m, 40, size.width - 40, size.height / 2 + 20, size.height - 50, 0.45,
               cv::Scalar(40, 40, 40), 9);
    return m;
}

// A frame of the kit's own synthetic card scene, with the card's true corners.
Picture syntheticCard(const char* name, std::uint64_t seed, std::uint64_t frame) {
    using namespace tolvarenzo::platform::camera;
    SceneSettings s;
    s.seed = seed;
    const auto rendered = SyntheticDocumentScene(s).render(frame, 1920, 1080);
    Picture out;
    out.name = name;
    out.kind = "synthetic";
    out.condition = "synthetic";
    cv::cvtColor(tolvarenzo::platform::ui::matFromBitmap(rendered.bitmap), out.bgr,
                 cv::COLOR_BGRA2BGR);
    if (rendered.card) {
        const auto p = rendered.card->points();
        out.truth = Quad{cv::Point2d(p[0].x, p[0].y), cv::Point2d(p[1].x, p[1].y),
                         cv::Point2d(p[2].x, p[2].y), cv::Point2d(p[3].x, p[3].y)};
    }
    return out;
}

// Pictures on which an earlier detector kept a rectangle inside the document, a box around it,
// or nothing at all, or gave several outlines of one document. The kit's detector must give the
// document's own outline, and only one.
TEST(DocumentEvaluation, hardCasesGiveTheDocumentsOwnOutline) {
    ASSERT_FALSE(photographs().empty()) << "the OpenCV sample photographs are missing";
    struct Case {
        const char* name;
        CaseSpec scene;
    };
    const Case cases[] = {
        // Header band, portrait box and inner frame: all rectangles inside the card.
        {"nestedRectangles", {1, DocumentKind::idCard, Condition::clean, 640, 480}},
        {"fingerOverAnEdge", {1004, DocumentKind::idCard, Condition::finger, 1280, 720}},
        {"twoFingers", {5, DocumentKind::idCard, Condition::twoFingers, 1280, 720}},
        {"paleOnPale", {2043, DocumentKind::passportPage, Condition::lowContrast, 1280, 720}},
        {"printedGrid", {2121, DocumentKind::grid, Condition::jpeg, 1920, 1080}},
        // A background edge in line with one side runs on past the page's corner.
        {"outlineCarriedPastACorner", {3084, DocumentKind::a4Page, Condition::jpeg, 640, 480}},
        // Two sides carried on past the corners to a background edge, the outline closing along
        // it: the larger outline holds the page's own and adds stretches that lie on no edge
        // (0.79 before, and 0.88 for the card beside another one).
        {"sidesCarriedToABackgroundEdge",
         {3046, DocumentKind::passportPage, Condition::noise, 1920, 1080}},
        {"sidesCarriedAlongATouchingCard",
         {1003, DocumentKind::idCard, Condition::touching, 640, 480}},
        // The same on a painting: texture gives the carried stretches some edge support, but
        // not a change of colour across them (0.87 before).
        {"sidesCarriedOverTexture", {47, DocumentKind::passportPage, Condition::jpeg, 640, 480}},
        // Compression breaks the page's long sides into pieces that drift apart.
        {"sideFoundInPieces", {7047, DocumentKind::passportPage, Condition::jpeg, 1280, 720}},
        // The card's top edge is faint against the background while the foot of its header
        // band is strong: the box below the band was the largest outline (0.82 and 0.76
        // before the search for an enclosing outline, 1.00 after).
        {"belowTheHeaderBand", {2009, DocumentKind::idCard, Condition::noise, 1280, 720}},
        {"belowTheHeaderBandBlurred", {4008, DocumentKind::idCard, Condition::blur, 1920, 1080}},
        // The same with the card's top edge only faintly traced by the edge finder (0.82
        // before, 0.99 after).
        {"belowTheHeaderBandCompressed", {10, DocumentKind::idCard, Condition::jpeg, 640, 480}},
        // No outline around the whole card convinced, over a painting or tilted away, and the
        // box below the band's foot was kept; the band's top is found from its colours along
        // the whole foot (0.80 and 0.71 before, 1.00 and 0.99 after).
        {"belowTheHeaderBandOverAPainting",
         {9, DocumentKind::idCard, Condition::noise, 1920, 1080}},
        {"belowTheHeaderBandTiltedAway", {9011, DocumentKind::idCard, Condition::tilt, 1280, 720}},
        // A dark strip of graffiti along the page's side, bounded by red paint, looked like a
        // band beyond it; its colour does not reach the page's other sides carried on (0.87
        // while only a change of colour across those was asked for, 1.00 after).
        {"stripOfBackgroundBesideAPage",
         {2079, DocumentKind::a4Page, Condition::twoFingers, 640, 480}},
        // Two fingers over one side hide so much of it that no outline was kept at all (0.00
        // before the hidden stretch was forgiven, 1.00 after).
        {"twoFingersOverAPage", {4079, DocumentKind::a4Page, Condition::twoFingers, 1920, 1080}},
        {"twoFingersOverAGrid", {116, DocumentKind::grid, Condition::twoFingers, 1280, 720}},
        // A white page on a pale, flat table: its border's colours differ too little for an
        // ordinary picture's bar, and nothing was kept (0.00 before, 0.99 after).
        {"whitePageOnAPaleTable", {200075, DocumentKind::a4Page, Condition::clean, 640, 480}},
        // The same paper on a pale wall, a dark table taking up the lower half of the picture: the
        // top and bottom are traced only faintly against the wall, and the rest of the picture
        // sets the bar too high for them (0.00 before the page's part of the picture set it,
        // 1.00 after).
        {"palePageOverAWallAndATable", {1085, DocumentKind::a4Page, Condition::tilt, 1920, 1080}},
        // Noise breaks the card's sides into pieces that each bend a little off the next
        // (0.82 before they were joined, 0.98 after).
        {"sideInBentPieces", {4009, DocumentKind::idCard, Condition::noise, 640, 480}},
        // The page's top and bottom carried on to the frame of the painting behind it, whose
        // edge runs on past both corners it makes (0.70 before such outlines were dropped, 1.00
        // after).
        {"sidesCarriedToAPaintingsFrame",
         {203084, DocumentKind::a4Page, Condition::jpeg, 640, 480}},
        // A pale page's top carried on past its corner to a background edge, the outline closing
        // across the page and below it over the table (0.72 before, 0.99 after).
        {"sidesCarriedAcrossAPalePage",
         {301043, DocumentKind::passportPage, Condition::lowContrast, 640, 480}},
        // An outline drawn from the foot of the card's header band, or from one of its sides,
        // carried on past the card's corner along a background edge: it crosses the card's own
        // outline, which is clearly more convincing (0.70 and 0.85 before, 1.00 after).
        {"outlineCrossingTheCard", {11, DocumentKind::idCard, Condition::tilt, 1280, 720}},
        {"outlineCrossingANoisyCard", {202009, DocumentKind::idCard, Condition::noise, 1280, 720}},
        // The passport's top edge against a pale sky leaves no edge at all, and the portrait
        // box was the largest outline; the three other sides stop where the page ends (0.17
        // before the outline was closed there, 1.00 after).
        {"sideAgainstAPaleSky", {101041, DocumentKind::passportPage, Condition::finger, 1280, 720}},
        // A larger, less convincing outline joined a part of the page to edges of the background
        // and cut across the page's own outline (0.90 before such outlines were dropped, 1.00
        // after).
        {"outlineCutAcrossThePage", {204075, DocumentKind::a4Page, Condition::clean, 1280, 720}},
        // An outer edge of the background above the grid made an enclosing outline whose
        // lengthened sides run on through the background on no edge (0.79 before, 1.00 after).
        {"enclosingOutlineCarriedIntoTheBackground",
         {204123, DocumentKind::grid, Condition::portrait, 480, 640}},
        // Many large outlines of printed and background lines used up the checks before the
        // document's turn, and none of them convinced (0.00 before, 0.99 after). Turned a
        // quarter, one of them convinced: the page's outline came after the checks ran out,
        // and the mask runs on past the page over the light box behind it (0.40 before, 0.99
        // after).
        {"documentBehindManyLargerBoxes", {102122, DocumentKind::grid, Condition::tilt, 640, 480}},
        {"paleCardBehindManyLargerBoxes",
         {204006, DocumentKind::idCard, Condition::lowContrast, 640, 480}},
        // The page's sides against a pale bag and wall are faint edges in short pieces, which
        // ranked below the printed grid's and the background's lines kept for the search (0.91
        // before, 1.00 after).
        {"faintSidesInShortPieces", {123, DocumentKind::grid, Condition::portrait, 1080, 1920}},
        // A page on a light box, the mask running on over the glow: turned a quarter, the
        // region's side lay along the box's edge, and the page's side moved out onto it
        // (0.91 before, 0.99 after).
        {"pageOnALightBox", {115, DocumentKind::grid, Condition::finger, 640, 480}},
        // The mask split a blurred grid page into two bands, saw a card's lower part as the box
        // it lies over, and made only a speck of a grid under a finger: each outline the lines
        // made of the whole document was dropped for the mask's doubt over the rest, and nothing
        // was kept (0.00 before, 0.99 and more after).
        {"gridTheMaskSplitInBands", {500121, DocumentKind::grid, Condition::blur, 1280, 720}},
        {"cardTheMaskTookForTheBoxBelow",
         {501015, DocumentKind::idCard, Condition::shadow, 1280, 720}},
        {"gridTheMaskBarelySaw", {700121, DocumentKind::grid, Condition::finger, 640, 480}},
    };
    std::vector<Picture> pictures;
    for (const auto& c : cases) {
        Picture p = render(c.scene, photographs());
        p.name = c.name;
        pictures.push_back(std::move(p));
    }
    const cv::Size hd(1280, 720);
    // A card on a cutting mat whose bolder lines make larger boxes around it.
    pictures.push_back(
        documentOver("cardOnAPrintedGrid", cuttingMat(hd),
                     identityCard({428, 270}, cv::Scalar(120, 70, 30), cv::Scalar(238, 242, 244)),
                     {cv::Point2d(361.2, 180.7), cv::Point2d(921.8, 170.3),
                      cv::Point2d(934.6, 531.1), cv::Point2d(352.4, 545.9)},
                     2));
    // The card's header band as dark as the table under it: the band's foot is the strong edge
    // near the top, the card's own top edge a faint one.
    pictures.push_back(documentOver(
        "darkHeaderBandOnADarkBackground", cv::Mat(hd, CV_8UC3, cv::Scalar(40, 38, 36)),
        identityCard({428, 270}, cv::Scalar(46, 42, 40), cv::Scalar(215, 222, 228)),
        {cv::Point2d(330.5, 160.2), cv::Point2d(940.3, 190.9), cv::Point2d(915.2, 575.4),
         cv::Point2d(310.6, 540.1)},
        3));
    // Turned a quarter, the band's top edge gets so little support that no outline around the
    // whole card convinced, and the box below the band's foot was kept (0.80 before the band
    // was read from its colours along the whole foot, 0.99 after).
    pictures.push_back(quarterTurned(pictures.back()));
    // A pale page tilted over a newspaper: print runs up to the page's border on every side,
    // so the strongest colour step across a side is often the print beside it, and the mask
    // runs on into the crossword's black squares; its rough outline was turned off the page's
    // sides by more than the sides could follow (0.00 before the sides looked for the page's
    // own colour inside the step, 0.99 after).
    pictures.push_back(documentOver("pageOverANewspaper", newspaper({1920, 1080}),
                                    printedPage({420, 594}),
                                    {cv::Point2d(760.4, 150.2), cv::Point2d(1231.7, 181.9),
                                     cv::Point2d(1190.3, 850.6), cv::Point2d(712.8, 821.1)},
                                    4));
    // The same page over a facade's windows and over book covers: the strongest steps beside the
    // page's sides are the windows' and the covers' edges (0.93 and 1.00 before, 1.00 after).
    pictures.push_back(documentOver("pageOverAFacade", facade({1920, 1080}),
                                    printedPage({420, 594}),
                                    {cv::Point2d(690.6, 210.3), cv::Point2d(1150.2, 170.8),
                                     cv::Point2d(1205.9, 830.4), cv::Point2d(740.1, 866.7)},
                                    6));
    pictures.push_back(documentOver("pageOverBookCovers", bookCovers({1920, 1080}),
                                    printedPage({420, 594}),
                                    {cv::Point2d(820.3, 120.6), cv::Point2d(1280.8, 150.1),
                                     cv::Point2d(1250.2, 820.7), cv::Point2d(790.5, 800.9)},
                                    7));
    // The card's edge, its printed inner frame and its photo box make many outlines a few
    // pixels apart.
    pictures.push_back(syntheticCard("syntheticCardsEdgeAndFrame", 1, 0));
    pictures.push_back(syntheticCard("syntheticCardsEdgeAndFrameAgain", 3, 11));
    // Turned a quarter, a picture must score as it does upright.
    const std::vector<std::string> turnedToo = {"nestedRectangles",
                                                "paleOnPale",
                                                "twoFingersOverAPage",
                                                "sideAgainstAPaleSky",
                                                "belowTheHeaderBand",
                                                "sidesCarriedToAPaintingsFrame",
                                                "sidesCarriedAcrossAPalePage",
                                                "syntheticCardsEdgeAndFrame",
                                                "cardOnAPrintedGrid",
                                                "pageOverAFacade",
                                                "documentBehindManyLargerBoxes",
                                                "pageOnALightBox",
                                                "palePageOverAWallAndATable"};

    const auto hybrid = std::make_shared<tolvarenzo::platform::vision::HybridRectangleDetector>();
    for (const auto& p : pictures) {
        SCOPED_TRACE(p.name);
        const auto outlines = allOutlines(p.bgr, hybrid);
        const double tolerance = 0.02 * std::max(p.bgr.cols, p.bgr.rows);
        for (std::size_t i = 0; i < outlines.size(); ++i) {
            for (std::size_t j = i + 1; j < outlines.size(); ++j)
                EXPECT_FALSE(nearCopies(outlines[i], outlines[j], tolerance)) << i << ", " << j;
        }
        const double upright = score(scannerOutline(p.bgr, hybrid), p.truth);
        EXPECT_GE(upright, 0.95);
        if (std::find(turnedToo.begin(), turnedToo.end(), p.name) != turnedToo.end()) {
            const Picture turned = quarterTurned(p);
            EXPECT_NEAR(score(scannerOutline(turned.bgr, hybrid), turned.truth), upright, 0.01)
                << "turned";
        }
    }
}

// A white page on a pale, flat table convinces only when its sides are checked again against the
// picture's own spread of colour, sides the ordinary check measured already: the line detector
// alone must take the second check's own measure, and keep the page.
TEST(DocumentEvaluation, theLinesAloneFindAWhitePageOnAPaleTable) {
    ASSERT_FALSE(photographs().empty()) << "the OpenCV sample photographs are missing";
    const Picture p =
        render({200075, DocumentKind::a4Page, Condition::clean, 640, 480}, photographs());
    const auto line = std::make_shared<tolvarenzo::platform::vision::LineRectangleDetector>();
    EXPECT_GE(score(scannerOutline(p.bgr, line), p.truth), 0.95);
}

// Real photographs of chequered boards held in a hand, fingers over a side in some. Their
// printed squares outnumber the outlines a request returns; the board must still be among them.
TEST(DocumentEvaluation, handMeasuredPhotographsGiveTheDocument) {
    struct Case {
        const char* file;
        double floor;
    };
    const Case cases[] = {
        // Measured on the board's outer rim; the outline found is its paper, a few pixels inside.
        {"left01.jpg", 0.85},
        // Measured on the printed page. The file's other pages are ones the detector still
        // takes a block of squares for; they are scored by the evaluation runner.
        {"left07.jpg", 0.9},
        {"right01.jpg", 0.9},
        // The lens bends these pages' long sides by a few pixels, which broke each side into
        // pieces too short to make an outline: a block of squares was kept instead (0.58, 0.59,
        // 0.82 and 0.53 then; 0.90, 0.96, 0.91 and 0.77 now).
        {"left04.jpg", 0.85},
        {"right04.jpg", 0.9},
        {"right06.jpg", 0.88},
        {"left08.jpg", 0.7},
    };
    const auto pictures = loadTruthPictures(realTruthFile(), defaultPhotoDir());
    for (const auto& c : cases) {
        const auto p = std::find_if(pictures.begin(), pictures.end(),
                                    [&](const Picture& q) { return q.name == c.file; });
        ASSERT_NE(p, pictures.end()) << c.file;
        ASSERT_TRUE(p->truth) << c.file;
        EXPECT_GE(score(scannerOutline(p->bgr), p->truth), c.floor) << c.file;
    }
}

// A chequered page on a grey wall, seen through a lens that bends straight lines: its long
// sides bow out by about four pixels, as in the hand-held photographs, and their edges break into
// pieces at the squares. The page's outline must still be found, not a block of squares (one
// column short of the page, 0.86, while only pieces meeting end to end were joined).
TEST(DocumentEvaluation, aPageWhoseSidesTheLensBendsKeepsItsOutline) {
    const cv::Size size(640, 480);
    cv::Mat flat(size, CV_8UC3, cv::Scalar(105, 110, 112));
    const cv::Rect page(130, 78, 380, 320);
    cv::rectangle(flat, page, cv::Scalar(232, 234, 236), cv::FILLED);
    constexpr int columns = 9;
    constexpr int rows = 7;
    const double margin = 8;
    const double cellW = (page.width - 2 * margin) / columns;
    const double cellH = (page.height - 2 * margin) / rows;
    for (int r = 0; r < rows; ++r) {
        for (int c = (r % 2); c < columns; c += 2) {
            const cv::Point2d from(page.x + margin + c * cellW, page.y + margin + r * cellH);
            cv::rectangle(flat, cv::Rect(from, cv::Size2d(cellW, cellH)), cv::Scalar(25, 25, 25),
                          cv::FILLED);
        }
    }
    // Barrel distortion: a point of the picture shows the flat scene farther from the centre
    // the farther it lies from it.
    const cv::Point2d centre(size.width / 2.0, size.height / 2.0);
    constexpr double k = 0.12;
    constexpr double norm = 400.0 * 400.0;
    cv::Mat mapX(size, CV_32FC1);
    cv::Mat mapY(size, CV_32FC1);
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            const cv::Point2d d = cv::Point2d(x, y) - centre;
            const cv::Point2d source = centre + d * (1 + k * d.dot(d) / norm);
            mapX.at<float>(y, x) = static_cast<float>(source.x);
            mapY.at<float>(y, x) = static_cast<float>(source.y);
        }
    }
    cv::Mat bent;
    cv::remap(flat, bent, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    // Where each corner of the page lands: the inverse of the mapping, by fixed-point steps.
    Quad truth;
    const std::array<cv::Point2d, 4> flatCorners = {
        cv::Point2d(page.x, page.y), cv::Point2d(page.x + page.width, page.y),
        cv::Point2d(page.x + page.width, page.y + page.height),
        cv::Point2d(page.x, page.y + page.height)};
    for (std::size_t i = 0; i < 4; ++i) {
        const cv::Point2d q = flatCorners[i] - centre;
        cv::Point2d d = q;
        for (int step = 0; step < 50; ++step) d = q * (1.0 / (1 + k * d.dot(d) / norm));
        truth[i] = centre + d;
    }
    EXPECT_GE(score(scannerOutline(bent), truth), 0.9);
}

TEST(DocumentEvaluation, picturesWithoutADocumentGiveNoOutline) {
    std::vector<std::string> files = {TOLVARENZO_TEST_DATA_DIR "/astronaut.png"};
    // building.jpg: bands of windows on a facade, whose lines run on past every box they make.
    // rubberwhale1.png: a wooden lattice cut by the picture's border, whose slats make boxes.
    for (const char* name : {"messi5.jpg", "baboon.jpg", "basketball1.png", "leuvenB.jpg",
                             "building.jpg", "rubberwhale1.png"})
        files.push_back(defaultPhotoDir() + "/" + name);
    for (const auto& file : files) {
        const cv::Mat bgr = cv::imread(file, cv::IMREAD_COLOR);
        ASSERT_FALSE(bgr.empty()) << file;
        EXPECT_FALSE(scannerOutline(bgr)) << file;
    }
    // squirrel_cls.jpg turned a quarter: a patch of leaves and fur the mask half believes, whose
    // most common colour is no document's.
    const cv::Mat squirrel = cv::imread(defaultPhotoDir() + "/squirrel_cls.jpg", cv::IMREAD_COLOR);
    ASSERT_FALSE(squirrel.empty());
    cv::Mat turned;
    cv::rotate(squirrel, turned, cv::ROTATE_90_CLOCKWISE);
    EXPECT_FALSE(scannerOutline(turned)) << "squirrel_cls.jpg turned";
}

// A slice of the evaluation set: every kind of document under every condition once. The
// floors sit well below what the detector reaches, so only a real loss trips them.
TEST(DocumentEvaluation, aSliceOfTheEvaluationSetKeepsItsScore) {
    ASSERT_FALSE(photographs().empty()) << "the OpenCV sample photographs are missing";
    std::vector<Picture> pictures;
    for (const auto& scene : generatedCases(1)) pictures.push_back(render(scene, photographs()));
    const Report report = evaluate(pictures);
    std::string weak;
    for (const auto& [name, s] : report.scores) {
        if (s < 0.9)
            weak += " " + name + "=" + std::to_string(s);
    }
    ASSERT_EQ(report.documents.pictures, 48);
    EXPECT_GE(report.documents.mean(), 0.9) << "under 0.9:" << weak;
    EXPECT_GE(report.documents.goodShare(), 0.8) << "under 0.9:" << weak;
}

}  // namespace
