/*
 * Drives RectangleFeaturesFunnel only through add and its public fields, using translated copies
 * of one card outline. Each test reads the completion an add may call and the rectangles list to
 * check four things: when a report is made, which outline wins, how matching scores count
 * agreement, and how the auto-scan pass count rises to a capture. Every case starts from a fresh
 * funnel, so the order of adds inside a test sets the whole history the funnel judges. The last
 * test pins the exact text of a match's description.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "scanning/RectangleFeaturesFunnel.h"
#include "scanning/RectangleMatch.h"

namespace tolvarenzo {
namespace {

using platform::graphics::AffineTransform;

// A 400 × 250 outline with corners from (100, 100) to (500, 350), moved by (dx, dy); card(i) and
// card(i + 1) are one point apart, card(300, 0) is far from card(0).
Quadrilateral card(double dx = 0, double dy = 0) {
    return Quadrilateral{{100, 100}, {500, 100}, {500, 350}, {100, 350}}.transformed(
        AffineTransform::makeTranslation(dx, dy));
}

struct Report {
    RectangleFunnelResult result;
    Quadrilateral quad;
};

// Adds and returns what the completion said, if it was called.
std::optional<Report> add(RectangleFeaturesFunnel& funnel, const Quadrilateral& q,
                          const std::optional<Quadrilateral>& displayed = std::nullopt) {
    std::optional<Report> report;
    int calls = 0;
    // The completion captures by reference and runs inside add, so report stays nullopt exactly
    // when the funnel chose to stay silent.
    funnel.add(q, displayed, [&](RectangleFunnelResult r, const Quadrilateral& best) {
        ++calls;
        report = Report{r, best};
    });
    // More than one completion call for a single add fails the test.
    EXPECT_LE(calls, 1);
    return report;
}

TEST(RectangleFeaturesFunnelTest, FirstTwoAddsAreSilentAndTheListRollsAtEight) {
    RectangleFeaturesFunnel funnel;
    EXPECT_FALSE(add(funnel, card(0)));
    EXPECT_FALSE(add(funnel, card(1)));
    auto third = add(funnel, card(2));
    ASSERT_TRUE(third);
    EXPECT_EQ(third->result, RectangleFunnelResult::displayOnly);
    EXPECT_EQ(third->quad, card(2));  // all agree: the newest wins
    // Six more adds make nine in all; with room for eight, card(0) is the one dropped, so card(1)
    // is now at the front.
    for (int i = 3; i < 9; ++i) {
        add(funnel, card(i));
    }
    ASSERT_EQ(funnel.rectangles.size(), 8u);
    EXPECT_EQ(funnel.rectangles.front().rectangleFeature, card(1));
    EXPECT_EQ(funnel.rectangles.back().rectangleFeature, card(8));
}

TEST(RectangleFeaturesFunnelTest, ScoresCountAgreementAndTheNewestOfTheBestWins) {
    RectangleFeaturesFunnel funnel;
    // Eight identical outlines each agree with all eight entries, itself included, so every score
    // is 8 rather than 7.
    for (int i = 0; i < 8; ++i) {
        add(funnel, card());
    }
    for (const auto& m : funnel.rectangles) {
        EXPECT_EQ(m.matchingScore, 8);
    }

    // Two far-off outlines among steady ones: they score 1 (themselves) and lose.
    RectangleFeaturesFunnel mixed;
    add(mixed, card(0));
    add(mixed, card(300, 0));
    add(mixed, card(5, 5));
    auto r = add(mixed, card(0, 300));
    ASSERT_TRUE(r);
    // card(0) and card(5, 5) agree with each other and score 2; of those two best, the later one,
    // card(5, 5), is returned.
    EXPECT_EQ(r->quad, card(5, 5));
    std::vector<int> scores;
    for (const auto& m : mixed.rectangles) {
        scores.push_back(m.matchingScore);
    }
    EXPECT_EQ(scores, (std::vector<int>{2, 1, 2, 1}));

    // Agreement is judged on the earlier entry's squares: a newer outline smaller by exactly
    // 20 agrees, one larger by exactly 20 does not.
    struct Edge {
        double newerShift;
        int olderScore;
    };
    // Each case needs a third add before anything is scored; card(200, 0) agrees with neither
    // earlier outline, so entry 0 scores 2 only when the shifted outline agrees with it. The 19.5
    // case shows that only an exact +20 falls outside.
    for (const auto& e : {Edge{-20, 2}, Edge{20, 1}, Edge{19.5, 2}}) {
        RectangleFeaturesFunnel edge;
        add(edge, card(0, 0));
        add(edge, card(e.newerShift, 0));
        add(edge, card(200, 0));
        EXPECT_EQ(edge.rectangles[0].matchingScore, e.olderScore) << e.newerShift;
    }
}

TEST(RectangleFeaturesFunnelTest, TiesPreferAnOutlineNearTheDisplayedOne) {
    // Three outlines that agree with nobody: all score 1.
    const Quadrilateral nearDisplayed = card(0);
    const Quadrilateral farA = card(300, 0);
    const Quadrilateral farB = card(0, 300);
    {
        RectangleFeaturesFunnel funnel;
        // card(10, 10) is displayed on every add; nearDisplayed is the oldest entry yet wins the
        // three-way tie at score 1 because it lies nearest.
        add(funnel, nearDisplayed, card(10, 10));
        add(funnel, farA, card(10, 10));
        auto r = add(funnel, farB, card(10, 10));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->quad, nearDisplayed);
        // The winner sits ten points from the displayed outline, outside the range the half-open
        // test below lets pass, so no pass is counted and the add reports displayOnly.
        EXPECT_EQ(r->result, RectangleFunnelResult::displayOnly);
    }
    {
        RectangleFeaturesFunnel funnel;
        add(funnel, nearDisplayed);
        add(funnel, farA);
        auto r = add(funnel, farB);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->quad, farB);  // nothing displayed: the newest wins a tie
    }
    {
        // A higher score beats closeness to the displayed outline.
        RectangleFeaturesFunnel funnel;
        add(funnel, nearDisplayed, card(10, 10));
        add(funnel, farA, card(10, 10));
        // The second farA agrees with the first, so both score 2 and beat nearDisplayed's 1.
        auto r = add(funnel, farA, card(10, 10));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->quad, farA);
    }
}

TEST(RectangleFeaturesFunnelTest, ThirtySixthPassCapturesAndOutsideResetPostponesIt) {
    RectangleFeaturesFunnel funnel;
    const Quadrilateral displayed = card();
    // Two warm-up adds, so that the next add would report; with displayed equal to the winner,
    // each following add counts one pass silently instead.
    add(funnel, card());
    add(funnel, card());
    int pass = 0;
    std::optional<Report> r;
    for (pass = 1; pass <= 35; ++pass) {
        r = add(funnel, card(), displayed);
        ASSERT_FALSE(r) << "pass " << pass;
    }
    EXPECT_EQ(funnel.currentAutoScanPassCount.load(), 35);
    r = add(funnel, card(), displayed);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->result, RectangleFunnelResult::displayAndCapture);
    // The 36th pass reports displayAndCapture and sets the count back to 0 at the same time.
    EXPECT_EQ(funnel.currentAutoScanPassCount.load(), 0);

    // displayOnly adds in between neither raise nor reset the count.
    for (int i = 0; i < 20; ++i) {
        add(funnel, card(), displayed);
    }
    // With nothing displayed, the add reports displayOnly and leaves the 20 passes counted.
    r = add(funnel, card(), std::nullopt);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->result, RectangleFunnelResult::displayOnly);
    EXPECT_EQ(funnel.currentAutoScanPassCount.load(), 20);

    // The count is atomic and writable from outside; setting it to 0 makes a capture again need 35
    // silent passes and a 36th.
    funnel.currentAutoScanPassCount = 0;
    for (int i = 0; i < 35; ++i) {
        ASSERT_FALSE(add(funnel, card(), displayed));
    }
    r = add(funnel, card(), displayed);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->result, RectangleFunnelResult::displayAndCapture);
}

TEST(RectangleFeaturesFunnelTest, DisplayedOutlineMustLieInTheHalfOpenSixPointSquares) {
    struct Case {
        const char* name;
        double dx;  // displayed corner x minus best corner x
        bool passes;
    };
    const std::vector<Case> cases{
        {"larger by exactly 3", 3.0, false},
        {"smaller by exactly 3", -3.0, true},
        {"larger by 2.9", 2.9, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RectangleFeaturesFunnel funnel;
        add(funnel, card());
        add(funnel, card());
        auto r = add(funnel, card(), card(c.dx, 0));
        // The displayed corners are compared with six-point squares around the best outline's
        // corners, closed at -3 and open at +3. A pass raises the count to 1 and keeps the add
        // silent; a miss leaves the count at 0 and reports.
        EXPECT_EQ(funnel.currentAutoScanPassCount.load(), c.passes ? 1 : 0);
        EXPECT_EQ(r.has_value(), !c.passes);
    }
}

TEST(RectangleFeaturesFunnelTest, MatchDescription) {
    RectangleMatch match(Quadrilateral{{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    match.matchingScore = 3;
    // The score comes first, then the four corners in order, each coordinate with one decimal.
    EXPECT_EQ(match.description(),
              "Matching score: 3 - Rectangle: topLeft: (0.0, 0.0), topRight: (1.0, 0.0), "
              "bottomRight: (1.0, 1.0), bottomLeft: (0.0, 1.0)");
}

}  // namespace
}  // namespace tolvarenzo
