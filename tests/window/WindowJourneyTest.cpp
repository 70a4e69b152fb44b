// The example journey in a real window on a virtual X server, used through real pointer
// clicks at the button positions it prints.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "window/VirtualDisplay.h"
#include "window/X11Client.h"

namespace {

using namespace tolvarenzo::testing;
namespace fs = std::filesystem;

#ifdef TOLVARENZO_JOURNEY_PROGRAM

std::string hexWindow(unsigned long id) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", id);
    return text;
}

// A real pointer: moves over the window and clicks, as a person's mouse would.
void click(const std::string& display, const Layout& layout, const std::string& identifier) {
    const auto* button = layout.find(identifier);
    ASSERT_NE(button, nullptr) << identifier;
    ASSERT_EQ(runOn(display, {"xdotool", "mousemove", "--window", std::to_string(layout.window),
                              std::to_string(button->x), std::to_string(button->y), "click", "1"}),
              0);
}

// What the X server shows of the window (not the kit's own drawing).
cv::Mat screenshot(const std::string& display, unsigned long window, const fs::path& file) {
    if (runOn(display, {"import", "-window", hexWindow(window), file.string()}) != 0)
        return {};
    return cv::imread(file.string(), cv::IMREAD_COLOR);
}

// The PNG in `dir` that comes `nth` (from 1, in name order) of those whose names hold `part`,
// once it reads whole.
cv::Mat waitForSnapshot(const fs::path& dir, const std::string& part, std::size_t nth = 1) {
    const auto deadline = WallClock::now() + std::chrono::seconds(20);
    while (WallClock::now() < deadline) {
        std::error_code ec;
        std::vector<fs::path> named;
        for (const auto& entry : fs::directory_iterator(dir, ec)) {
            if (entry.path().filename().string().find(part) != std::string::npos)
                named.push_back(entry.path());
        }
        std::sort(named.begin(), named.end());
        if (named.size() >= nth) {
            cv::Mat image = cv::imread(named[nth - 1].string(), cv::IMREAD_COLOR);
            if (!image.empty())
                return image;
        }
        // Only a guard while the other process writes; what is compared does not move.
        usleep(50 * 1000);
    }
    return {};
}

// The screenshot scaled to the snapshot's size, then compared: the same picture gives
// small differences (scaling, font hinting), a wrong or shifted one large ones.
void expectSamePicture(const cv::Mat& screen, const cv::Mat& snapshot) {
    ASSERT_FALSE(screen.empty());
    ASSERT_FALSE(snapshot.empty());
    cv::Mat scaled;
    cv::resize(screen, scaled, snapshot.size(), 0, 0, cv::INTER_AREA);
    cv::Mat diff;
    cv::absdiff(scaled, snapshot, diff);
    const cv::Scalar mean = cv::mean(diff);
    EXPECT_LT((mean[0] + mean[1] + mean[2]) / 3, 3.0);
    cv::Mat grey;
    cv::cvtColor(diff, grey, cv::COLOR_BGR2GRAY);
    cv::Mat blurred;
    cv::blur(grey, blurred, cv::Size(9, 9));
    double worst = 0;
    cv::minMaxLoc(blurred, nullptr, &worst);
    EXPECT_LT(worst, 40.0) << "a region of the window differs from the snapshot";
}

// Two screenshots of one screen at one size whose pictures differ: far apart on average,
// not only in a few pixels. The picture fills about a quarter of the review screen; the
// same page captured twice differs by about 1 over the whole screen, two pages by about 8.
void expectOtherPicture(const cv::Mat& first, const cv::Mat& second) {
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    ASSERT_EQ(first.size(), second.size());
    cv::Mat diff;
    cv::absdiff(first, second, diff);
    const cv::Scalar mean = cv::mean(diff);
    EXPECT_GT((mean[0] + mean[1] + mean[2]) / 3, 4.0) << "the same picture twice";
}

class WindowJourney : public ::testing::Test {
  protected:
    explicit WindowJourney(const std::string& screen = "1600x1800x24") : xvfb(screen) {}

    void SetUp() override {
        if (!xvfb.ok())
            GTEST_SKIP() << "no virtual X server: " << xvfb.error();
        // One folder per test, also for a case of a parameterised test ("Name/case").
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        dir = fs::temp_directory_path() /
              ("tolvarenzo-window-" + std::to_string(getpid()) + "-" + name);
        fs::remove_all(dir);
        fs::create_directories(dir / "snapshots");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // What the example host needs beyond the display. Under the thread sanitizer it gets
    // the test programs' suppressions of uninstrumented libraries (OpenCV's image codecs,
    // the software OpenGL driver), and of OpenCV's threading library and the network runner
    // on its worker threads, which the example host leaves on where test programs turn it off.
    std::vector<std::string> environment() {
#if defined(TOLVARENZO_SANITIZE_THREAD)
        const auto file = dir / "tsan.supp";
        std::ofstream(file) << "deadlock:libgdal.so\nrace:swrast_dri.so\nrace:libtbbmalloc.so\n"
                            << "race:libtbb.so\ncalled_from_lib:libopencv_dnn.so\n";
        const char* options = std::getenv("TSAN_OPTIONS");
        return {std::string("TSAN_OPTIONS=") + (options ? options : "") +
                " suppressions=" + file.string()};
#else
        return {};
#endif
    }

    VirtualDisplay xvfb;
    fs::path dir;
};

TEST_F(WindowJourney, PersonCapturesBothSidesAndPassesLivenessWithTheMouse) {
    ChildProcess journey(
        TOLVARENZO_JOURNEY_PROGRAM,
        {"--window", "--snapshots", (dir / "snapshots").string(), "--timeout", "240"},
        onDisplay(xvfb.display(), environment()));
    ASSERT_TRUE(journey.started());
    const auto deadline = WallClock::now() + std::chrono::minutes(5);
    int crops = 0;
    int confirms = 0;
    bool compared = false;
    bool resized = false;
    cv::Mat frontReview;
    cv::Mat backReview;
    bool cameraAfterConfirm = false;
    // Each button is pressed once per screen shown, as a person would, even when the
    // screen's layout is printed again while it settles.
    std::string showing;
    bool pressed = false;
    while (auto line = journey.nextErrLine(deadline)) {
        auto layout = Layout::parse(*line);
        if (!layout)
            continue;
        const std::string now = layout->find("documentCropCrop")        ? "crop"
                                : layout->find("documentReviewConfirm") ? "review"
                                                                        : "other";
        if (now != showing)
            pressed = false;
        showing = now;
        // The front's review is gone once a camera screen shows after its confirmation.
        cameraAfterConfirm = cameraAfterConfirm ||
                             (confirms > 0 && layout->find("documentCameraCapture") != nullptr);
        if (pressed || (showing == "review" && confirms > 0 && !cameraAfterConfirm))
            continue;
        if (showing == "crop") {
            pressed = true;
            ++crops;
            click(xvfb.display(), *layout, "documentCropCrop");
        } else if (showing == "review" && confirms == 0) {
            // The review screen holds still: the window shows what the headless snapshot
            // of the same screen holds.
            compared = true;
            const cv::Mat snapshot = waitForSnapshot(dir / "snapshots", "review");
            frontReview = screenshot(xvfb.display(), layout->window, dir / "front.png");
            expectSamePicture(frontReview, snapshot);
            pressed = true;
            ++confirms;
            click(xvfb.display(), *layout, "documentReviewConfirm");
        } else if (showing == "review" && !resized) {
            // The back side's review shows the card's back: the person turned it over when
            // the camera asked for it, and the camera did not take the front again.
            ASSERT_FALSE(waitForSnapshot(dir / "snapshots", "review", 2).empty());
            backReview = screenshot(xvfb.display(), layout->window, dir / "back.png");
            expectOtherPicture(frontReview, backReview);
            // Then a wider, shorter window: the screen is laid out again inside it, and
            // its new layout is what the next line shows.
            resized = true;
            ASSERT_EQ(runOn(xvfb.display(), {"xdotool", "windowsize",
                                             std::to_string(layout->window), "600", "700"}),
                      0);
        } else if (showing == "review") {
            for (const auto& b : layout->buttons) {
                EXPECT_GT(b.x, 0) << b.identifier;
                EXPECT_GT(b.y, 0) << b.identifier;
                EXPECT_LT(b.x, 600) << b.identifier;
                EXPECT_LT(b.y, 700) << b.identifier;
            }
            pressed = true;
            ++confirms;
            click(xvfb.display(), *layout, "documentReviewConfirm");
        }
    }
    const int status = journey.wait();
    EXPECT_EQ(status, 0) << journey.err();
    // Both sides went through crop and review (a slow machine may show a screen's layout
    // again between two states, and the person then presses once more).
    EXPECT_GE(crops, 2);
    EXPECT_GE(confirms, 2);
    EXPECT_TRUE(compared);
    EXPECT_FALSE(backReview.empty()) << "the back side's review was not seen";
    const std::string& out = journey.out();
    EXPECT_NE(out.find(R"("event":"userFinishCapturingDocument","documents":[{"side":"front")"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(R"({"side":"back")"), std::string::npos) << out;
    EXPECT_NE(out.find(R"("event":"didGetImageSuccessfully")"), std::string::npos) << out;
    EXPECT_NE(out.find(R"("event":"didFinishCloseJourneyWithSuccess")"), std::string::npos) << out;
}

struct ScreenCase {
    const char* name;
    const char* screen;  // Xvfb's "<width>x<height>x<depth>"
    int width;
    int height;
};

// A kiosk: the whole screen of a bare X server (no window manager to make a window
// full-screen), used with the mouse.
class FullScreen : public WindowJourney, public ::testing::WithParamInterface<ScreenCase> {
  protected:
    FullScreen() : WindowJourney(GetParam().screen) {}
};

TEST_P(FullScreen, FillsTheScreenAndItsPrintedButtonsAnswerClicks) {
    const ScreenCase& c = GetParam();
    ChildProcess journey(TOLVARENZO_JOURNEY_PROGRAM,
                         {"--fullscreen", "--steps", "open,documents", "--timeout", "150"},
                         onDisplay(xvfb.display(), environment()));
    ASSERT_TRUE(journey.started());
    // Under the thread sanitizer the scene is drawn at a few frames a second, and each side
    // takes some forty frames to hold still.
    const auto deadline = WallClock::now() + std::chrono::minutes(4);
    bool placed = false;
    int confirms = 0;
    std::string showing;
    while (auto line = journey.nextErrLine(deadline)) {
        auto layout = Layout::parse(*line);
        if (!layout || layout->buttons.empty())
            continue;
        if (!placed) {
            placed = true;
            const auto place = windowPlace(xvfb.display(), layout->window);
            ASSERT_TRUE(place);
            EXPECT_EQ(place->screenWidth, c.width);
            EXPECT_EQ(place->screenHeight, c.height);
            EXPECT_EQ(place->x, 0);
            EXPECT_EQ(place->y, 0);
            EXPECT_EQ(place->width, c.width);
            EXPECT_EQ(place->height, c.height);
        }
        for (const auto& b : layout->buttons) {
            EXPECT_GT(b.x, 0) << b.identifier;
            EXPECT_GT(b.y, 0) << b.identifier;
            EXPECT_LT(b.x, c.width) << b.identifier;
            EXPECT_LT(b.y, c.height) << b.identifier;
        }
        // The crop and confirm buttons sit at the bottom, away from the window's origin: a
        // click lands on them only where the window and its printed layout agree. Each is
        // pressed once per screen shown.
        const char* button = layout->find("documentCropCrop")        ? "documentCropCrop"
                             : layout->find("documentReviewConfirm") ? "documentReviewConfirm"
                                                                     : "";
        if (button != showing && *button) {
            confirms += button == std::string("documentReviewConfirm");
            click(xvfb.display(), *layout, button);
        }
        showing = button;
    }
    EXPECT_EQ(journey.wait(), 0) << journey.err();
    EXPECT_TRUE(placed) << journey.err();
    EXPECT_GE(confirms, 2);
    EXPECT_NE(journey.err().find("captured front,back"), std::string::npos) << journey.err();
}

INSTANTIATE_TEST_SUITE_P(Kiosk, FullScreen,
                         ::testing::Values(ScreenCase{"landscape", "1280x720x24", 1280, 720},
                                           ScreenCase{"portrait", "1080x1920x24", 1080, 1920}),
                         [](const auto& info) { return std::string(info.param.name); });

struct CloseCase {
    const char* name;
    const char* steps;
    const char* showing;   // the button whose screen is up when the window closes
    const char* reported;  // the kit's report, as from the screen's own close button
};

class WindowClosed : public WindowJourney, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(WindowClosed, EndsTheRunWithTheCloseReportAndNoCameraRunning) {
    const CloseCase& c = GetParam();
    ChildProcess journey(TOLVARENZO_JOURNEY_PROGRAM, {"--window", "--steps", c.steps},
                         onDisplay(xvfb.display(), environment()));
    ASSERT_TRUE(journey.started());
    const auto deadline = WallClock::now() + std::chrono::minutes(3);
    bool closed = false;
    while (auto line = journey.nextErrLine(deadline)) {
        auto layout = Layout::parse(*line);
        if (!closed && layout && layout->find(c.showing)) {
            closed = true;
            ASSERT_TRUE(sendWindowClose(xvfb.display(), layout->window));
        }
    }
    ASSERT_TRUE(closed) << journey.err();
    EXPECT_EQ(journey.wait(), 4) << journey.err();
    const std::string& out = journey.out();
    EXPECT_NE(out.find(std::string(R"("event":")") + c.reported + "\""), std::string::npos) << out;
    EXPECT_NE(out.find(R"("event":"windowClosed")"), std::string::npos) << out;
    EXPECT_NE(out.find(R"("camerasRunning":0)"), std::string::npos) << out;
    EXPECT_EQ(out.find(R"("event":"userFinishCapturingDocument")"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(MidCapture, WindowClosed,
                         ::testing::Values(CloseCase{"camera", "open,documents",
                                                     "documentCameraCapture", "userDidCloseCamera"},
                                           CloseCase{"crop", "open,documents", "documentCropCrop",
                                                     "userDidCloseCamera"}),
                         [](const auto& info) { return std::string(info.param.name); });

#endif

}  // namespace
