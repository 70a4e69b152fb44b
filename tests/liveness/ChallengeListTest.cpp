/*
 * Tests how the liveness challenge order is built from a host list, and how the camera preset is
 * chosen from a top inset and a model name. In every case shown, the order starts with
 * singleFaceDetect and ends with smile, and repeats are removed. The middle keeps the host order
 * when sorting is asked for and is shuffled otherwise.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "liveness/ChallengeList.h"
#include "liveness/SessionPresetChoice.h"

namespace tolvarenzo::liveness {
namespace {

using D = DetectionOptions;
using List = std::vector<D>;

// With sorting on, {smile, blink, singleFaceDetect} becomes singleFaceDetect, blink, smile: the
// ends are moved into place and blink stays between them. A missing or empty host list gives just
// the two ends.
TEST(ChallengeListTest, SortedListsKeepTheHostOrderBetweenFaceCheckAndSmile) {
    struct Case {
        std::optional<List> host;
        List expected;
    };
    const std::vector<Case> cases{
        {List{D::smile, D::blink, D::singleFaceDetect},
         List{D::singleFaceDetect, D::blink, D::smile}},
        {List{D::blink, D::lookLeft}, List{D::singleFaceDetect, D::blink, D::lookLeft, D::smile}},
        {std::nullopt, List{D::singleFaceDetect, D::smile}},
        {List{}, List{D::singleFaceDetect, D::smile}},
        // Repeats keep their first occurrence, so the list can be completed.
        {List{D::blink, D::smile, D::blink, D::singleFaceDetect, D::smile, D::singleFaceDetect},
         List{D::singleFaceDetect, D::blink, D::smile}},
        {List{D::lookRight, D::lookRight, D::lookLeft},
         List{D::singleFaceDetect, D::lookRight, D::lookLeft, D::smile}},
    };
    // The generator is passed even in sorted mode; the fixed seed makes runs repeat.
    std::mt19937 random(7);
    for (const auto& c : cases) {
        EXPECT_EQ(arrangeChallenges(c.host, true, random), c.expected);
    }
}

// Both an absent flag and false shuffle. The repeated blink collapses, leaving three distinct
// middle entries and 3! = 6 orders. 600 draws give about 100 each, and a floor of 50 catches a
// badly biased shuffle.
TEST(ChallengeListTest, UnsortedListsShuffleEveryOrderButKeepTheEnds) {
    const List host{D::smile, D::lookLeft, D::blink, D::lookRight, D::singleFaceDetect, D::blink};
    std::mt19937 random(42);
    for (std::optional<bool> flag : {std::optional<bool>(), std::optional<bool>(false)}) {
        std::map<List, int> seen;
        for (int i = 0; i < 600; ++i) {
            auto list = arrangeChallenges(host, flag, random);
            ASSERT_EQ(list.size(), 5u);
            EXPECT_EQ(list.front(), D::singleFaceDetect);
            EXPECT_EQ(list.back(), D::smile);
            ++seen[List(list.begin() + 1, list.end() - 1)];
        }
        // All 3! orders of the middle appear, none overwhelmingly.
        EXPECT_EQ(seen.size(), 6u);
        for (const auto& [order, count] : seen) EXPECT_GT(count, 50);
    }
}

// In these cases 1920x1080 is chosen for an inset above 24 on a model other than "iPhone X". 24
// itself gives 640x480 while 24.01 gives 1920x1080, and an absent inset gives 640x480.
TEST(ChallengeListTest, PresetNeedsANotchAndAModelOtherThanTheX) {
    namespace camera = platform::camera;
    struct Case {
        std::optional<double> inset;
        const char* model;
        camera::SessionPreset expected;
    };
    const std::vector<Case> cases{
        {44, "iPhone 11", camera::SessionPreset::hd1920x1080},
        {44, "iPhone X", camera::SessionPreset::vga640x480},
        {24, "iPhone 11", camera::SessionPreset::vga640x480},
        {24.01, "iPhone 11", camera::SessionPreset::hd1920x1080},
        {0, "x86_64", camera::SessionPreset::vga640x480},
        {std::nullopt, "iPhone 11", camera::SessionPreset::vga640x480},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(livenessSessionPreset(c.inset, c.model), c.expected)
            << c.model << " " << c.inset.value_or(-1);
    }
}

}  // namespace
}  // namespace tolvarenzo::liveness
